// Splitting texts into lines: line ends, carriage returns, and finding the line around a hit.
#include "json/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace driftbox {
namespace {

struct LineCase {
  std::string text;
  std::vector<std::string> lines;
};

const std::vector<LineCase>& line_cases() {
  static const std::vector<LineCase> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},  // no empty line after the last line feed
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},  // "\r\n" ends a line like "\n"
      {"a\r\r\nb", {"a\r", "b"}},  // only one "\r" belongs to the line end
      {"a\rb\n", {"a\rb"}},        // a "\r" inside a line stays
      {"a\r", {"a\r"}},            // so does one at the end of the last line
      {"\n\n\r\n", {"", "", ""}},  // empty lines
      {"\r\n", {""}},
      {"x\n\ry", {"x", "\ry"}},
  };
  return cases;
}

TEST(Lines, LineFromSplitsAtLineFeeds) {
  for (const LineCase& c : line_cases()) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < c.text.size();) {
      const Line line = line_from(c.text, start);
      ASSERT_GT(line.next, start);
      lines.emplace_back(line.text);
      start = line.next;
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// Every position of a line, line end included, gives that line, searching back from any earlier
// line start.
TEST(Lines, LineAroundFindsTheLineHoldingAPosition) {
  for (const LineCase& c : line_cases()) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::size_t index = 0;
    std::vector<std::size_t> starts;
    for (std::size_t start = 0; start < c.text.size(); ++index) {
      const Line line = line_from(c.text, start);
      starts.push_back(start);
      for (std::size_t at = start; at < line.next && at < c.text.size(); ++at) {
        for (std::size_t from : starts) {
          SCOPED_TRACE("at " + std::to_string(at) + " from " + std::to_string(from));
          const Line around = line_around(c.text, from, at);
          EXPECT_EQ(around.text, c.lines[index]);
          EXPECT_EQ(around.next, line.next);
        }
      }
      start = line.next;
    }
  }
  // Nothing before from is looked at: a line start given there is taken as it is.
  const std::string text = "ab\ncd\n";
  EXPECT_EQ(line_around(text, 4, 5).text, "d");
}

}  // namespace
}  // namespace driftbox
