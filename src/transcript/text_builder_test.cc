// Building a message's text in written form, and keeping a giant one where it was read.
#include "transcript/text_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace driftbox {
namespace {

using testing::Escaping;
using testing::written;

// A keeper that tells what it was asked to keep and gives the memory it was handed, if any.
class FakeKeeper final : public LineKeeper {
 public:
  std::shared_ptr<const void> memory;
  std::vector<std::string_view> asked;
  std::shared_ptr<const void> keep(std::string_view bytes) override {
    asked.push_back(bytes);
    return memory;
  }
};

// A line as a read holds it: its JSON text followed by the padding the parser may read.
std::shared_ptr<std::string> padded_line(const std::string& json) {
  return std::make_shared<std::string>(json + std::string(json::PADDING, ' '));
}

json::View parse(json::Parser& parser, const std::string& line, std::size_t size) {
  const json::View view = parser.view_padded(line.data(), size);
  EXPECT_TRUE(view);
  return view;
}

TEST(TextBuilder, JoinsPiecesInWrittenForm) {
  for (const Escaping how : {Escaping::compact, Escaping::needless}) {
    for (const json::Parsing parsing : {json::Parsing::quick, json::Parsing::full}) {
      const std::string json = R"({"a":)" + testing::quoted("x\xC3\xA9 </a>\n", how) + R"(,"b":)" +
                               testing::quoted("\"y\"\t", how) + R"(,"n":3,"t":)" +
                               testing::quoted("2025-06-01T09:00:00.000Z", how) + "}";
      SCOPED_TRACE(json);
      const auto line = padded_line(json);
      json::Parser parser(parsing);
      const json::View view = parse(parser, *line, json.size());
      TextStore store;
      FakeKeeper keeper;
      TextBuilder text;
      EXPECT_TRUE(text.append_string(view.find("a")));
      text.out().append("\\n[marker]\\n");
      EXPECT_FALSE(text.append_string(view.find("n")));
      EXPECT_FALSE(text.append_string(view.find("missing")));
      EXPECT_TRUE(text.append_string(view.find("b")));
      const std::string want = written("x\xC3\xA9 </a>\n\n[marker]\n\"y\"\t");
      EXPECT_EQ(text.text(), want);
      const std::string_view stored = text.finish(store, keeper);
      EXPECT_EQ(stored, want);
      EXPECT_TRUE(keeper.asked.empty());
      // The next text starts empty.
      EXPECT_EQ(text.text(), "");
      EXPECT_TRUE(text.append_string(view.find("b")));
      EXPECT_EQ(text.finish(store, keeper), written("\"y\"\t"));
      EXPECT_EQ(text.store_string(view.find("t"), store), "2025-06-01T09:00:00.000Z");
      EXPECT_EQ(text.store_string(view.find("n"), store), "");
      EXPECT_EQ(stored, want);
    }
  }
}

// A plain text whose written form is exactly size bytes, with escapes in it.
std::string giant_plain(std::size_t size) {
  const std::string head = "\xC3\xA9/<\n\"x\x01";  // written in 15 bytes
  EXPECT_EQ(written(head).size(), 15u);
  return head + std::string(size - 15, 'a');
}

TEST(TextBuilder, KeepsOnlyAGiantWholeTextInPlace) {
  enum class Around { alone, piece_before, string_after };
  const struct Case {
    const char* name;
    std::size_t size;  // of the written text
    Escaping how;
    json::Parsing parsing;
    Around around;
    bool keeper_gives;
    bool asked;     // whether the line's memory is asked for
    bool in_place;  // whether the text stays in the line
  } cases[] = {
      {"giant, kept", IN_PLACE_FROM, Escaping::compact, json::Parsing::quick, Around::alone, true,
       true, true},
      {"bigger, kept", IN_PLACE_FROM + 1000, Escaping::compact, json::Parsing::quick, Around::alone,
       true, true, true},
      {"the keeper declines: copied", IN_PLACE_FROM, Escaping::compact, json::Parsing::quick,
       Around::alone, false, true, false},
      {"a byte short of giant", IN_PLACE_FROM - 1, Escaping::compact, json::Parsing::quick,
       Around::alone, true, false, false},
      {"needless escapes", IN_PLACE_FROM, Escaping::needless, json::Parsing::quick, Around::alone,
       true, false, false},
      {"full parse", IN_PLACE_FROM, Escaping::compact, json::Parsing::full, Around::alone, true,
       false, false},
      {"a piece before", IN_PLACE_FROM, Escaping::compact, json::Parsing::quick,
       Around::piece_before, true, false, false},
      {"a string after", IN_PLACE_FROM, Escaping::compact, json::Parsing::quick,
       Around::string_after, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = giant_plain(c.size);
    const std::string json = R"({"s":)" + testing::quoted(plain, c.how) + R"(,"e":"\u00e9\n"})";
    auto line = padded_line(json);
    json::Parser parser(c.parsing);
    const json::View view = parse(parser, *line, json.size());
    TextStore store;
    FakeKeeper keeper;
    if (c.keeper_gives) keeper.memory = line;
    TextBuilder text;
    std::string want = written(plain);
    if (c.around == Around::piece_before) {
      text.out().append("> ");
      want = "> " + want;
    }
    ASSERT_TRUE(text.append_string(view.find("s")));
    if (c.around == Around::string_after) {
      ASSERT_TRUE(text.append_string(view.find("e")));
      want += "\xC3\xA9\\n";
    }
    ASSERT_EQ(text.text().size(), want.size());
    const std::string_view stored = text.finish(store, keeper);
    ASSERT_EQ(keeper.asked.size(), c.asked ? 1u : 0u);
    const bool in_line =
        stored.data() >= line->data() && stored.data() < line->data() + line->size();
    EXPECT_EQ(in_line, c.in_place);
    if (c.asked) {
      EXPECT_EQ(keeper.asked[0].data(), line->data() + 6);  // after {"s":"
      EXPECT_EQ(keeper.asked[0].size(), want.size());
    }
    // Only the store holds the line now: what it points into lives as long as the store.
    keeper.memory.reset();
    line.reset();
    EXPECT_TRUE(stored == want);
    // The builder starts the next text afresh.
    EXPECT_EQ(text.text(), "");
  }
}

}  // namespace
}  // namespace driftbox
