// Reading JSON-lines files: splitting, passing over what does not parse, UTF-8 errors, chunks.
#include "json/json_lines_reader.h"

#include <gtest/gtest.h>

#include <new>

#include "json/json.h"
#include "test_support.h"

namespace driftbox {
namespace {

using testing::write_file;

using JsonLinesReader = testing::TempHome;

TEST_F(JsonLinesReader, SplitsAndDropsWhatDoesNotParse) {
  write_file(home / "a.jsonl",
             "{\"a\":1}\r\n\n  \nnot json\n\xEF\xBB\xBF{\"b\":2}\n[1,\r2]\n{\"c\":3}\r");
  Result<std::vector<json::Value>> lines = read_json_lines(home / "a.jsonl");
  ASSERT_TRUE(lines);
  std::vector<std::string> texts;
  for (const json::Value& v : *lines) texts.push_back(json::compact_json(v));
  // "\r" inside a line is white space to the parser; a lone "\r" at the very end too.
  EXPECT_EQ(texts, (std::vector<std::string>{"{\"a\":1}", "[1,2]", "{\"c\":3}"}));
  write_file(home / "crlf.jsonl", "1\r\n2\r\n");
  write_file(home / "lf.jsonl", "1\n2\n");
  EXPECT_EQ(read_json_lines(home / "crlf.jsonl")->size(), 2u);
  EXPECT_EQ(*read_json_lines(home / "crlf.jsonl"), *read_json_lines(home / "lf.jsonl"));
  write_file(home / "bad.jsonl", "{}\n\xC3(\n");
  EXPECT_EQ(read_json_lines(home / "bad.jsonl").error().message,
            (home / "bad.jsonl").string() + ": stream did not contain valid UTF-8");
  // Bytes that are not UTF-8 inside a line that is JSON apart from them: overlong, surrogate,
  // beyond U+10FFFF, cut short, and a lone continuation byte.
  for (const std::string bytes :
       {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"}) {
    write_file(home / "inside.jsonl", "{\"a\":1}\n{\"t\":\"" + bytes + "\"}\n{\"b\":2}\n");
    EXPECT_EQ(read_json_lines(home / "inside.jsonl").error().message,
              (home / "inside.jsonl").string() + ": stream did not contain valid UTF-8");
  }
  EXPECT_EQ(read_json_lines(home / "none.jsonl").error().message,
            (home / "none.jsonl").string() + ": No such file or directory (os error 2)");
}

TEST_F(JsonLinesReader, LinesAcrossChunksReadAsAWhole) {
  std::string content;
  std::size_t lines = 0;
  while (content.size() < (std::size_t{20} << 20)) {
    // Lines of varying length with a two-byte character and CRLF ends, so that every kind of
    // byte lands on some chunk boundary.
    content += "{\"n\":" + std::to_string(lines) + ",\"t\":\"" + std::string(lines % 977, 'x') +
               "\xC3\xA9\"}\r\n";
    ++lines;
  }
  // One line longer than a chunk, then one more line: a line feed turns up after many reads
  // that had none.
  content += std::string(9u << 20, ' ') + "{\"long\":true}\n{\"last\":true}";
  testing::write_file(home / "big.jsonl", content);
  std::size_t seen = 0;
  bool long_line = false;
  bool last = false;
  ASSERT_TRUE(for_each_json_line(home / "big.jsonl", [&](const json::View& line) {
    if (line.has_key("long")) {
      EXPECT_FALSE(last);
      long_line = true;
      return;
    }
    if (line.has_key("last")) {
      last = true;
      return;
    }
    EXPECT_EQ(*line.find("n").to_value().as_unsigned(), seen);
    EXPECT_EQ(line.string_at("t")->size(), seen % 977 + 2);
    ++seen;
  }));
  EXPECT_EQ(seen, lines);
  EXPECT_TRUE(long_line);
  EXPECT_TRUE(last);

  testing::write_file(home / "late-bad.jsonl", content + "\n\"\xFF\"\n");
  EXPECT_EQ(read_json_lines(home / "late-bad.jsonl").error().message,
            (home / "late-bad.jsonl").string() + ": stream did not contain valid UTF-8");
}

// What a reader builds from a line can run out of memory as much as the parse of it: either
// way the read ends with the file's error, not the run.
TEST_F(JsonLinesReader, RunningOutOfMemoryIsTheFilesError) {
  write_file(home / "a.jsonl", "1\n2\n3\n");
  const std::string message =
      (home / "a.jsonl").string() + ": Cannot allocate memory (os error 12)";
  std::size_t seen = 0;
  const Status read = for_each_json_line(home / "a.jsonl", [&](const json::View&) {
    if (++seen == 2) throw std::bad_alloc();
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, message);
  EXPECT_EQ(seen, 2u);
  const Status first = visit_first_json_lines(
      home / "a.jsonl", 3, [](const json::View&) -> bool { throw std::bad_alloc(); });
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, message);
}

}  // namespace
}  // namespace driftbox
