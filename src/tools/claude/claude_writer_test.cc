// Tests for writing transcripts as new Claude Code sessions.
#include <gtest/gtest.h>

#include <cstdlib>  // setenv
#include <set>
#include <string>
#include <vector>

#include "json/json.h"
#include "test_support.h"
#include "tools/claude/claude_tool.h"

namespace driftbox {
namespace {

namespace fs = std::filesystem;
using testing::is_timestamp;
using testing::is_uuid_v4;
using testing::parse_json;
using testing::read_file;
using testing::split_lines;
using testing::TempHome;
using testing::transcript_of;
using testing::write_file;

using testing::PlainMessage;

// The default timestamps are non-empty, so the writer keeps them and does not put in the current
// time. A test that wants the fill-in has to pass "" explicitly. The default for assistant is one
// second later, which keeps a user and assistant pair in order.
PlainMessage user(std::string text, std::string timestamp = "2025-01-01T00:00:00Z") {
  return PlainMessage{std::move(text), std::move(timestamp), Role::User};
}
PlainMessage assistant(std::string text, std::string timestamp = "2025-01-01T00:00:01Z") {
  return PlainMessage{std::move(text), std::move(timestamp), Role::Assistant};
}

// When string_at gives null, the placeholder takes the place of the value, so a comparison fails
// with the name of the absent key in its output and no null pointer is followed.
std::string string_member(const json::Value& value, std::string_view key) {
  const std::string* s = value.string_at(key);
  return s ? *s : "<missing " + std::string(key) + ">";
}

// The session identifier written into the file name, checked for the uuid form.
std::string session_id_of(const Written& written) {
  // stem drops the last extension, so "<uuid>.jsonl" leaves the bare uuid. The checks are EXPECT,
  // not ASSERT, because a function returning a value cannot use ASSERT; a bad name is recorded and
  // still returned.
  std::string stem = written.path.stem().string();
  EXPECT_TRUE(is_uuid_v4(stem)) << stem;
  EXPECT_EQ(written.path.extension(), ".jsonl");
  return stem;
}

// Tests look for sessions below the home that TempHome provides. The writer is never told this
// folder: it is handed a transcript alone and must arrive at the same place by itself.
class ClaudeWriterTest : public TempHome {
 protected:
  fs::path projects() const { return home / ".claude" / "projects"; }

  // For tests that expect success. A failure is recorded with its message and an empty Written
  // comes back, so the calling test runs on and its later checks on the path fail too. Tests of
  // errors call write_transcript directly.
  Written write(const Transcript& t) {
    Result<Written> result = ClaudeTool().write_transcript(t);
    EXPECT_TRUE(result.has_value()) << (result.has_value() ? "" : result.error().message);
    return result.has_value() ? result.value() : Written{};
  }
};

// Pins the exact bytes of a session file with one user and one assistant message, so a change of
// key order, spacing or a constant field shows up here.
TEST_F(ClaudeWriterTest, WritesOneLinePerMessageByteForByte) {
  const Transcript t =
      transcript_of("/home/ann/web_app.beta",
                    {user("imported by driftbox", "2025-01-01T00:00:00Z"),
                     assistant("Sure \"quoted\"\tand\nmore", "2025-02-03T04:05:06.789Z")});
  const Written written = write(t);
  const std::string id = session_id_of(written);

  // The slashes, the underscore and the dot of the cwd each turn into a hyphen in the folder name,
  // while the resume command below keeps the cwd as given.
  EXPECT_EQ(written.path.string(),
            (projects() / "-home-ann-web-app-beta" / (id + ".jsonl")).string());
  EXPECT_EQ(written.resume_command, "cd '/home/ann/web_app.beta' && claude --resume " + id);

  const std::string content = read_file(written.path);
  const std::vector<std::string> lines = split_lines(content);
  ASSERT_EQ(lines.size(), 2u);
  // The uuids differ from run to run, so they are read out of the output first, checked for form
  // and distinctness, and then spliced into the expected text.
  const std::string first_uuid = string_member(parse_json(lines[0]), "uuid");
  const std::string second_uuid = string_member(parse_json(lines[1]), "uuid");
  EXPECT_TRUE(is_uuid_v4(first_uuid)) << first_uuid;
  EXPECT_TRUE(is_uuid_v4(second_uuid)) << second_uuid;
  EXPECT_NE(first_uuid, second_uuid);
  EXPECT_NE(first_uuid, id);

  // Keys stand in alphabetical order at each level. User content is a bare string, assistant
  // content an array with one text block. The first parentUuid is null and the second is the first
  // line's uuid. Inside the raw strings \t, \n and \" are JSON escapes, standing for the real tab,
  // newline and quotes of the message. The last line ends in a newline as well.
  const std::string expected =
      R"({"cwd":"/home/ann/web_app.beta","gitBranch":"","isSidechain":false,)"
      R"("message":{"content":"imported by driftbox","role":"user"},"parentUuid":null,)"
      R"("sessionId":")" +
      id +
      R"(","timestamp":"2025-01-01T00:00:00Z","type":"user",)"
      R"("userType":"external","uuid":")" +
      first_uuid +
      R"(","version":"0.3.0"})"
      "\n"
      R"({"cwd":"/home/ann/web_app.beta","gitBranch":"","isSidechain":false,)"
      R"("message":{"content":[{"text":"Sure \"quoted\"\tand\nmore","type":"text"}],)"
      R"("id":"msg_driftbox_1","model":"driftbox-import","role":"assistant","type":"message"},)"
      R"("parentUuid":")" +
      first_uuid + R"(","sessionId":")" + id +
      R"(","timestamp":"2025-02-03T04:05:06.789Z","type":"assistant",)"
      R"("userType":"external","uuid":")" +
      second_uuid +
      R"(","version":"0.3.0"})"
      "\n";
  EXPECT_EQ(content, expected);
}

// The number in an assistant id is the message's index in the whole transcript, counted from zero
// with user messages included. Here "a5" sits at index 5 and gets msg_driftbox_5, although it is
// the fourth assistant message.
TEST_F(ClaudeWriterTest, ChainsLinesAndNumbersAssistantIdsByPosition) {
  const Transcript t = transcript_of("/w", {user("notice"), assistant("a1"), assistant("a2"),
                                            assistant("a3"), user("question"), assistant("a5")});
  const Written written = write(t);
  const std::string id = session_id_of(written);
  const std::vector<std::string> lines = split_lines(read_file(written.path));
  ASSERT_EQ(lines.size(), t.messages.size());

  // The empty entries stand at the user positions and are not compared, since a user message has
  // no id key.
  const std::vector<std::string> want_ids = {
      "", "msg_driftbox_1", "msg_driftbox_2", "msg_driftbox_3", "", "msg_driftbox_5"};
  std::set<std::string> uuids;
  std::string previous_uuid;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    const json::Value line = parse_json(lines[i]);
    const json::Value* message = line.find("message");
    ASSERT_NE(message, nullptr);
    const bool is_user = t.messages[i].role == Role::User;
    EXPECT_EQ(string_member(line, "type"), is_user ? "user" : "assistant");
    EXPECT_EQ(string_member(*message, "role"), is_user ? "user" : "assistant");
    // The id key must be present for assistant messages and absent, not merely empty, for user
    // messages.
    EXPECT_EQ(message->has_key("id"), !is_user);
    if (!is_user) {
      EXPECT_EQ(string_member(*message, "id"), want_ids[i]);
    }
    EXPECT_EQ(string_member(line, "sessionId"), id);

    // The first line carries the key with a null value; leaving the key out would fail the ASSERT.
    // Later lines name the uuid of the line directly before them.
    const json::Value* parent = line.find("parentUuid");
    ASSERT_NE(parent, nullptr);
    if (i == 0) {
      EXPECT_TRUE(parent->is_null());
    } else {
      EXPECT_EQ(string_member(line, "parentUuid"), previous_uuid);
    }
    // Updated after the parent check above, so that the check still sees the uuid of the preceding
    // line.
    previous_uuid = string_member(line, "uuid");
    EXPECT_TRUE(is_uuid_v4(previous_uuid)) << previous_uuid;
    uuids.insert(previous_uuid);
  }
  // A set drops duplicates, so equal sizes mean that no uuid was used twice. The session id must
  // not turn up among them either.
  EXPECT_EQ(uuids.size(), lines.size());
  EXPECT_EQ(uuids.count(id), 0u);
}

// ASCII letters and digits stay, other characters become one hyphen per code point, not per byte.
// In "proj_é.v2" the underscore, the two-byte é and the dot give three hyphens; counting bytes
// would give four. The four-byte character in "/a/😀b" likewise gives one, so the result is
// "-a--b".
TEST_F(ClaudeWriterTest, NamesTheProjectFolderOneHyphenPerCharacter) {
  struct Case {
    std::string cwd;
    std::string folder;  // below .claude/projects; empty means the store itself
  };
  const std::vector<Case> cases = {
      {"/home/ann/web_app.beta", "-home-ann-web-app-beta"},
      {"/home/ann/my project", "-home-ann-my-project"},
      {".", "-"},
      {"", ""},
      {"AZaz09", "AZaz09"},
      {"/tmp/pn/my proj_\xc3\xa9.v2", "-tmp-pn-my-proj---v2"},  // é: two bytes
      {"/srv/\xe6\x97\xa5\xe6\x9c\xac/x", "-srv----x"},         // two three-byte characters
      {"/a/\xf0\x9f\x98\x80"
       "b",
       "-a--b"},  // a four-byte character
      {"C:\\Users\\ann", "C--Users-ann"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("cwd '" + c.cwd + "'");
    const Written written = write(transcript_of(c.cwd, {user("hi")}));
    const std::string id = session_id_of(written);
    // An empty cwd yields no folder name, so its session file lies directly in the projects
    // folder.
    const fs::path folder = c.folder.empty() ? projects() : projects() / c.folder;
    EXPECT_EQ(written.path.string(), (folder / (id + ".jsonl")).string());
    EXPECT_TRUE(fs::is_regular_file(written.path));
    const std::vector<std::string> lines = split_lines(read_file(written.path));
    ASSERT_EQ(lines.size(), 1u);
    // Different cwds can share a folder name, as "/a_b" and "/a.b" would, so the line itself must
    // hold the exact cwd.
    EXPECT_EQ(string_member(parse_json(lines[0]), "cwd"), c.cwd);
  }
}

// Whether a timestamp is replaced depends on its being empty, not on its being valid: "not really
// a time" passes through as it is.
TEST_F(ClaudeWriterTest, FillsOnlyEmptyTimestampsWithTheCurrentTime) {
  const Transcript t =
      transcript_of("/w", {user("a", ""), assistant("b", ""), user("c", "2025-01-01T00:00:00Z"),
                           assistant("d", "not really a time")});
  const std::vector<std::string> lines = split_lines(read_file(write(t).path));
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string timestamp = string_member(parse_json(lines[i]), "timestamp");
    // A filled-in time has milliseconds: "2025-01-01T00:00:00.000Z" is 24 characters long, while
    // the form without them has 20.
    EXPECT_EQ(timestamp.size(), 24u);
    EXPECT_TRUE(is_timestamp(timestamp)) << timestamp;
  }
  // Given timestamps are not brought to the 24-character form.
  EXPECT_EQ(string_member(parse_json(lines[2]), "timestamp"), "2025-01-01T00:00:00Z");
  EXPECT_EQ(string_member(parse_json(lines[3]), "timestamp"), "not really a time");
}

// Empty and blank texts still produce a line, a text shaped like a flattened tool call gets no
// special treatment, and a long text is not shortened.
TEST_F(ClaudeWriterTest, WritesTextsUnchangedAndSkipsNoMessage) {
  const std::vector<std::string> texts = {
      "",
      "   ",
      "  two\n lines \t",
      "[tool call: Bash]\n{\"command\":\"ls\"}",
      std::string(25000, 'z'),
      "control \x01 and \x1b and \xc3\xa9",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes");
    const std::vector<std::string> lines =
        split_lines(read_file(write(transcript_of("/w", {user(text), assistant(text)})).path));
    // Two lines show both that no blank message was skipped and that newlines inside a text were
    // escaped, since a raw one would have split its line.
    ASSERT_EQ(lines.size(), 2u);
    const json::Value user_line = parse_json(lines[0]);
    const json::Value assistant_line = parse_json(lines[1]);
    const json::Value* user_message = user_line.find("message");
    const json::Value* assistant_message = assistant_line.find("message");
    ASSERT_NE(user_message, nullptr);
    ASSERT_NE(assistant_message, nullptr);
    EXPECT_EQ(string_member(*user_message, "content"), text);
    const json::Array* blocks = assistant_message->array_at("content");
    ASSERT_NE(blocks, nullptr);
    ASSERT_EQ(blocks->size(), 1u);
    EXPECT_EQ(string_member((*blocks)[0], "text"), text);
    EXPECT_EQ(string_member((*blocks)[0], "type"), "text");
  }
}

// The shell command needs the quote escaped as '\'': close the string, add an escaped quote, open
// it again. The doubled backslash in the expected literal is C++ escaping for one. The JSON cwd
// keeps the plain apostrophe, and the folder name turns it into a hyphen.
TEST_F(ClaudeWriterTest, QuotesTheCwdInTheResumeCommandOnly) {
  const std::string cwd = "/tmp/it's here";
  const Written written = write(transcript_of(cwd, {user("notice")}));
  const std::string id = session_id_of(written);
  EXPECT_EQ(written.resume_command, "cd '/tmp/it'\\''s here' && claude --resume " + id);
  EXPECT_EQ(written.path.parent_path().string(), (projects() / "-tmp-it-s-here").string());
  const std::string content = read_file(written.path);
  EXPECT_NE(content.find(R"("cwd":"/tmp/it's here")"), std::string::npos) << content;
}

// No messages is not an error: the file is created with zero bytes, and the resume command is
// still given.
TEST_F(ClaudeWriterTest, EmptyTranscriptGivesAnEmptyFile) {
  const Written written = write(transcript_of("/w", {}));
  const std::string id = session_id_of(written);
  EXPECT_TRUE(fs::is_regular_file(written.path));
  EXPECT_EQ(read_file(written.path), "");
  EXPECT_EQ(written.resume_command, "cd '/w' && claude --resume " + id);
}

// The existing file lies in "-w", the folder that the cwd "/w" maps to, so all three sessions
// share it. The two writes must pick different names, and the second must not append to the first.
TEST_F(ClaudeWriterTest, LeavesExistingSessionsAlone) {
  const fs::path existing = projects() / "-w" / "existing.jsonl";
  const std::string existing_content = "{\"sessionId\":\"existing\"}\n";
  write_file(existing, existing_content);
  const Written first = write(transcript_of("/w", {user("one")}));
  const Written second = write(transcript_of("/w", {user("two")}));
  EXPECT_NE(first.path.string(), second.path.string());
  EXPECT_EQ(read_file(existing), existing_content);
  EXPECT_EQ(split_lines(read_file(first.path)).size(), 1u);
  EXPECT_EQ(split_lines(read_file(second.path)).size(), 1u);
}

// The assistant text holds a line that looks like a tool call marker and a line reading "null";
// both have to come back as ordinary text, with the leading spaces kept.
TEST_F(ClaudeWriterTest, ReadsBackWhatItWrote) {
  const Transcript t = transcript_of(
      "/home/ann/proj", {user("notice", "2025-01-01T00:00:00Z"),
                         assistant("  reply with\n[tool call: Bash]\nnull", "2025-01-01T00:00:01Z"),
                         user("thanks", "2025-01-01T00:00:02Z")});
  const Written written = write(t);
  Result<Transcript> back = ClaudeTool().read_transcript(written.path);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->session_id, session_id_of(written));
  EXPECT_EQ(back->cwd, t.cwd);
  ASSERT_EQ(back->messages.size(), t.messages.size());
  for (std::size_t i = 0; i < t.messages.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    EXPECT_EQ(back->messages[i].text, t.messages[i].text);
    EXPECT_EQ(back->messages[i].timestamp, t.messages[i].timestamp);
    EXPECT_TRUE(back->messages[i].role == t.messages[i].role);
  }
}

// "Bare" means the message is the system error alone, without a path in front, unlike a failure to
// write the session file. The numbers are Linux error codes.
TEST_F(ClaudeWriterTest, ReportsAFileInTheWayOfTheProjectFolderBare) {
  struct Case {
    std::string name;
    fs::path in_the_way;  // relative to home
    std::string want;
  };
  const std::vector<Case> cases = {
      {"the project folder itself is a file", ".claude/projects/-w", "File exists (os error 17)"},
      {"a file further up", ".claude", "Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one home, and the second needs ".claude" to be a file, which is impossible
    // while the folder from the first is there.
    fs::remove_all(home / ".claude");
    write_file(home / c.in_the_way, "in the way\n");
    Result<Written> result = ClaudeTool().write_transcript(transcript_of("/w", {user("hi")}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.want);
    // Nothing was written beside the file in the way.
    EXPECT_EQ(read_file(home / c.in_the_way), "in the way\n");
    // Holds for the first case alone, as the second makes ".claude" a file. The listing must show
    // just the parent folder and the blocking file; with one entry per level its order is fixed.
    if (fs::is_directory(home / ".claude")) {
      std::vector<std::string> entries;
      for (const auto& entry : fs::recursive_directory_iterator(home / ".claude")) {
        entries.push_back(fs::relative(entry.path(), home).string());
      }
      EXPECT_EQ(entries, (std::vector<std::string>{".claude/projects", ".claude/projects/-w"}));
    }
  }
}

// Linux limits a path to 4096 bytes with its terminating null. The folder takes 4070, and a slash,
// a 36-character uuid and ".jsonl" bring the file path to 4113.
TEST_F(ClaudeWriterTest, ReportsAFailedWriteWithThePathAndKeepsTheFolder) {
  // A project folder whose path is just short enough to create, while the session file inside
  // it is too long a path to open.
  fs::path deep_home = home;
  while (deep_home.string().size() < 3800) deep_home /= std::string(200, 'h');
  fs::create_directories(deep_home);
  // Must come before the write, which has to find its store below the deep home.
  setenv("HOME", deep_home.c_str(), 1);  // TempHome restores HOME afterwards

  const std::size_t folder_length = 4070;
  const std::size_t store_length =
      deep_home.string().size() + std::string("/.claude/projects/").size();
  ASSERT_LT(store_length, folder_length);
  // The loop stops between 3800 and 4000 characters when it starts from a short home. With the 18
  // of "/.claude/projects/" the store takes 3818 to 4018, so the cwd is 252 to 52 characters long
  // and fits the 255-byte limit for one name.
  const std::string cwd = "/" + std::string(folder_length - store_length - 1, 'c');
  ASSERT_LE(cwd.size(), 255u);
  // The leading slash becomes the hyphen and the letters stay, so the folder name is as long as
  // the cwd.
  const fs::path folder = deep_home / ".claude" / "projects" / ("-" + cwd.substr(1));
  ASSERT_EQ(folder.string().size(), folder_length);

  Result<Written> result = ClaudeTool().write_transcript(transcript_of(cwd, {user("hi")}));
  ASSERT_FALSE(result.has_value());
  const std::string& message = result.error().message;
  const std::string prefix = folder.string() + "/";
  const std::string suffix = ".jsonl: File name too long (os error 36)";
  // 36 is the length of a uuid in text form. It is random, so the message is checked in three
  // pieces: folder, uuid and ending.
  ASSERT_EQ(message.size(), prefix.size() + 36 + suffix.size()) << message;
  EXPECT_EQ(message.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(is_uuid_v4(message.substr(prefix.size(), 36))) << message;
  EXPECT_EQ(message.substr(prefix.size() + 36), suffix);
  // The folder made for the session stays in place after the failed write.
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace driftbox
