// Tests for reading Claude Code session files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"
#include "test_support.h"
#include "tools/claude/claude_tool.h"
#include "transcript/text_builder.h"
#include "transcript/tool_text.h"

namespace driftbox {
namespace {

using testing::TempHome;
using testing::write_file;

// One message as a test expects it, in plain characters rather than the written form a Message
// holds. An empty timestamp stands for a line whose time is missing or is not a string.
struct Expected {
  Role role;
  std::string text;
  std::string timestamp;
};

// Gives the role as a word, so that a failed comparison prints something readable. Whatever is not
// Role::User comes out as "assistant".
std::string role_name(Role role) { return role == Role::User ? "user" : "assistant"; }

// Compares the messages in order and by count. The ASSERT on the sizes leaves only this function,
// so a caller's loop goes on to its next case after a mismatch; it also keeps got[i] within bounds
// when fewer messages came back than were wanted.
void expect_messages(const Messages& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    EXPECT_EQ(role_name(got[i].role), role_name(want[i].role));
    // Message texts are held in a written, escaped form, so plain_text has to undo that before
    // they can be compared with ordinary strings. The timestamp below is treated the same way.
    EXPECT_EQ(plain_text(got[i].text), want[i].text);
    EXPECT_EQ(plain_text(got[i].timestamp), want[i].timestamp);
  }
}

// Fixture whose read() takes a session through a real file below the temporary home, so the tests
// cover loading as well as parsing.
class ClaudeReaderTest : public TempHome {
 protected:
  // Writes the lines (each followed by a newline) as a session file and reads it back.
  Result<Transcript> read(const std::vector<std::string>& lines,
                          const std::string& file_name = "session.jsonl") {
    std::string content;
    // An empty list gives an empty file, while an empty string in the list gives a blank line. The
    // last line ends in a newline too, so no case here covers a file that stops in the middle of a
    // line.
    for (const std::string& line : lines) content += line + "\n";
    // The file name matters beyond finding the file: its stem becomes the transcript's session id.
    std::filesystem::path path = home / "project" / file_name;
    write_file(path, content);
    // This is the overload with the path alone. It can be called on a ClaudeTool only because the
    // class has "using Tool::read_transcript"; its own two-argument override would otherwise hide
    // it.
    return ClaudeTool().read_transcript(path);
  }
};

// One row of the table below: the lines of a session file, without their newlines, and the
// messages they must give. An empty want means that every line is dropped.
struct MessageCase {
  std::string name;
  std::vector<std::string> lines;
  std::vector<Expected> want;
};

// Raw literals with no comma between them join into one line of the file, so a comma added there
// would split a JSON object into two lines that do not parse. The blocks of a line are joined by a
// single newline, and an empty text block still takes its place: "a", "" and "b" give "a\n\nb". A
// tool_use without input shows null, one without a string name shows a question mark.
TEST_F(ClaudeReaderTest, KeepsMainConversationTurnsAsText) {
  // Twice the 10000 bytes at which tool texts are cut, to show that the limit does not reach
  // ordinary message text.
  const std::string long_text(20000, 'w');
  const std::vector<MessageCase> cases = {
      {"only user and assistant lines make messages, case-sensitively",
       {R"({"type":"summary","message":{"content":"a summary"}})",
        R"({"type":"system","message":{"content":"a system note"}})",
        R"({"type":"User","message":{"content":"capital U"}})",
        R"({"type":"user","message":{"role":"user","content":"hello"}})",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"hi there"}]}})",
        R"({"type":["user"],"message":{"content":"type not a string"}})",
        R"({"message":{"content":"no type at all"}})"},
       {{Role::User, "hello", ""}, {Role::Assistant, "hi there", ""}}},
      {"only the boolean true marks a sidechain",
       {R"({"type":"user","isSidechain":true,"message":{"content":"side"}})",
        R"({"type":"user","isSidechain":false,"message":{"content":"f"}})",
        R"({"type":"user","isSidechain":null,"message":{"content":"n"}})",
        R"({"type":"user","isSidechain":"true","message":{"content":"s"}})",
        R"({"type":"assistant","isSidechain":true,"message":{"content":"side reply"}})"},
       {{Role::User, "f", ""}, {Role::User, "n", ""}, {Role::User, "s", ""}}},
      {"blank texts drop the line, other texts stay untrimmed",
       {R"({"type":"user","message":{"content":"   "}})",
        R"({"type":"user","message":{"content":"\n"}})",
        R"({"type":"user","message":{"content":"\u3000\u00a0\u2028\t"}})",
        R"({"type":"user","message":{"content":""}})",
        R"({"type":"user","message":{"content":"  padded \n"}})"},
       {{Role::User, "  padded \n", ""}}},
      {"text, thinking and tool_use blocks",
       {R"({"type":"assistant","message":{"content":[{"type":"text","text":"Plan:"},)"
        R"({"type":"thinking","thinking":"hmm"},)"
        R"({"type":"tool_use","name":"Bash","input":{"command":"ls"}}]}})"},
       {{Role::Assistant, "Plan:\n[tool call: Bash]\n{\"command\":\"ls\"}", ""}}},
      {"tool_use without a string name or without input",
       {R"({"type":"assistant","message":{"content":[{"type":"tool_use","input":{"a":1}}]}})",
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":7,"input":[]}]}})",
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read"}]}})"},
       {{Role::Assistant, "[tool call: ?]\n{\"a\":1}", ""},
        {Role::Assistant, "[tool call: ?]\n[]", ""},
        {Role::Assistant, "[tool call: Read]\nnull", ""}}},
      {"tool_use input is rewritten compactly with sorted keys and the float form",
       {R"({"type":"assistant","message":{"content":[)"
        R"({"type":"tool_use","name":"Edit","input":{ "b" : 2.50, "a" : "x/y\u00e9" }}]}})"},
       {{Role::Assistant, "[tool call: Edit]\n{\"a\":\"x/y\xc3\xa9\",\"b\":2.5}", ""}}},
      {"tool_result content of each kind",
       {R"({"type":"user","message":{"content":[{"type":"tool_result","content":[)"
        R"({"type":"text","text":"one"},{"type":"image"},{"type":"text","text":"two"}]}]}})",
        R"({"type":"user","message":{"content":[{"type":"tool_result","content":"plain out"}]}})",
        R"({"type":"user","message":{"content":[{"type":"tool_result"}]}})",
        R"({"type":"user","message":{"content":[{"type":"tool_result","content":42}]}})",
        R"({"type":"user","message":{"content":[{"type":"tool_result","content":{"text":"x"}}]}})"},
       {{Role::User, "[tool result]\none\ntwo", ""},
        {Role::User, "[tool result]\nplain out", ""},
        {Role::User, "[tool result]\n", ""},
        {Role::User, "[tool result]\n", ""},
        {Role::User, "[tool result]\n", ""}}},
      {"image blocks and empty text blocks take part, malformed blocks give nothing",
       {R"({"type":"user","message":{"content":[{"type":"text","text":"look"},)"
        R"({"type":"image","source":{"data":"AAAA"}}]}})",
        R"({"type":"user","message":{"content":[{"type":"text","text":"a"},)"
        R"({"type":"text","text":""},{"type":"text","text":"b"}]}})",
        R"({"type":"user","message":{"content":["loose string",7,null,{"text":"untyped"},)"
        R"({"type":5,"text":"bad type"},{"type":"text"},{"type":"text","text":3},)"
        R"({"type":"video","text":"unknown kind"},{"type":"text","text":"kept"}]}})"},
       {{Role::User, "look\n[image attachment]", ""},
        {Role::User, "a\n\nb", ""},
        {Role::User, "kept", ""}}},
      {"lines without usable content are dropped",
       {R"({"type":"assistant","message":{"content":[{"type":"thinking","thinking":"deep"}]}})",
        R"({"type":"assistant","message":{"content":[]}})",
        R"({"type":"user","message":{"content":42}})",
        R"({"type":"user","message":"not an object"})",
        R"({"type":"user","message":{"role":"user"}})", R"({"type":"user"})"},
       {}},
      {"timestamps are copied as text or left empty",
       {R"({"type":"user","timestamp":"2025-03-07T09:05:02.047Z","message":{"content":"a"}})",
        R"({"type":"user","timestamp":"whenever","message":{"content":"b"}})",
        R"({"type":"user","timestamp":1741338302,"message":{"content":"c"}})",
        R"({"type":"user","timestamp":null,"message":{"content":"d"}})"},
       {{Role::User, "a", "2025-03-07T09:05:02.047Z"},
        {Role::User, "b", "whenever"},
        {Role::User, "c", ""},
        {Role::User, "d", ""}}},
      {"lines that are not objects or do not parse are skipped; turns are never merged",
       {R"(["type","user"])", R"("user")", R"({"type":"user","message":{"content":)", "",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"part 1"}]}})",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"part 2"}]}})"},
       {{Role::Assistant, "part 1", ""}, {Role::Assistant, "part 2", ""}}},
      {"a long text block is never cut",
       {R"({"type":"user","message":{"content":[{"type":"text","text":")" + long_text + R"("}]}})"},
       {{Role::User, long_text, ""}}},
      {"duplicate keys: the last one counts",
       {R"({"type":"system","type":"user","message":{"content":"first"},"message":{"content":"last"}})"},
       {{Role::User, "last", ""}}},
  };
  // The rows run in one test, each with its name in the trace, and each rewrites the same
  // session.jsonl.
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Transcript> result = read(c.lines);
    // A failed read ends the whole test here, so the rows after it do not run; a wrong message
    // list only marks its own row as failed.
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->source_tool, "claude");
    expect_messages(result->messages, c.want);
  }
}

TEST_F(ClaudeReaderTest, CutsLongToolInputAndResultButNotTheName) {
  // {"command":"xxx..."} is 12 + n + 2 bytes of compact JSON: make it 12000.
  const std::string command(12000 - 14, 'x');
  // This is already compact and has a single key, so the reader's rewriting of tool input leaves
  // it byte for byte the same. That is what lets the expected text below be a plain substr of it.
  const std::string input_json = R"({"command":")" + command + R"("})";
  // Guards the arithmetic above: 12 bytes before the command, 11986 of command and 2 after it make
  // 12000. Change the key and this fails before the cut is judged on a wrong length.
  ASSERT_EQ(input_json.size(), 12000u);
  // The name stays whole and does not count towards the limit: the 10000 bytes kept are those of
  // the input alone.
  const std::string long_name(300, 'N');
  // One byte over the limit, the shortest text that must be cut.
  const std::string result_text(10001, 'r');
  // Exactly at the limit, so it must come back whole and without a marker.
  const std::string exact_text(10000, 'e');

  // The block inside the last tool_result has a "text" but no "type", and its text is still
  // expected in the result. In a message's own content a block without a type gives nothing.
  Result<Transcript> result = read({
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":")" + long_name +
          R"(","input":)" + input_json + "}]}}",
      R"({"type":"user","message":{"content":[{"type":"tool_result","content":")" + result_text +
          R"("}]}})",
      R"({"type":"user","message":{"content":[{"type":"tool_result","content":[{"text":")" +
          exact_text + R"("}]}]}})",
  });
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // The marker comes after the 10000 bytes kept, so a cut text ends up longer than the limit.
  const std::string marker(TRUNCATION_MARKER);
  // The tool input keeps its 12 opening bytes and 9988 of the x's; the closing quote and brace
  // fall to the cut, so what is left is no longer valid JSON.
  expect_messages(result->messages,
                  {{Role::Assistant,
                    "[tool call: " + long_name + "]\n" + input_json.substr(0, 10000) + marker, ""},
                   {Role::User, "[tool result]\n" + result_text.substr(0, 10000) + marker, ""},
                   {Role::User, "[tool result]\n" + exact_text, ""}});
}

// Whichever way the session escapes its strings, and whichever parse reads it, the blank-turn
// rule, the cut of tool texts and the markers give the same transcript, byte for byte.
TEST_F(ClaudeReaderTest, SameTranscriptWhicheverWayStringsAreEscaped) {
  using testing::EscapingCase;
  const std::string tool_text = testing::long_tool_text();
  // escaped() adds no quotes of its own, so the literals around it supply them; quoted(), used for
  // the giant prompts below, brings its own.
  const std::string input = testing::escaped(tool_text, testing::Escaping::compact);
  const std::string input_json = R"({"command":")" + input + R"("})";
  // The messages wanted here list text, time and role in that order, unlike Expected, which starts
  // with the role. In the first case two blank blocks joined by a newline still count as blank,
  // and a thinking block beside a blank text does not save the line, while the control characters
  // U+0008 and U+0001 are not blank and keep theirs. The long texts are expected as
  // truncate_tool_text of the unescaped text, so the cut must not depend on how many bytes the
  // escapes take in the file.
  const std::vector<EscapingCase> cases = {
      {"blank turns are dropped, a backspace or a last character keeps one",
       {R"({"type":"user","message":{"content":" \t\n\u000b\u0085\u00a0\u2028\u3000\f\r"}})",
        R"({"type":"user","message":{"content":"\b"}})",
        R"({"type":"user","message":{"content":[{"type":"text","text":" "},)"
        R"({"type":"text","text":"\u00a0\u000b"}]}})",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"\u3000"},)"
        R"({"type":"thinking","thinking":"/ deep <thought>"}]}})",
        R"({"type":"assistant","message":{"content":" \u3000\n/"}})",
        R"({"type":"user","message":{"content":"\u0001 "}})"},
       {{"\b", "", Role::User},
        {" \xE3\x80\x80\n/", "", Role::Assistant},
        {"\x01 ", "", Role::User}}},
      {"texts and times as typed",
       {R"({"type":"user","timestamp":"2025/06/01 09:00:00 <UTC>","message":)"
        R"({"content":"caf\u00e9 \"q\" \\ /x <y>\n\t\u0001\u001b \ud83d\ude00 \u2028"}})"},
       {{"caf\xC3\xA9 \"q\" \\ /x <y>\n\t\x01\x1B \xF0\x9F\x98\x80 \xE2\x80\xA8",
         "2025/06/01 09:00:00 <UTC>", Role::User}}},
      {"markers around tool calls, results and images",
       {R"({"type":"assistant","message":{"content":[{"type":"text","text":"Plan: <b>\u00e9</b>"},)"
        R"({"type":"tool_use","name":"Bash </x>","input":{"cmd":"ls /tmp <\u00e9>","b":2.50}},)"
        R"({"type":"image"}]}})",
        R"({"type":"user","message":{"content":[{"type":"tool_result","content":[)"
        R"({"type":"text","text":"one /\u00e9"},{"type":"text","text":"two\n"}]}]}})",
        R"({"type":"user","message":{"content":[{"type":"tool_result","content":"short </x>\n"}]}})"},
       {{"Plan: <b>\xC3\xA9</b>\n[tool call: Bash </x>]\n{\"b\":2.5,\"cmd\":\"ls /tmp "
         "<\xC3\xA9>\"}\n[image attachment]",
         "", Role::Assistant},
        {"[tool result]\none /\xC3\xA9\ntwo\n", "", Role::User},
        {"[tool result]\nshort </x>\n", "", Role::User}}},
      {"long tool texts are cut on a character boundary",
       {R"({"type":"user","message":{"content":[{"type":"tool_result","content":")" + input +
            R"("}]}})",
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":)" +
            input_json + "}]}}"},
       {{tool_result_text(truncate_tool_text(tool_text)), "", Role::User},
        {tool_call_text("Bash",
                        truncate_tool_text(json::compact_json(testing::parse_json(input_json)))),
         "", Role::Assistant}}},
  };
  // The helper passes the content of a whole file to this callback, which only has to store it and
  // read it back.
  testing::expect_same_whichever_escaping(cases, [&](const std::string& content) {
    // The path stays the same on each call, so the session id taken from the file stem cannot make
    // two transcripts differ.
    const std::filesystem::path path = home / "project" / "session.jsonl";
    write_file(path, content);
    return ClaudeTool().read_transcript(path);
  });
}

// A prompt of more than a megabyte, the size from which its text stays in the memory it was read
// into, comes out whole, and so do the turns around it, however the line escapes it.
TEST_F(ClaudeReaderTest, AGiantTypedPromptComesOutWhole) {
  // One prompt is asked for above the threshold and the other right at it, so that both sides of
  // an off-by-one in the comparison would show.
  const std::string first = testing::giant_prompt(IN_PLACE_FROM + 1000, "first ");
  const std::string second = testing::giant_prompt(IN_PLACE_FROM, "second ");
  // Two escapings, two shapes of content and three ways of parsing make twelve reads.
  for (const testing::Escaping how : {testing::Escaping::compact, testing::Escaping::needless}) {
    // The same prompt in the two shapes a message can take: here as a bare string, below as the
    // only text block of an array.
    const std::string content_string = R"({"type":"user","timestamp":"t1","message":{"content":)" +
                                       testing::quoted(first, how) + "}}\n";
    const std::string text_block =
        R"({"type":"user","timestamp":"t1","message":{"content":[{"type":"text","text":)" +
        testing::quoted(first, how) + "}]}}\n";
    // Pointers spare a copy of each giant line, and the trace below tells the two shapes apart by
    // comparing addresses with text_block.
    for (const std::string* giant : {&content_string, &text_block}) {
      // A turn before, and after it another giant one and a few small ones, read from the
      // memory the first one may be kept in.
      std::string content = R"({"type":"user","message":{"content":"before"}})"
                            "\n" +
                            *giant +
                            R"({"type":"assistant","message":{"content":"after"}})"
                            "\n" +
                            R"({"type":"user","message":{"content":)" +
                            testing::quoted(second, how) + "}}\n";
      // These follow the four turns above, so "small 0" becomes message 4.
      for (int i = 0; i < 3000; ++i) {
        content +=
            R"({"type":"assistant","message":{"content":"small )" + std::to_string(i) + "\"}}\n";
      }
      // Written once for each escaping and shape; the three parsings then read the very same
      // bytes.
      write_file(home / "project" / "giant.jsonl", content);
      for (const json::Parsing parsing :
           {json::Parsing::quick, json::Parsing::full, json::Parsing::by_length}) {
        // The three numbers are the escaping, 1 for the text block or 0 for the bare string, and
        // the parsing.
        SCOPED_TRACE(std::to_string(static_cast<int>(how)) + " " +
                     std::to_string(giant == &text_block) + " " +
                     std::to_string(static_cast<int>(parsing)));
        // The scope needs a name: an unnamed temporary would be destroyed at the end of this
        // statement, before the read it is meant for.
        const json::ParsingScope scope(parsing);
        Result<Transcript> read = ClaudeTool().read_transcript(home / "project" / "giant.jsonl");
        ASSERT_TRUE(read.has_value()) << read.error().message;
        // The transcript is moved out of the result before the checks, so its texts must still be
        // right after the move.
        const Transcript transcript = std::move(read).value();
        // The turns are "before", the first giant, "after", the second giant and 3000 small ones.
        // This has to be an ASSERT, since the lines below index up to 3003.
        ASSERT_EQ(transcript.messages.size(), 3004u);
        // EXPECT_TRUE on a comparison, not EXPECT_EQ, keeps a failure from printing more than a
        // megabyte of text. The text is checked in its written form here and in plain characters
        // on the next line.
        EXPECT_TRUE(transcript.messages[1].text == testing::written(first));
        EXPECT_TRUE(plain_text(transcript.messages[1].text) == first);
        EXPECT_EQ(transcript.messages[1].timestamp, "t1");
        EXPECT_TRUE(transcript.messages[3].text == testing::written(second));
        EXPECT_EQ(transcript.messages[0].text, "before");
        EXPECT_EQ(transcript.messages[2].text, "after");
        // The last small turn, number 2999, sits at 4 + 2999 = 3003.
        EXPECT_EQ(transcript.messages[3003].text, "small 2999");
      }
    }
  }
}

// One row for the working directory: the lines of a file and the cwd the transcript must report.
struct CwdCase {
  std::string name;
  std::vector<std::string> lines;
  std::string want;
};

// The cwd is looked for apart from the messages, so lines that are skipped as turns, such as side
// chains and summaries, can still supply it. The first string wins, even an empty one, and values
// of other types are passed over: 7, null and an array before "/real" give "/real". With no string
// at all the result is a single point.
TEST_F(ClaudeReaderTest, TakesTheFirstStringCwdOfAnyLine) {
  const std::vector<CwdCase> cases = {
      {"a sidechain line first still gives the cwd",
       {R"({"type":"user","isSidechain":true,"cwd":"/a","message":{"content":"side"}})",
        R"({"type":"user","cwd":"/b","message":{"content":"main"}})"},
       "/a"},
      {"no cwd anywhere gives a point", {R"({"type":"user","message":{"content":"hi"}})"}, "."},
      {"an empty file gives a point", {}, "."},
      {"a line of any type counts, even one that makes no message",
       {R"({"type":"summary","cwd":"/from/summary"})", R"({"type":"user","cwd":"/later"})"},
       "/from/summary"},
      {"a cwd of the wrong type counts as absent",
       {R"({"type":"user","cwd":7})", R"({"cwd":null})", R"({"cwd":["/x"]})", R"(["cwd","/array"])",
        R"({"type":"user","cwd":"/real"})"},
       "/real"},
      {"an empty string is a cwd too",
       {R"({"type":"user","cwd":"","message":{"content":"hi"}})", R"({"cwd":"/b"})"},
       ""},
  };
  for (const CwdCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Transcript> result = read(c.lines);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    // The cwd is compared directly, without plain_text: it is held in plain characters, and the
    // writer escapes it itself when it puts it into a line.
    EXPECT_EQ(result->cwd, c.want);
  }
}

// The "sessionId" in the line differs from the file name on purpose, so taking the id from the
// content would fail each row.
TEST_F(ClaudeReaderTest, SessionIdIsTheFileStem) {
  struct Case {
    std::string file_name;
    std::string want;
  };
  // Only the last extension goes, so "a.b.jsonl" keeps its inner dot. The byte ff cannot occur in
  // UTF-8 and is replaced by U+FFFD, which is ef bf bd in bytes. The hyphen after it also ends the
  // hex escape in the literal.
  const std::vector<Case> cases = {
      {"9f1c.jsonl", "9f1c"},
      {"a.b.jsonl", "a.b"},
      {"no-extension", "no-extension"},
      {"bad\xff-name.jsonl", "bad\xef\xbf\xbd-name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    Result<Transcript> result =
        read({R"({"type":"user","sessionId":"something-else","message":{"content":"hi"}})"},
             c.file_name);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->session_id, c.want);
  }
}

// A file that cannot be loaded gives an error, unlike a line that cannot be parsed, which is
// skipped. The message is the path, a colon and the reason.
TEST_F(ClaudeReaderTest, ReturnsTheLoadErrorUnchanged) {
  const std::filesystem::path missing = home / "nowhere" / "gone.jsonl";
  const std::filesystem::path not_utf8 = home / "bad.jsonl";
  // The byte c3 opens a two-byte sequence, but 28 is an opening parenthesis and cannot continue
  // it. The JSON around it is well formed, so only the encoding can make the read fail.
  write_file(not_utf8, "{\"type\":\"user\",\"message\":{\"content\":\"\xc3\x28\"}}\n");
  // The folder carries the session extension, so the name alone does not give it away and the
  // error has to come from reading it.
  const std::filesystem::path folder = home / "folder.jsonl";
  std::filesystem::create_directories(folder);

  struct Case {
    std::filesystem::path path;
    std::string want;
  };
  // The numbers 2 and 21 are the system's codes for a missing file and for a directory, and they
  // are part of the text compared.
  const std::vector<Case> cases = {
      {missing, missing.string() + ": No such file or directory (os error 2)"},
      {not_utf8, not_utf8.string() + ": stream did not contain valid UTF-8"},
      {folder, folder.string() + ": Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // These paths go straight to the tool, because the fixture's read() would first write a file
    // of its own.
    Result<Transcript> result = ClaudeTool().read_transcript(c.path);
    // Has to be an ASSERT: the next line asks for the error, which is there only if the read
    // failed.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.want);
  }
}

}  // namespace
}  // namespace driftbox
