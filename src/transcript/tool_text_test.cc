// Tool-text cut, content flattening, markers and shell quoting.
#include "transcript/tool_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "test_support.h"

namespace driftbox {
namespace {

TEST(ToolText, TruncatesAtTheLimitOnACharacterBoundary) {
  EXPECT_EQ(truncate_tool_text(std::string(10000, 'a')), std::string(10000, 'a'));
  EXPECT_EQ(truncate_tool_text(std::string(10001, 'a')),
            std::string(10000, 'a') + "\n[...truncated by driftbox]");
  EXPECT_EQ(TRUNCATION_MARKER.size(), 27u);
  // Byte 10000 falls inside a two-byte character: the cut moves back before it.
  std::string text = std::string(9999, 'a') + "\xC3\xA9" + "zz";
  EXPECT_EQ(truncate_tool_text(text), std::string(9999, 'a') + std::string(TRUNCATION_MARKER));
  EXPECT_EQ(truncate_tool_text(std::string()), "");
}

TEST(ToolText, ValueTextFlattensContent) {
  const struct {
    std::string json, text;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"([{"text":"a"},{"type":"image"},{"text":"b"}])", "a\nb"},
      {R"([{"text":""},{"text":"b"}])", "\nb"},
      {R"([{"text":1},"x",{"type":"image"}])", ""},
      {R"({"text":"x"})", ""},
      {"null", ""},
      {"3", ""},
  };
  json::Parser parser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string padded = c.json;
    padded.resize(c.json.size() + json::PADDING);
    const json::View value = parser.view_padded(padded.data(), c.json.size());
    ASSERT_TRUE(value);
    EXPECT_EQ(value_text(value), c.text);
  }
  EXPECT_EQ(value_text(json::View()), "");
}

TEST(ToolText, Markers) {
  EXPECT_EQ(tool_call_text("Bash", "{\"command\":\"ls\"}"),
            "[tool call: Bash]\n{\"command\":\"ls\"}");
  EXPECT_EQ(tool_result_text("ok"), "[tool result]\nok");
  EXPECT_EQ(tool_result_text(""), "[tool result]\n");
}

// A plain text in written form.
std::string written(std::string_view plain) {
  std::string out;
  json::append_escaped_piece(plain, out);
  return out;
}

// The appending forms give what the markers around the cut give, in written form, after what out
// already held.
TEST(ToolText, AppendedCallsAndResultsAreCutLikeTheMarkers) {
  const std::string inputs[] = {"",
                                "{}",
                                std::string(10000, 'a'),
                                std::string(10001, 'b'),
                                std::string(9999, 'a') + "\xC3\xA9" + "zz",
                                std::string(30000, 'c')};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.size());
    std::string call = "before";
    append_tool_call("Read \"x\"", input, call);
    EXPECT_EQ(call, "before" + written(tool_call_text("Read \"x\"", truncate_tool_text(input))));
    std::string result = "x\n";
    append_tool_result(input, result);
    EXPECT_EQ(result, "x\n" + written(tool_result_text(truncate_tool_text(input))));
  }
}

// Texts still in a parsed line are cut while they are read: the same bytes as cutting the whole
// unescaped text, whichever escape or character straddles the limit, on both parses.
TEST(ToolText, TextsCutWhileReadAreCutLikeWholeTexts) {
  struct Text {
    std::string source;  // between the quotes of the JSON string
    std::string text;    // what it stands for
  };
  std::string newlines(2 * 10001, 'n');
  for (std::size_t i = 0; i < newlines.size(); i += 2) newlines[i] = '\\';
  std::vector<Text> texts = {{"", ""},
                             {"\\\\", "\\"},
                             {std::string(10001, 'b'), std::string(10001, 'b')},
                             // Escapes that stand for exactly the limit, and one byte more.
                             {std::string(9999, 'a') + "\\n", std::string(9999, 'a') + "\n"},
                             {newlines.substr(2), std::string(10000, '\n')},
                             {newlines, std::string(10001, '\n')}};
  // An escape or a character of every size ending just before, at and just after the limit.
  const Text pieces[] = {{"\\n", "\n"},
                         {"\\u00e9", "\xC3\xA9"},
                         {"\\u20ac", "\xE2\x82\xAC"},
                         {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
                         {"\\u001b", "\x1B"},
                         {"\\\"", "\""},
                         {"\xC3\xA9", "\xC3\xA9"},
                         {"\xE2\x82\xAC", "\xE2\x82\xAC"},
                         {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}};
  for (const Text& piece : pieces) {
    for (std::size_t before = 9995; before <= 10001; ++before) {
      texts.push_back({std::string(before, 'a') + piece.source + "tail",
                       std::string(before, 'a') + piece.text + "tail"});
    }
  }
  for (const json::Parsing how : {json::Parsing::quick, json::Parsing::full}) {
    json::Parser parser(how);
    for (const Text& t : texts) {
      SCOPED_TRACE(t.source.size());
      const std::string line = "\"" + t.source + "\"";
      const std::string padded = line + std::string(json::PADDING, ' ');
      const json::View view = parser.view_padded(padded.data(), line.size());
      ASSERT_TRUE(view);
      std::string result = "x\n";
      append_tool_result(view, result);
      EXPECT_EQ(result, "x\n" + written(tool_result_text(truncate_tool_text(t.text))));
      std::string call;
      append_tool_call("Read", view, call);
      EXPECT_EQ(call, written(tool_call_text("Read", truncate_tool_text(t.text))));
    }
  }
}

// A result that is an array is flattened as value_text flattens it, then cut: its pieces joined
// in written form, cut at the same byte as the plain text, wherever the joins and escapes fall
// about the limit, and pieces past the limit passed over. Both parses, short lines and long.
TEST(ToolText, ArrayResultsAreFlattenedThenCutLikeTheirPlainText) {
  struct Case {
    std::string json;  // the array
    std::string text;  // its value_text
  };
  std::vector<Case> cases = {{"[]", ""},
                             {R"([{"text":"a"},{"type":"image"},{"text":"b"},{"text":1}])", "a\nb"},
                             {R"([{"text":""},{"text":""}])", "\n"},
                             {R"(["a",{"text":"\u00e9\n"}])", "\xC3\xA9\n"}};
  for (std::size_t first = 9994; first <= 10002; ++first) {
    for (const char* second : {"", "\\u00e9z", "\\nq", "\\ud83d\\ude00", "tail"}) {
      Case c{R"([{"text":")" + std::string(first, 'a') + R"("},{"text":")" + second +
                 R"("},{"text":")" + std::string(20000, 'c') + R"("}])",
             {}};
      json::Value parsed;
      ASSERT_TRUE(json::Parser(json::Parsing::full).parse(c.json, parsed));
      const json::Array& pieces = *parsed.as_array();
      c.text = *pieces[0].string_at("text") + "\n" + *pieces[1].string_at("text") + "\n" +
               std::string(20000, 'c');
      cases.push_back(c);
    }
  }
  for (const json::Parsing how : {json::Parsing::quick, json::Parsing::full}) {
    json::Parser parser(how);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.json.substr(0, 40) + " " + std::to_string(c.json.size()));
      const std::string padded = c.json + std::string(json::PADDING, ' ');
      const json::View view = parser.view_padded(padded.data(), c.json.size());
      ASSERT_TRUE(view);
      EXPECT_EQ(value_text(view), c.text);
      std::string result = "x\\n";
      append_value_tool_result(view, result);
      EXPECT_EQ(result, "x\\n" + written(tool_result_text(truncate_tool_text(c.text))));
    }
  }
}

TEST(ToolText, ShellQuoteReadsBackThroughTheShell) {
  const std::string cases[] = {"/home/ann/my project", "/tmp/it's here", "",
                               "a;rm -rf x",           "$(x)`y`\\",      "l1\nl2"};
  for (const std::string& dir : cases) {
    SCOPED_TRACE(dir);
    const std::string command = "printf %s " + shell_quote(dir);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    EXPECT_EQ(out, dir);
  }
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_quote(""), "''");
}

// The operand exactly as printed; the shells that run it are tests/resume_command_test.cc's.
TEST(ToolText, CdOperandSpellsControlCharactersOut) {
  const struct {
    std::string directory;
    std::string operand;
  } cases[] = {
      // Without a control character, as it always was.
      {"/home/ann/shop", "'/home/ann/shop'"},
      {"/it's \\ $HOME \xC3\xA9", "'/it'\\''s \\ $HOME \xC3\xA9'"},
      {"-L", "'./-L'"},
      {"", "''"},
      // With one, every character spelt in $'...'.
      {"/srv/a b\x1b'c", "$'/srv/a b\\x1b\\'c'"},
      {"/a\nb\r\t\x01\x7f", "$'/a\\x0ab\\x0d\\x09\\x01\\x7f'"},
      {std::string("/nul\0x", 6), "$'/nul\\x00x'"},
      {"/c1\xC2\x80\xC2\x9B\xC2\x9F", "$'/c1\\u0080\\u009b\\u009f'"},
      {"/bidi\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9",
       "$'/bidi\\u202a\\u202e\\u2066\\u2069'"},
      {"-x\x1b", "$'./-x\\x1b'"},
      {"\\\x1b\\", "$'\\\\\\x1b\\\\'"},
      // Neighbours of the controls are characters like any other.
      {"/ok\xC2\xA0\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\x1b",
       "$'/ok\xC2\xA0\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\\x1b'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(display_text(c.directory));
    EXPECT_EQ(cd_operand(c.directory), c.operand);
  }
}

}  // namespace
}  // namespace driftbox
