// Reading Grok sessions: the session id and working directory from the folders and
// summary.json, the turns from the records of chat_history.jsonl.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "test_support.h"
#include "tools/grok/grok_tool.h"
#include "transcript/tool_text.h"

namespace driftbox {
namespace {

namespace fs = std::filesystem;
using driftbox::testing::Turn;
using driftbox::testing::write_file;

// Builds Grok session folders under a temporary home, reads them back with
// GrokTool::read_transcript and checks the session id, working directory, turns and error
// messages. The tests write their files through the session helper or write_file, and most read
// through read_ok, which reports a failed read and hands back an empty transcript. expect_turns
// then compares the messages by position. The project and session folder names are part of the
// input: the reader takes the session id from one and, when summary.json gives no usable cwd, the
// working directory from the other.
class GrokReaderTest : public driftbox::testing::TempHome {
 protected:
  // Writes chat_history.jsonl into project/session below the grok store and returns its path.
  fs::path session(const std::string& project, const std::string& id, const std::string& history) {
    // The two folders above the file matter to the reader: id becomes the session id, and project
    // is percent-decoded into the working directory unless a summary.json beside the history gives
    // one.
    const fs::path path = home / ".grok" / "sessions" / project / id / "chat_history.jsonl";
    write_file(path, history);
    return path;
  }

  Transcript read_ok(const fs::path& path) {
    Result<Transcript> read = GrokTool().read_transcript(path);
    // ADD_FAILURE records the failure and carries on. The fatal ASSERT macros return without a
    // value, so they cannot be used in a function that returns a Transcript.
    if (!read) ADD_FAILURE() << "read failed: " << read.error().message;
    return read ? std::move(read).value() : Transcript{};
  }
};

// Restores the working folder when a test that reads relative paths ends.
class WorkingFolder {
 public:
  // The initializer stores the current folder before the body changes it, so saved_ holds the
  // folder to go back to.
  explicit WorkingFolder(const fs::path& folder) : saved_(fs::current_path()) {
    fs::current_path(folder);
  }
  // Runs when the local object leaves the test body, which is before the fixture is torn down.
  ~WorkingFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

void expect_turns(const Transcript& transcript, const std::vector<Turn>& expected) {
  // The sizes must match before the loop indexes messages with positions taken from expected. A
  // mismatch returns from this helper only; the calling test goes on.
  ASSERT_EQ(transcript.messages.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(transcript.messages[i].role, expected[i].role);
    EXPECT_EQ(plain_text(transcript.messages[i].text), expected[i].text);
    // The reader fills in just the text and the role of a message, so the timestamp stays empty.
    EXPECT_EQ(transcript.messages[i].timestamp, "");
  }
}

// Six records give four turns: the system record is no turn, and the user record with a
// synthetic_reason is dropped although its content is well formed. A tool result is given the user
// role.
TEST_F(GrokReaderTest, ReadsASessionInFileOrder) {
  const fs::path path = session(
      "%2Fhome%2Fuser%2Fmy%20app", "sess-1",
      "{\"type\":\"system\",\"content\":\"You are helpful.\"}\n"
      "{\"type\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"list files\"}]}\n"
      "{\"type\":\"assistant\",\"content\":\"Sure.\",\"tool_calls\":[{\"id\":\"c1\","
      "\"name\":\"bash\",\"arguments\":\"{\\\"cmd\\\":\\\"ls\\\"}\"}]}\n"
      "{\"type\":\"tool_result\",\"tool_call_id\":\"c1\",\"content\":\"a.txt\\nb.txt\"}\n"
      "{\"type\":\"user\",\"synthetic_reason\":\"resume\",\"content\":[{\"text\":\"go on\"}]}\n"
      "{\"type\":\"assistant\",\"content\":\"Two files.\"}\n");
  const Transcript t = read_ok(path);
  EXPECT_EQ(t.session_id, "sess-1");
  EXPECT_EQ(t.cwd, "/home/user/my app");
  EXPECT_EQ(t.source_tool, "grok");
  expect_turns(t, {{Role::User, "list files"},
                   {Role::Assistant, "Sure.\n[tool call: bash]\n{\"cmd\":\"ls\"}"},
                   {Role::User, "[tool result]\na.txt\nb.txt"},
                   {Role::Assistant, "Two files."}});
}

TEST_F(GrokReaderTest, ConvertsEachKindOfRecord) {
  // One character over the limit is the shortest text that has to be cut. The same text is used
  // for typed and assistant content, which must stay whole, and for tool arguments and results,
  // which must be cut.
  const std::string long_text(TOOL_TEXT_LIMIT + 1, 'x');
  const std::string cut_text = std::string(TOOL_TEXT_LIMIT, 'x') + std::string(TRUNCATION_MARKER);
  struct Case {
    std::string record;
    std::optional<Turn> expected;  // nullopt: the record yields no message
  };
  // Some results are easy to misread. An empty "text" string still counts as a piece, so the next
  // one follows a newline ("\nb"), while an element without a string "text" adds neither text nor
  // newline. A synthetic_reason of null still marks the record, because its presence is what is
  // tested. A call without a string name is shown as "?", even when the element is a bare string.
  // A tool_result without string content is still a turn, since its marker line keeps it from
  // being blank.
  const std::vector<Case> cases = {
      // user
      {R"({"type":"user","content":[{"text":"a"},{"type":"image"},{"text":"b"}]})",
       Turn{Role::User, "a\nb"}},
      {R"({"type":"user","content":[{"type":"image","text":""},{"text":"b"}]})",
       Turn{Role::User, "\nb"}},
      {R"({"type":"user","content":["a",{"text":5},{"text":"  keep me  "}]})",
       Turn{Role::User, "  keep me  "}},
      {R"({"type":"user","content":"typed as a string"})", std::nullopt},
      {R"({"type":"user","content":{"text":"an object"}})", std::nullopt},
      {R"({"type":"user"})", std::nullopt},
      {R"({"type":"user","synthetic_reason":null,"content":[{"text":"hi"}]})", std::nullopt},
      {R"({"type":"user","content":[{"text":" \n\t"},{"text":"\u00a0\u3000"}]})", std::nullopt},
      {R"({"type":"user","content":[{"type":"text"},{"text":null}]})", std::nullopt},
      {R"({"type":"user","content":[]})", std::nullopt},
      {R"({"type":"user","content":[{"text":")" + long_text + R"("}]})",
       Turn{Role::User, long_text}},
      // assistant
      {R"({"type":"assistant","content":"","tool_calls":[{"name":"ls","arguments":"{}"}]})",
       Turn{Role::Assistant, "\n[tool call: ls]\n{}"}},
      {R"({"type":"assistant","content":"two","tool_calls":[{"name":"a","arguments":"1"},)"
       R"({"name":"b","arguments":"2"}]})",
       Turn{Role::Assistant, "two\n[tool call: a]\n1\n[tool call: b]\n2"}},
      {R"({"type":"assistant","tool_calls":[{"arguments":"x"},{"name":7,"arguments":7},"s"]})",
       Turn{Role::Assistant, "\n[tool call: ?]\nx\n[tool call: ?]\n\n[tool call: ?]\n"}},
      {R"({"type":"assistant","content":"only text","tool_calls":{"name":"ls"}})",
       Turn{Role::Assistant, "only text"}},
      {R"({"type":"assistant","content":"with no calls","tool_calls":[]})",
       Turn{Role::Assistant, "with no calls"}},
      {R"({"type":"assistant"})", std::nullopt},
      {R"({"type":"assistant","content":["not","a","string"]})", std::nullopt},
      {R"({"type":"assistant","content":" \n "})", std::nullopt},
      {R"({"type":"assistant","content":")" + long_text + R"("})",
       Turn{Role::Assistant, long_text}},
      {R"({"type":"assistant","content":"","tool_calls":[{"name":"w","arguments":")" + long_text +
           R"("}]})",
       Turn{Role::Assistant, "\n[tool call: w]\n" + cut_text}},
      // tool_result
      {R"({"type":"tool_result","content":"done"})", Turn{Role::User, "[tool result]\ndone"}},
      {R"({"type":"tool_result"})", Turn{Role::User, "[tool result]\n"}},
      {R"({"type":"tool_result","content":[{"text":"not a string"}]})",
       Turn{Role::User, "[tool result]\n"}},
      {R"({"type":"tool_result","content":")" + long_text + R"("})",
       Turn{Role::User, "[tool result]\n" + cut_text}},
      // everything else
      {R"({"type":"system","content":"rules"})", std::nullopt},
      {R"({"content":"no type"})", std::nullopt},
      {R"({"type":"User","content":[{"text":"capital"}]})", std::nullopt},
      {R"({"type":"tool","content":"short name"})", std::nullopt},
      {R"({"type":["user"],"content":[{"text":"array type"}]})", std::nullopt},
      {R"(["type","user"])", std::nullopt},
      {R"("user")", std::nullopt},
  };
  for (const Case& c : cases) {
    // The records that embed long_text would flood the failure output, so the trace shows just the
    // start.
    SCOPED_TRACE(c.record.substr(0, 120));
    // Every case uses the same path, so the test relies on write_file replacing the history of the
    // case before.
    const Transcript t = read_ok(session("p", "s", c.record + "\n"));
    if (c.expected) {
      expect_turns(t, {*c.expected});
    } else {
      // A record that yields no message is not an error: the read succeeds and the transcript is
      // empty.
      expect_turns(t, {});
    }
  }
}

// Whichever way the history escapes its strings (Grok itself escapes every non-ASCII
// character), and whichever parse reads it, the blank-turn rule, the cut of tool texts and the
// markers give the same transcript, byte for byte.
TEST_F(GrokReaderTest, SameTranscriptWhicheverWayStringsAreEscaped) {
  using testing::EscapingCase;
  const std::string tool_text = testing::long_tool_text();
  // The quoted form brings its own quotation marks, which is why the records below splice it in
  // straight after the colon.
  const std::string long_string = testing::quoted(tool_text, testing::Escaping::compact);
  // In the first case five records give three turns: U+0085, U+00A0, U+2028 and U+3000 count as
  // blank, a backspace does not, and a kept turn keeps its leading blanks. In the last case the
  // expected text is cut from the unescaped tool_text, so the limit applies to the decoded
  // characters and not to the longer escaped spelling.
  const std::vector<EscapingCase> cases = {
      {"blank turns are dropped, a backspace or a last character keeps one",
       {R"({"type":"user","content":[{"text":" \t\n\u000b\u0085"},{"text":"\u00a0\u2028\u3000"}]})",
        R"({"type":"assistant","content":" \u3000\n"})",
        R"({"type":"user","content":[{"text":"\b"}]})",
        R"({"type":"assistant","content":"\u00a0 \n/"})", R"({"type":"tool_result","content":""})"},
       {{"\b", "", Role::User},
        {"\xC2\xA0 \n/", "", Role::Assistant},
        {"[tool result]\n", "", Role::User}}},
      {"texts as typed, markers around tool calls and results",
       {R"({"type":"user","content":[{"type":"text","text":"caf\u00e9 \"q\" \\ /x <y>"},)"
        R"({"type":"image"},{"text":"\t\u001b \ud83d\ude00\n"}]})",
        R"({"type":"assistant","content":"Sure </b>","tool_calls":[{"name":"bash <x>",)"
        R"("arguments":"{\"cmd\":\"ls /\u00e9\"}"},{"name":"b","arguments":""}]})",
        R"({"type":"assistant","content":"","tool_calls":[{"name":"ls","arguments":"/"}]})",
        R"({"type":"tool_result","content":"a /b\n<c>"})"},
       {{"caf\xC3\xA9 \"q\" \\ /x <y>\n\t\x1B \xF0\x9F\x98\x80\n", "", Role::User},
        {"Sure </b>\n[tool call: bash <x>]\n{\"cmd\":\"ls /\xC3\xA9\"}\n[tool call: b]\n", "",
         Role::Assistant},
        {"\n[tool call: ls]\n/", "", Role::Assistant},
        {"[tool result]\na /b\n<c>", "", Role::User}}},
      {"long tool texts are cut on a character boundary",
       {R"({"type":"assistant","content":"/","tool_calls":[{"name":"w","arguments":)" +
            long_string + "}]}",
        R"({"type":"tool_result","content":)" + long_string + "}"},
       {{"/\n" + tool_call_text("w", truncate_tool_text(tool_text)), "", Role::Assistant},
        {tool_result_text(truncate_tool_text(tool_text)), "", Role::User}}},
  };
  // The callback returns the Result itself and not a Transcript from read_ok, so a failed read
  // reaches the helper as an error.
  testing::expect_same_whichever_escaping(cases, [&](const std::string& content) {
    return GrokTool().read_transcript(session("p", "s", content));
  });
}

// A summary counts only as a whole: text after the object, even a second valid object, makes the
// parse fail and the folder name decides. Whitespace around the object is accepted. The cwd must
// be a string directly under an "info" object.
TEST_F(GrokReaderTest, WorkingDirectoryComesFromSummaryElseFromTheProjectFolder) {
  struct Case {
    std::optional<std::string> summary;  // nullopt: no summary.json
    std::string expected_cwd;
  };
  const std::vector<Case> cases = {
      {R"({"info":{"cwd":"/home/me","id":"s"},"num_messages":3})", "/home/me"},
      {R"({"info":{"cwd":""}})", ""},  // empty counts: the folder name is not consulted
      {" \r\n\t{\"info\":{\"cwd\":\"/spaced\"}}\n ", "/spaced"},
      {std::nullopt, "/srv/my app"},
      {R"({"info":{"cwd":"/x"}} trailing)", "/srv/my app"},
      {R"({"info":{"cwd":"/x"}})"
       "\n{}",
       "/srv/my app"},
      {R"({"info":{"cwd":"/x"})", "/srv/my app"},
      {"", "/srv/my app"},
      {R"({"info":{"cwd":5}})", "/srv/my app"},
      {R"({"info":{"cwd":null}})", "/srv/my app"},
      {R"({"info":"/x"})", "/srv/my app"},
      {R"({"info":["/x"]})", "/srv/my app"},
      {R"({"cwd":"/x"})", "/srv/my app"},
      {R"([{"info":{"cwd":"/x"}}])", "/srv/my app"},
      {"{\"info\":{\"cwd\":\"/x\xFF\"}}", "/srv/my app"},  // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary.value_or("<no summary.json>"));
    // Without this, the summary.json of the case before would still be there for the case that has
    // none, which would then read "/spaced" instead of "/srv/my app".
    fs::remove_all(home / ".grok");
    const fs::path path = session("%2Fsrv%2Fmy%20app", "s", "");
    if (c.summary) write_file(path.parent_path() / "summary.json", *c.summary);
    const Transcript t = read_ok(path);
    EXPECT_EQ(t.cwd, c.expected_cwd);
    EXPECT_EQ(t.session_id, "s");
  }
}

TEST_F(GrokReaderTest, SummaryThatIsAFolderIsPassedOver) {
  const fs::path path = session("%2Fsrv", "s", "");
  // create_directory makes one level only, so session() has to run first to create the folder
  // around it. Reading a folder as a file fails, and for the summary that just means falling back
  // to the project name.
  fs::create_directory(path.parent_path() / "summary.json");
  EXPECT_EQ(read_ok(path).cwd, "/srv");
}

// In the project name the raw 0xFF becomes U+FFFD before decoding, while %C3%A9 decodes to a valid
// two-byte character and survives. The id is not percent-decoded, only made valid UTF-8. The test
// needs a file system that accepts such bytes in names.
TEST_F(GrokReaderTest, FolderNamesThatAreNotUtf8AreReadLossily) {
  const fs::path path = session("%2Fa\xFF%C3%A9", "id-\xC3", "");
  const Transcript t = read_ok(path);
  EXPECT_EQ(t.session_id, "id-\xEF\xBF\xBD");
  EXPECT_EQ(t.cwd, "/a\xEF\xBF\xBD\xC3\xA9");
}

TEST_F(GrokReaderTest, PathsWithoutProjectOrSessionFolderName) {
  const std::string record = R"({"type":"assistant","content":"hi"})"
                             "\n";
  write_file(home / "chat_history.jsonl", record);
  write_file(home / "s1" / "chat_history.jsonl", record);
  write_file(home / "p" / "s2" / "chat_history.jsonl", record);
  // This is the file that "p/s2/../chat_history.jsonl" opens. The s2 folder written above must
  // exist too, or the ".." could not be resolved.
  write_file(home / "p" / "chat_history.jsonl", record);
  // Has to live until the end of the test, because the last read below uses a relative path as
  // well.
  WorkingFolder in_home(home);
  struct Case {
    std::string path;
    std::string expected_id;
    std::string expected_cwd;
  };
  // The id is the last name of the parent path and the cwd the name one level further up, or "."
  // when there is none. For "p/s2/../chat_history.jsonl" the parent is "p/s2/..", which has no
  // name and gives "?"; the path above it is "p/s2", so the cwd is "s2" although the file lies in
  // p.
  const std::vector<Case> cases = {
      {"chat_history.jsonl", "?", "."},  // a bare name: the session folder is the empty path
      {"s1/chat_history.jsonl", "s1", "."},
      {"./s1/chat_history.jsonl", "s1", "."},
      {"p/s2/chat_history.jsonl", "s2", "p"},
      // A session folder written as ".." has no name; its parent is taken from the path text.
      {"p/s2/../chat_history.jsonl", "?", "s2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Transcript t = read_ok(c.path);
    EXPECT_EQ(t.session_id, c.expected_id);
    EXPECT_EQ(t.cwd, c.expected_cwd);
    expect_turns(t, {{Role::Assistant, "hi"}});
  }
  // With a bare name, summary.json is looked for beside it, in the working folder.
  write_file(home / "summary.json", R"({"info":{"cwd":"/from/summary"}})");
  // The same path gave "." in the loop, so the summary must not be written before the loop has
  // run.
  EXPECT_EQ(read_ok("chat_history.jsonl").cwd, "/from/summary");
}

TEST_F(GrokReaderTest, EmptyHistoryGivesNoMessages) {
  const Transcript t = read_ok(session("p", "s", ""));
  EXPECT_TRUE(t.messages.empty());
  EXPECT_EQ(t.session_id, "s");
}

TEST_F(GrokReaderTest, Errors) {
  // session() creates p/s, but the "other" folder below it never exists, so opening the history
  // fails.
  const fs::path missing = session("p", "s", "").parent_path() / "other" / "chat_history.jsonl";
  const fs::path not_utf8 = session("p", "t", "{\"type\":\"assistant\",\"content\":\"\xFF\"}\n");
  // The valid summary shows that a working directory already found does not rescue the read: the
  // broken history still gives an error that names the history file.
  write_file(not_utf8.parent_path() / "summary.json", R"({"info":{"cwd":"/x"}})");
  struct Case {
    fs::path path;
    std::string expected;
  };
  // The first two paths have no parent folder and are refused before any file is opened. The other
  // two errors come from reading the history and start with its path.
  const std::vector<Case> cases = {
      {"", "chat_history.jsonl has no parent dir"},
      {"/", "chat_history.jsonl has no parent dir"},
      {missing, path_text(missing) + ": No such file or directory (os error 2)"},
      {not_utf8, path_text(not_utf8) + ": stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.native());
    const Result<Transcript> read = GrokTool().read_transcript(c.path);
    // Stops the test here if the read succeeded, since error() below is meaningful only for a
    // failed result.
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, c.expected);
  }
}

}  // namespace
}  // namespace driftbox
