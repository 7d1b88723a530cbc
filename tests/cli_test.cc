// The built binary: argument handling, statuses, streams and which error wins.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "main/driver.h"
#include "test_support.h"
#include "transcript/tool_text.h"

namespace driftbox::testing {
namespace {

namespace fs = std::filesystem;

const std::string USAGE =
    "driftbox by Corvin-Lade\n\nPorts a session to another coding agent (direction is auto-detected).\n\n"
    "Usage:\n"
    "  driftbox <session-id>          find it in any tool, convert to the other\n"
    "  driftbox <path.jsonl>          detect format from content, convert to the other\n"
    "  driftbox <tool>                newest session of that tool -> the other\n"
    "  driftbox <session> <tool>      explicit target tool\n\nTools: claude, codex, grok\n";

const std::string CLAUDE_LINE =
    R"({"type":"user","sessionId":"s","cwd":"/w","message":{"role":"user","content":"hi"}})"
    "\n";

using Cli = TempHome;

// Runs the driver inside the test process, in working folder cwd, with the fixture's HOME:
// the same tables as through the binary, without starting a process per case.
RunResult run_in_process(const std::vector<std::string>& args, const fs::path& cwd) {
  char* out_text = nullptr;
  char* err_text = nullptr;
  std::size_t out_size = 0;
  std::size_t err_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  RunResult result;
  result.status = run(args, out, err);
  fs::current_path(before);
  std::fclose(out);
  std::fclose(err);
  result.out.assign(out_text, out_size);
  result.err.assign(err_text, err_size);
  std::free(out_text);
  std::free(err_text);
  return result;
}

TEST_F(Cli, WrongArgumentCountPrintsUsageAndTouchesNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c"}}) {
    // Not even a missing home directory matters.
    RunResult r = run_driftbox(args, "<unset>");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, USAGE);
  }
  EXPECT_TRUE(fs::is_empty(home));
}

TEST_F(Cli, ErrorsAndWhichOneWins) {
  write_file(home / ".claude/projects/-w/abc.jsonl", CLAUDE_LINE);
  write_file(home / "blank.jsonl", "\n  \nnot json\n");
  const std::string em = "\xE2\x80\x94";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"claude"},
       "error: several possible targets " + em + " say which: driftbox claude <codex|grok>\n"},
      {{"abc"},
       "error: several possible targets " + em + " say which: driftbox abc <codex|grok>\n"},
      {{"claude", "claude"}, "error: session is already a claude session\n"},
      {{"claude", "Codex"}, "error: unknown tool 'Codex'\n"},
      {{"codex", "claude"},
       "error: no sessions under " + (home / ".codex/sessions").string() + "\n"},
      {{"grok"}, "error: no sessions under " + (home / ".grok/sessions").string() + "\n"},
      {{"nothing-like-it", "nosuchtool"},
       "error: no session matching 'nothing-like-it' in any known tool\n"},
      {{"-h"}, "error: no session matching '-h' in any known tool\n"},
      {{"blank.jsonl", "codex"}, "error: blank.jsonl: not a transcript of any known tool\n"},
      {{"missing/x.jsonl", "codex"},
       "error: no session matching 'missing/x.jsonl' in any known tool\n"},
      {{"abc", "claude"}, "error: session is already a claude session\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    for (const RunResult& r :
         {run_driftbox(c.args, home.string(), home), run_in_process(c.args, home)}) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
    }
  }
}

// What the user typed, file names and the home folder reach the terminal with their control
// characters spelt out, in messages and in the written path alike.
TEST_F(Cli, MessagesAndTheWrittenPathSpellControlCharactersOut) {
  write_file(home / ".claude/projects/-w/abc.jsonl", CLAUDE_LINE);
  write_file(home / "bl\x1b[2Kank\x07.jsonl", "not json\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"\x1b]0;x\x07\r", "codex"},
       "error: no session matching '\\x1b]0;x\\x07\\x0d' in any known tool\n"},
      {{"claude",
        "co\x01"
        "dex\xC2\x9B\xE2\x80\xAE\xFF"},
       "error: unknown tool 'co\\x01dex\\u009b\\u202e\xEF\xBF\xBD'\n"},
      {{"bl\x1b[2Kank\x07.jsonl", "codex"},
       "error: bl\\x1b[2Kank\\x07.jsonl: not a transcript of any known tool\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    for (const RunResult& r :
         {run_driftbox(c.args, home.string(), home), run_in_process(c.args, home)}) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
    }
  }

  const fs::path odd_home = home / "h\x1b]0;x\x07\nme";
  write_file(odd_home / ".claude/projects/-w/abc.jsonl", CLAUDE_LINE);
  const std::string shown_home = home.string() + "/h\\x1b]0;x\\x07\\x0ame";
  const RunResult none = run_driftbox({"codex", "claude"}, odd_home.string(), home);
  EXPECT_EQ(none.err, "error: no sessions under " + shown_home + "/.codex/sessions\n");
  const RunResult r = run_driftbox({"abc", "codex"}, odd_home.string(), home);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  ASSERT_TRUE(lines[0].starts_with(shown_home + "/.codex/sessions/")) << lines[0];
  const std::string rest = lines[0].substr(shown_home.size());
  EXPECT_TRUE(fs::is_regular_file(odd_home.string() + rest)) << rest;
  EXPECT_EQ(lines[1].find('\x1b'), std::string::npos);
}

TEST_F(Cli, InProcessRunMatchesTheBinary) {
  // An id no written session's path can hold ("s" is not a hex digit): the second run must find
  // the same source as the first.
  write_file(home / ".claude/projects/-w/source.jsonl", CLAUDE_LINE);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"source", "grok"}}) {
    const RunResult binary = run_driftbox(args, home.string(), home);
    const RunResult in_process = run_in_process(args, home);
    EXPECT_EQ(in_process.status, binary.status);
    EXPECT_EQ(in_process.err, binary.err);
    // Each run writes a session of its own: the same lines, another id.
    EXPECT_EQ(split_lines(in_process.out).size(), split_lines(binary.out).size());
  }
}

// A result that cannot be printed is not a success: the session was written, so its path goes
// to standard error with the reason.
TEST_F(Cli, AResultThatCannotBePrintedFailsAndNamesTheSession) {
  write_file(home / ".claude/projects/-w/abc.jsonl", CLAUDE_LINE);
  const std::string err_file = (home / "err.txt").string();
  const std::string command =
      "cd " + shell_quote(home.string()) + " && HOME=" + shell_quote(home.string()) + " " +
      shell_quote(DRIFTBOX_BINARY) + " abc codex >/dev/full 2>" + shell_quote(err_file);
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::vector<fs::path> written;
  for (const auto& entry : fs::recursive_directory_iterator(home / ".codex/sessions")) {
    if (entry.is_regular_file()) written.push_back(entry.path());
  }
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(read_file(err_file),
            "error: " + written[0].string() +
                " was written, but the result could not be printed: No space left on "
                "device (os error 28)\n");
}

// A reader that has gone away ends the run as it ends any Unix tool, by SIGPIPE: the session
// has appeared whole before anything is printed. Stores reached through links the user made are
// written through them, and the links stay.
TEST_F(Cli, AClosedPipeEndsTheRunAfterTheSessionAppeared) {
  write_file(home / ".claude/projects/-w/abc.jsonl", CLAUDE_LINE);
  fs::create_directories(home / "elsewhere/codex");
  fs::create_directories(home / "elsewhere/grok-w");
  fs::create_directories(home / ".codex");
  fs::create_directory_symlink(home / "elsewhere/codex", home / ".codex/sessions");
  fs::create_directories(home / ".grok/sessions");
  fs::create_directory_symlink(home / "elsewhere/grok-w", home / ".grok/sessions/%2Fw");
  for (const std::string target : {"codex", "grok"}) {
    SCOPED_TRACE(target);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const std::string binary = DRIFTBOX_BINARY;
    const pid_t pid = fork();
    if (pid == 0) {
      ::dup2(ends[1], 1);
      // As a shell starts it, whatever the test runner does with the signal.
      std::signal(SIGPIPE, SIG_DFL);
      ::setenv("HOME", home.c_str(), 1);
      ::execl(binary.c_str(), binary.c_str(), "abc", target.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    const std::vector<fs::path> listed = registered_tool(target).list_sessions();
    ASSERT_EQ(listed.size(), 1u);
    Result<Transcript> back = registered_tool(target).read_transcript(listed[0]);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(turns_of(*back, 1), (std::vector<Turn>{{Role::User, "hi"}}));
  }
  EXPECT_TRUE(fs::is_symlink(home / ".codex/sessions"));
  EXPECT_TRUE(fs::is_symlink(home / ".grok/sessions/%2Fw"));
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(home / "elsewhere/codex"), {}), 4);
  EXPECT_EQ(std::distance(fs::directory_iterator(home / "elsewhere/grok-w"), {}), 1);
}

TEST_F(Cli, EmptyIdSelectsTheOnlySessionOrIsAmbiguous) {
  RunResult none = run_driftbox({"", "codex"}, home.string());
  EXPECT_EQ(none.err, "error: no session matching '' in any known tool\n");
  write_file(home / ".claude/projects/-w/abc.jsonl", CLAUDE_LINE);
  RunResult one = run_driftbox({"", "claude"}, home.string());
  EXPECT_EQ(one.err, "error: session is already a claude session\n");
  write_file(home / ".grok/sessions/x/y/chat_history.jsonl", "{\"type\":\"user\"}\n");
  RunResult two = run_driftbox({"", "codex"}, home.string());
  EXPECT_EQ(two.err, "error: ambiguous id '': 2 matches \xE2\x80\x94 pass a full path\n");
}

TEST_F(Cli, ToolNameWinsOverAFileOfTheSameName) {
  write_file(home / "claude", CLAUDE_LINE);
  RunResult r = run_driftbox({"claude", "codex"}, home.string(), home);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: no sessions under " + (home / ".claude/projects").string() + "\n");
}

TEST_F(Cli, UnreadableSourceFileReportsPathAndReason) {
  write_file(home / "bad.jsonl", "{\"sessionId\":1}\n\xFF\n");
  RunResult r = run_driftbox({"bad.jsonl", "codex"}, home.string(), home);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: bad.jsonl: stream did not contain valid UTF-8\n");
}

// A file is recognised from its first lines, but a bad byte far beyond them (past the first
// read of the file) still wins over every later error, and nothing is written.
TEST_F(Cli, ALateBadByteWinsOverTargetErrors) {
  const std::string filler = "{\"type\":\"x\",\"pad\":\"" + std::string(1000, 'p') + "\"}\n";
  std::string late;
  while (late.size() < (std::size_t{3} << 20)) late += filler;
  write_file(home / "late.jsonl", CLAUDE_LINE + late + "\"\xFF\"\n");
  write_file(home / "odd.jsonl", late + CLAUDE_LINE + "\"\xFF\"\n");
  const std::string bad = "stream did not contain valid UTF-8\n";
  const struct {
    std::vector<std::string> args;
  } cases[] = {{{"late.jsonl"}},          {{"late.jsonl", "claude"}}, {{"late.jsonl", "Codex"}},
               {{"late.jsonl", "codex"}}, {{"late.jsonl", "grok"}},   {{"odd.jsonl", "codex"}}};
  const TreeSnapshot before = snapshot_tree(home);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    RunResult r = run_driftbox(c.args, home.string(), home);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.args[0] + ": " + bad);
  }
  EXPECT_EQ(snapshot_tree(home), before);
}

// A long session is written while it is read, a batch of turns at a time. A bad byte after
// turns that went to the writer still wins, and leaves the target's store as it was: no file,
// no folder. A writer stopped by a thing in the way says so only once the read is whole, and
// only when the read itself has nothing to report.
TEST_F(Cli, ASessionWrittenWhileReadFailsWithoutATrace) {
  const std::string text(1000, 't');
  std::string claude_turns;
  std::string codex_turns =
      R"({"type":"session_meta","payload":{"id":"c1","session_id":"c1","cwd":"/w"}})"
      "\n";
  // Two megabytes of turns: several batches go to the writer before the end.
  for (int i = 0; i < 2000; ++i) {
    claude_turns +=
        R"({"type":"user","sessionId":"s","cwd":"/w","message":{"role":"user","content":")" + text +
        "\"}}\n";
    codex_turns +=
        R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")" +
        text + "\"}]}}\n";
  }
  const std::string bad_line = "\"\xFF\"\n";
  write_file(home / "long.jsonl", claude_turns + bad_line);
  write_file(home / "rollout-long.jsonl", codex_turns + bad_line);
  write_file(home / "whole.jsonl", claude_turns);
  const std::string bad = ": stream did not contain valid UTF-8\n";
  const struct {
    std::vector<std::string> args;
    std::string in_the_way;  // a file where the writer needs a folder, or nothing
    std::string err;
  } cases[] = {
      {{"long.jsonl", "codex"}, "", "error: long.jsonl" + bad},
      {{"long.jsonl", "grok"}, "", "error: long.jsonl" + bad},
      {{"rollout-long.jsonl", "claude"}, "", "error: rollout-long.jsonl" + bad},
      {{"rollout-long.jsonl", "grok"}, "", "error: rollout-long.jsonl" + bad},
      {{"long.jsonl", "codex"}, ".codex/sessions", "error: long.jsonl" + bad},
      {{"rollout-long.jsonl", "claude"}, ".claude/projects/-w", "error: rollout-long.jsonl" + bad},
      {{"whole.jsonl", "codex"}, ".codex/sessions", "error: Not a directory (os error 20)\n"},
      {{"whole.jsonl", "grok"}, ".grok", "error: Not a directory (os error 20)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.in_the_way);
    if (!c.in_the_way.empty()) write_file(home / c.in_the_way, "in the way");
    const TreeSnapshot before = snapshot_tree(home);
    const RunResult r = run_driftbox(c.args, home.string(), home);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(snapshot_tree(home), before);
    for (const char* store : {".claude", ".codex", ".grok"}) fs::remove_all(home / store);
  }
  // Nothing in the way, nothing wrong: the whole session arrives.
  const RunResult r = run_driftbox({"whole.jsonl", "codex"}, home.string(), home);
  ASSERT_EQ(r.status, 0) << r.err;
  const Result<Transcript> written =
      registered_tool("codex").read_transcript(split_lines(r.out).at(0));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(written->messages.size(), 2001u);
}

TEST_F(Cli, NoHomeStopsWith101) {
  write_file(home / "s.jsonl", CLAUDE_LINE);
  RunResult r = run_driftbox({"claude", "codex"}, "<unset>", home);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("neither HOME nor USERPROFILE set: NotPresent"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("error: "), std::string::npos);
  // A path that no tool recognises fails before any home directory is needed.
  write_file(home / "plain.jsonl", "1\n");
  RunResult plain = run_driftbox({"plain.jsonl", "codex"}, "<unset>", home);
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err, "error: plain.jsonl: not a transcript of any known tool\n");
}

}  // namespace
}  // namespace driftbox::testing

namespace driftbox::testing {
namespace {

TEST_F(Cli, APipeInTheStoreDoesNotStopAConversion) {
  write_file(home / ".claude/projects/-w/abc.jsonl", CLAUDE_LINE);
  fs::create_directories(home / ".codex/sessions/2025/01/01");
  ASSERT_EQ(mkfifo((home / ".codex/sessions/2025/01/01/rollout-pipe.jsonl").c_str(), 0644), 0);
  RunResult into = run_driftbox({"claude", "codex"}, home.string());
  EXPECT_EQ(into.status, 0) << into.err;
  // As the newest Codex session, the pipe is reported, not waited on.
  RunResult from = run_driftbox({"rollout-pipe", "claude"}, home.string());
  EXPECT_EQ(from.status, 1);
  EXPECT_EQ(from.err,
            "error: " + (home / ".codex/sessions/2025/01/01/rollout-pipe.jsonl").string() +
                ": Invalid argument (os error 22)\n");
}

}  // namespace
}  // namespace driftbox::testing
