// Reading JSON-lines files: splitting, passing over what does not parse, UTF-8 errors, chunks.
#include "json/json_lines_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The lines of a chunk are parsed together where each would give the same alone: whatever the
// lines around it, a line gives what it gives when the full parse reads every line alone.
TEST_F(JsonLinesReader, LinesParsedTogetherGiveWhatEachGivesAlone) {
  const std::vector<std::string> pool = {
      R"({"type":"user","message":{"content":"hi\n\"there\""},"n":[1,2.5,-3e2]})", R"([1,2])", "7",
      "-0.5e-3", "true", "null", R"("x")", "", "   ", "\t \r", "\r",
      // Two values, one split over lines, trailing bytes.
      "1 2", R"({"a":1}{"b":2})", "[", "1,", "]", R"({"a":)", "{} x", R"("x"y)", "7x", "tru",
      // Strings left open or holding a control character.
      R"({"a":"open)", "\"", "\"a\tb\"", std::string("\"a\0b\"", 5),
      // Not plain to the parse: big integers, deep nesting, escapes, a byte order mark.
      R"([18446744073709551616,-9223372036854775809])",
      std::string(127, '[') + std::string(127, ']'), std::string(128, '[') + std::string(128, ']'),
      R"("\ud83d\ude00 \u00e9 \/")", R"("\ud800")", "\xEF\xBB\xBF{}", "\"caf\xC3\xA9\"",
      R"({"k":1,"k":2})"};
  std::uint64_t state = 0x9E3779B97F4A7C15;
  const auto draw = [&](std::size_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state % bound);
  };
  std::vector<std::string> files;
  for (const std::string& line : pool) files.push_back(line + "\n" + pool[0] + "\n" + line);
  // Values that run over lines, one holding a line that parses alone.
  for (const std::string content :
       {"[\n1,\n]\n7", "{\"a\":\n1}\n", "[\n{\"a\":1}\n]\n[2]", "1\n[\n\n]"}) {
    files.push_back(content);
  }
  // A value cut short on the last whole line of a read, and after it a line not yet ended that
  // opens a string and never closes it (a file's last line without its line feed): the parse
  // of the whole lines must not take that quote for one of theirs.
  for (const std::string cut : {R"({"a":1,)", R"({"a":)", R"({"a")", "[1,", "[", "{"}) {
    for (const std::string& open :
         {std::string("\""), std::string("\"open"), std::string("\"x\x01\0\0d}", 7)}) {
      files.push_back(cut + "\n" + open);
      files.push_back(cut + "\r\n" + open);
    }
  }
  for (int n = 0; n < 300; ++n) {
    std::string content;
    for (std::size_t lines = 1 + draw(30); lines > 0; --lines) {
      content += pool[draw(pool.size())];
      content += draw(4) == 0 ? "\r\n" : "\n";
    }
    if (draw(2) == 0) content.pop_back();  // no line feed after the last line
    files.push_back(content);
  }
  for (const std::string& content : files) {
    SCOPED_TRACE(content);
    write_file(home / "lines.jsonl", content);
    const Result<std::vector<json::Value>> together = read_json_lines(home / "lines.jsonl");
    const json::ParsingScope alone(json::Parsing::full);
    const Result<std::vector<json::Value>> reference = read_json_lines(home / "lines.jsonl");
    ASSERT_TRUE(together && reference);
    ASSERT_EQ(*together, *reference);
  }
}

// What a line parses to is the same whichever way the reader takes it (with others through the
// first two stages or walked over the first stage's indexes, alone fully or quickly), first in
// the file or after another line, whatever simdjson's version would make of it on its own: a
// byte-order mark holds no value, integers beyond 64 bits are floats, 127 levels parse and 128
// do not, -0 is an integer, white space is space, tab, carriage return and line feed only, and a
// line holds exactly one value.
TEST_F(JsonLinesReader, LineRulesHoldOnEveryPath) {
  const std::string none = "<none>";
  const auto levels = [](std::size_t arrays, const std::string& inner) {
    return std::string(arrays, '[') + inner + std::string(arrays, ']');
  };
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1" + std::string(127, '}');
  const struct {
    std::string line, read;
  } cases[] = {
      {"\xEF\xBB\xBF{}", none},
      {"\xEF\xBB\xBF", none},
      {"\xEF\xBB\xBF\xEF\xBB\xBF[1]", none},
      {" \xEF\xBB\xBF{}", none},
      {"{}\xEF\xBB\xBF", none},
      {"[\"\xEF\xBB\xBF\"]", "[\"\xEF\xBB\xBF\"]"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"-18446744073709551616", "-1.8446744073709552e+19"},
      {R"({"n":[99999999999999999999,"99999999999999999999",1]})",
       R"({"n":[1e+20,"99999999999999999999",1]})"},
      {"[123456789012345678901234567890,]", none},
      {"0123456789012345678901234567890", none},
      {levels(127, ""), levels(127, "")},
      {levels(128, ""), none},
      {levels(126, "{}"), levels(126, "{}")},
      {levels(127, "{}"), none},
      {objects, objects},
      {"[" + objects + "]", none},
      {"-0", "0"},
      {"[-0,0,-0.0,-0e0]", "[0,0,-0.0,-0.0]"},
      {"-00", none},
      {" \t{\"a\"\t:\r1 }\r\t ", R"({"a":1})"},
      {"\f{}", none},
      {"{}\v", none},
      {"[1,\f2]", none},
      {"\xC2\xA0{}", none},
      {"\xE2\x80\xA8[]", none},
      {"{}{}", none},
      {"1 2", none},
      {"[] x", none},
      {R"("a""b")", none},
  };
  const struct {
    const char* name;
    json::Parsing parsing;
    std::size_t walk_from;
  } ways[] = {
      {"together", json::Parsing::by_length, 1024},
      {"walked", json::Parsing::by_length, 0},
      {"alone", json::Parsing::full, 1024},
      {"quick", json::Parsing::quick, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    for (const auto& way : ways) {
      SCOPED_TRACE(way.name);
      const json::ParsingScope parsing(way.parsing);
      const json::LineWalkFrom walk(way.walk_from);
      for (const bool first : {true, false}) {
        write_file(home / "rules.jsonl", (first ? "" : "[0]\n") + c.line + "\n[1]\n");
        const Result<std::vector<json::Value>> lines = read_json_lines(home / "rules.jsonl");
        ASSERT_TRUE(lines);
        std::vector<std::string> texts;
        for (const json::Value& v : *lines) texts.push_back(json::compact_json(v));
        std::vector<std::string> expected;
        if (!first) expected.push_back("[0]");
        if (c.read != none) expected.push_back(c.read);
        expected.push_back("[1]");
        EXPECT_EQ(texts, expected) << (first ? "first" : "second");
      }
    }
  }
}

// What a reader builds from a line can run out of memory as much as the parse of it: either
// way the read ends with the file's error, not the run.
// A visit may keep the memory that holds a line's bytes, and only that: bytes that lie
// elsewhere, however big, are declined.
TEST_F(JsonLinesReader, KeepsOnlyTheMemoryOfTheLinesItHolds) {
  const std::string text(std::size_t{300} << 10, 'x');
  write_file(home / "a.jsonl", "{\"t\":\"" + text + "\"}\n");
  std::size_t visits = 0;
  const Status read =
      for_each_json_line(home / "a.jsonl", [&](const json::View& line, LineKeeper& keeper) {
        ++visits;
        const std::optional<std::string_view> in_place = line.find("t").escaped_in_place();
        ASSERT_TRUE(in_place);
        EXPECT_EQ(keeper.keep(text), nullptr);
        EXPECT_EQ(keeper.keep(std::string_view(text.data() + 1, text.size() - 1)), nullptr);
        EXPECT_NE(keeper.keep(*in_place), nullptr);
      });
  EXPECT_TRUE(read);
  EXPECT_EQ(visits, 1u);
}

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
