// Faults through the built binary: things in the way of the writers, broken links, link cycles,
// unreadable files and names, hostile line shapes and hostile working directories. Every run
// must end with status 0, 1 or 2 (never a signal) and leave every entry of HOME as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/json.h"
#include "test_support.h"
#include "transcript/tool.h"

namespace driftbox::testing {
namespace {

namespace fs = std::filesystem;

const std::string FFFD = "\xEF\xBF\xBD";

std::string error_line(const std::string& message) { return "error: " + message + "\n"; }

// The turns after the import notice.
std::vector<Turn> turns_after_notice(const Transcript& t) { return turns_of(t, 1); }

const std::vector<Turn> HELLO_WORLD = {{Role::User, "hello"}, {Role::Assistant, "world"}};

class Faults : public TempHome {
 protected:
  // Runs the binary in HOME (or cwd) and checks what every run here must keep: a normal exit
  // with status 0, 1 or 2, and every entry of HOME unchanged. Keeps the entries it added.
  RunResult run_checked(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    const TreeSnapshot before = snapshot_tree(home);
    RunResult r = run_driftbox(args, home.string(), cwd.empty() ? home : cwd);
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal << "\n" << r.err;
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << r.status;
    after_ = snapshot_tree(home);
    EXPECT_EQ(changed_entries(before, after_), "");
    added_ = added_entries(before, after_);
    return r;
  }

  // The regular files and links that the last run created.
  std::vector<fs::path> added_files() const {
    std::vector<fs::path> files;
    for (const std::string& entry : added_) {
      if (after_.at(entry) != "dir") files.push_back(home / entry);
    }
    return files;
  }

  // The written path of a successful run.
  fs::path expect_success(const RunResult& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::size_t newline = r.out.find('\n');
    EXPECT_NE(newline, std::string::npos) << r.out;
    if (newline == std::string::npos) return {};
    EXPECT_EQ(r.out.compare(newline + 1, 14, "resume with:  "), 0) << r.out;
    return r.out.substr(0, newline);
  }

  void expect_error(const RunResult& r, const std::string& message) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, error_line(message));
  }

  Transcript read_back(std::string_view tool, const fs::path& path) {
    Result<Transcript> t = registered_tool(tool).read_transcript(path);
    EXPECT_TRUE(t) << t.error().message;
    return t ? std::move(t).value() : Transcript{};
  }

  TreeSnapshot after_;
  std::vector<std::string> added_;
};

// A regular file (or a link to nothing, or a link to a file) where a writer needs a folder:
// the exact error text of the level that fails, and no file written.
TEST_F(Faults, ThingInTheWayOfEveryFolderAWriterCreates) {
  enum class Blocker { File, LinkToNothing, LinkToFile };
  const struct {
    std::string target;
    std::string blocked;  // {Y}, {M}, {D}: today's UTC date folders
    std::string message;
    Blocker blocker = Blocker::File;
  } cases[] = {
      {"claude", ".claude", "Not a directory (os error 20)"},
      {"claude", ".claude/projects", "Not a directory (os error 20)"},
      {"claude", ".claude/projects/-w", "File exists (os error 17)"},
      {"claude", ".claude/projects/-w", "File exists (os error 17)", Blocker::LinkToNothing},
      {"claude", ".claude/projects", "File exists (os error 17)", Blocker::LinkToNothing},
      {"codex", ".codex", "Not a directory (os error 20)"},
      {"codex", ".codex/sessions", "Not a directory (os error 20)"},
      {"codex", ".codex/sessions/{Y}", "Not a directory (os error 20)"},
      {"codex", ".codex/sessions/{Y}/{M}", "Not a directory (os error 20)"},
      {"codex", ".codex/sessions/{Y}/{M}/{D}", "File exists (os error 17)"},
      {"codex", ".codex/sessions/{Y}/{M}/{D}", "File exists (os error 17)", Blocker::LinkToNothing},
      {"codex", ".codex/sessions/{Y}/{M}", "Not a directory (os error 20)", Blocker::LinkToFile},
      {"grok", ".grok", "Not a directory (os error 20)"},
      {"grok", ".grok/sessions", "Not a directory (os error 20)"},
      {"grok", ".grok/sessions/%2Fw", "Not a directory (os error 20)"},
      {"grok", ".grok/sessions", "File exists (os error 17)", Blocker::LinkToNothing},
      {"grok", ".grok", "Not a directory (os error 20)", Blocker::LinkToFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " blocked at " + c.blocked + " by kind " +
                 std::to_string(int(c.blocker)));
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path source = home / "src" / (c.target == "claude" ? "rollout-x1.jsonl" : "c1.jsonl");
    write_file(source, c.target == "claude" ? codex_session_text("/w") : claude_session_text("/w"));
    write_file(home / "plain", "not a folder");
    // The date may turn between placing the blocker and the run: then place it again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const std::string date = utc_now("%Y/%m/%d");
      const fs::path blocked =
          home / replace_all(replace_all(replace_all(c.blocked, "{Y}", date.substr(0, 4)), "{M}",
                                         date.substr(5, 2)),
                             "{D}", date.substr(8, 2));
      fs::create_directories(blocked.parent_path());
      switch (c.blocker) {
        case Blocker::File: write_file(blocked, "in the way"); break;
        case Blocker::LinkToNothing: fs::create_symlink(home / "missing", blocked); break;
        case Blocker::LinkToFile: fs::create_symlink(home / "plain", blocked); break;
      }
      const RunResult r = run_checked({source.string(), c.target});
      if (utc_now("%Y/%m/%d") != date) {
        fs::remove(blocked);
        continue;
      }
      expect_error(r, c.message);
      EXPECT_EQ(added_files(), std::vector<fs::path>{}) << "a file was written";
      // A link to nothing is never followed into a new folder.
      EXPECT_FALSE(fs::exists(fs::symlink_status(home / "missing")));
      break;
    }
  }
}

TEST_F(Faults, WorkingDirectoryTooLongForOneFolderName) {
  const std::string cwd = "/" + std::string(300, 'a');
  write_file(home / "src/rollout-x1.jsonl", codex_session_text(cwd));
  write_file(home / "src/c1.jsonl", claude_session_text(cwd));
  expect_error(run_checked({(home / "src/rollout-x1.jsonl").string(), "claude"}),
               "File name too long (os error 36)");
  EXPECT_EQ(added_files(), std::vector<fs::path>{});
  expect_error(run_checked({(home / "src/c1.jsonl").string(), "grok"}),
               "File name too long (os error 36)");
  EXPECT_EQ(added_files(), std::vector<fs::path>{});
  // Codex keeps no trace of the working directory in its paths.
  read_back("codex", expect_success(run_checked({(home / "src/c1.jsonl").string(), "codex"})));
}

TEST_F(Faults, DanglingLinks) {
  write_file(home / ".claude/projects/-w/real-0001.jsonl", claude_session_text("/w"));
  // A dangling link given as a path is no existing file: it is searched as an id.
  const fs::path gone = home / "gone.jsonl";
  fs::create_symlink(home / "nowhere.jsonl", gone);
  expect_error(run_checked({gone.string(), "codex"}),
               "no session matching '" + gone.string() + "' in any known tool");

  // A dangling link in a store is listed, found by id, and then cannot be read.
  const fs::path dead = home / ".claude/projects/-w/dead-0002.jsonl";
  fs::create_symlink(home / "nowhere.jsonl", dead);
  expect_error(run_checked({"dead-0002", "codex"}),
               dead.string() + ": No such file or directory (os error 2)");

  // A store root that is a link to nothing holds no sessions.
  fs::create_directories(home / ".codex");
  fs::create_symlink(home / "no-folder", home / ".codex/sessions");
  expect_error(run_checked({"codex", "claude"}),
               "no sessions under " + (home / ".codex/sessions").string());

  // Among the newest, the dangling link has no modification time: the readable session wins.
  const fs::path written = expect_success(run_checked({"claude", "grok"}));
  EXPECT_EQ(turns_after_notice(read_back("grok", written)), HELLO_WORLD);

  // A dangling link that is the only session of its tool is its newest one.
  fs::remove_all(home / ".grok");
  const fs::path dead_history = home / ".grok/sessions/p/g1/chat_history.jsonl";
  fs::create_directories(dead_history.parent_path());
  fs::create_symlink("../../../../nowhere.jsonl", dead_history);
  expect_error(run_checked({"grok", "claude"}),
               dead_history.string() + ": No such file or directory (os error 2)");
}

TEST_F(Faults, LinkCyclesInEveryStoreEndTheWalk) {
  const fs::path claude = home / ".claude/projects/-w/s-0001.jsonl";
  const fs::path codex =
      home / ".codex/sessions/2025/01/02/rollout-2025-01-02T03-04-05-x-0002.jsonl";
  const fs::path grok = home / ".grok/sessions/%2Fw/g-0003/chat_history.jsonl";
  write_file(claude, claude_session_text("/w"));
  write_file(codex, codex_session_text("/w"));
  write_file(grok, R"({"type":"user","content":[{"type":"text","text":"hello"}]})"
                   "\n"
                   R"({"type":"assistant","content":"world"})"
                   "\n");
  // Links to the folder itself, to the store's root and to the tool's folder above the root.
  fs::create_directory_symlink(".", home / ".claude/projects/-w/self");
  fs::create_directory_symlink("..", home / ".claude/projects/-w/up");
  fs::create_directory_symlink("../..", home / ".claude/projects/-w/above");
  fs::create_directory_symlink("../../..", home / ".codex/sessions/2025/01/02/root");
  fs::create_directory_symlink(home / ".codex", home / ".codex/sessions/2025/above");
  fs::create_directory_symlink("../..", home / ".grok/sessions/%2Fw/g-0003/root");
  fs::create_directory_symlink(home / ".grok", home / ".grok/sessions/above");

  // Each store lists its one session once, however many links lead back to it.
  EXPECT_EQ(registered_tool("claude").list_sessions(), std::vector<fs::path>{claude});
  EXPECT_EQ(registered_tool("codex").list_sessions(), std::vector<fs::path>{codex});
  EXPECT_EQ(registered_tool("grok").list_sessions(), std::vector<fs::path>{grok});
  const struct {
    std::string source, target;
  } runs[] = {{"s-0001", "codex"}, {"x-0002", "grok"},  {"g-0003", "claude"},
              {"claude", "grok"},  {"codex", "claude"}, {"grok", "codex"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.source + " -> " + run.target);
    const fs::path written = expect_success(run_checked({run.source, run.target}));
    EXPECT_EQ(turns_after_notice(read_back(run.target, written)), HELLO_WORLD);
    // Back to one session per store, so that the next run finds the original.
    fs::remove_all(run.target == "grok" ? written.parent_path() : written);
  }
}

TEST_F(Faults, ContentThatIsNotUtf8) {
  const struct {
    std::string tool;
    fs::path path;
    std::string target;
  } stores[] = {
      {"claude", ".claude/projects/-w/bad.jsonl", "codex"},
      {"codex", ".codex/sessions/2025/01/02/rollout-2025-01-02T03-04-05-bad.jsonl", "grok"},
      {"grok", ".grok/sessions/%2Fw/bad/chat_history.jsonl", "claude"},
  };
  for (const auto& s : stores) {
    SCOPED_TRACE(s.tool);
    fs::remove_all(home);
    const fs::path path = home / s.path;
    // Valid records around one byte that can never start a UTF-8 sequence.
    write_file(path, claude_session_text("/w") + "\xC0\x80\n" + codex_session_text("/w"));
    const std::string message = path.string() + ": stream did not contain valid UTF-8";
    expect_error(run_checked({s.tool, s.target}), message);         // the newest of the tool
    expect_error(run_checked({"bad", s.target}), message);          // by id
    expect_error(run_checked({path.string(), s.target}), message);  // by path
  }
  // The template search of the Codex writer passes such a rollout over without a word.
  write_file(home / ".codex/sessions/2025/01/02/rollout-2025-01-02T03-04-05-bad.jsonl",
             R"({"type":"session_meta","payload":{"base_instructions":"x"}})"
             "\n\xFF\n");
  write_file(home / "src/c1.jsonl", claude_session_text("/w"));
  const fs::path written = expect_success(run_checked({(home / "src/c1.jsonl").string(), "codex"}));
  EXPECT_EQ(turns_after_notice(read_back("codex", written)), HELLO_WORLD);
  EXPECT_EQ(read_file(written).find("base_instructions"), std::string::npos);
}

// A read that fails once the writer has begun (more turns than a batch holds come before the bad
// byte) leaves the target's store as it was: every file the writer started, the second one of a
// Grok session included, and the folders it made are taken back.
TEST_F(Faults, AReadThatFailsAfterTheWritingBeganLeavesNoTrace) {
  std::string turns;
  for (int i = 0; i < 3000; ++i) turns += claude_session_text("/w");
  const fs::path source = home / "src/late-bad.jsonl";
  write_file(source, turns + "\xC0\x80\n");
  for (const std::string target : {"codex", "grok"}) {
    SCOPED_TRACE(target);
    expect_error(run_checked({source.string(), target}),
                 source.string() + ": stream did not contain valid UTF-8");
    EXPECT_EQ(added_, std::vector<std::string>{});
  }
}

TEST_F(Faults, NamesThatAreNotUtf8) {
  // A Claude Code session in a folder and under a name that are not UTF-8: listed, matched by
  // an id holding U+FFFD (ids are matched against the path as text), and its id shown that way.
  const fs::path claude = home / ".claude/projects/-w\xFE/\xFFsess.jsonl";
  write_file(claude, claude_session_text("/w"));
  const fs::path written = expect_success(run_checked({FFFD + "sess", "grok"}));
  const Transcript t = read_back("grok", written);
  ASSERT_FALSE(t.messages.empty());
  EXPECT_NE(t.messages[0].text.find("from claude session " + FFFD + "sess."), std::string::npos)
      << t.messages[0].text;
  EXPECT_NE(
      read_file(written.parent_path() / "summary.json").find("claude session " + FFFD + "sess by"),
      std::string::npos);
  EXPECT_EQ(turns_after_notice(t), HELLO_WORLD);

  // A Grok session whose folders are not UTF-8 and that has no summary: its id and the working
  // directory decoded from its project folder carry U+FFFD.
  const fs::path grok = home /
                        ".grok/sessions/%2Fw\xFE/g\xFF"
                        "1/chat_history.jsonl";
  write_file(grok, R"({"type":"user","content":[{"type":"text","text":"hello"}]})"
                   "\n");
  const RunResult r = run_checked({"g" + FFFD + "1", "claude"});
  const fs::path to_claude = expect_success(r);
  EXPECT_EQ(to_claude.parent_path(), home / ".claude/projects/-w-");
  EXPECT_EQ(r.out, to_claude.string() + "\nresume with:  cd '/w" + FFFD + "' && claude --resume " +
                       to_claude.stem().string() + "\n");
  const Transcript back = read_back("claude", to_claude);
  EXPECT_EQ(back.cwd, "/w" + FFFD);
  ASSERT_FALSE(back.messages.empty());
  EXPECT_NE(back.messages[0].text.find("from grok session g" + FFFD + "1."), std::string::npos);

  // Messages show such paths with U+FFFD.
  fs::remove_all(home / ".grok");
  write_file(home /
                 ".claude/projects/-w\xFE/\xFF"
                 "bad.jsonl",
             "\xFF\n");
  expect_error(run_checked({"bad.jsonl", "codex"}),
               home.string() + "/.claude/projects/-w" + FFFD + "/" + FFFD +
                   "bad.jsonl: stream did not contain valid UTF-8");
  const fs::path plain = home / "n\xFFx.jsonl";
  write_file(plain, "1\n");
  expect_error(run_checked({plain.string(), "codex"}),
               home.string() + "/n" + FFFD + "x.jsonl: not a transcript of any known tool");
}

// Nested arrays and objects of `levels` levels around `inner`, as one JSON text.
std::string nested(std::size_t levels, const std::string& inner, bool objects) {
  std::string text;
  text.reserve(levels * 6 + inner.size());
  for (std::size_t i = 0; i < levels; ++i) text += objects ? "{\"a\":" : "[";
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += objects ? "}" : "]";
  return text;
}

std::string claude_user_line(const std::string& text, const std::string& extra = "") {
  return R"({"type":"user","sessionId":"n","cwd":"/w",)" + extra +
         R"("message":{"role":"user","content":)" + json::compact_json(json::Value(text)) + "}}\n";
}

TEST_F(Faults, DeepNestingDropsTheLineOnly) {
  // The record itself is level 1, its "x" member adds the rest: 127 levels in all parse, 128
  // and more do not, however deep, and neither does an opening without end.
  const std::string text =
      nested(100000, "0", false) + "\n" +
      claude_user_line("kept at 127", "\"x\":" + nested(126, "0", false) + ",") +
      claude_user_line("dropped at 128", "\"x\":" + nested(127, "0", false) + ",") +
      claude_user_line("dropped at 128 objects", "\"x\":" + nested(127, "0", true) + ",") +
      claude_user_line("dropped at 100000", "\"x\":" + nested(100000, "0", false) + ",") +
      claude_user_line("dropped at 100000 objects", "\"x\":" + nested(100000, "0", true) + ",") +
      std::string(100000, '[') + "\n" + std::string(100000, '{') + "\n" +
      claude_user_line(nested(100000, "", false)) +  // deep brackets inside a string are text
      R"({"type":"assistant","sessionId":"n","message":{"role":"assistant","content":[{"type":"text","text":"end"}]}})"
      "\n";
  write_file(home / "deep.jsonl", text);
  for (const std::string target : {"codex", "grok"}) {
    const fs::path written = expect_success(run_checked({"deep.jsonl", target}));
    const std::vector<Turn> expected = {{Role::User, "kept at 127"},
                                        {Role::User, nested(100000, "", false)},
                                        {Role::Assistant, "end"}};
    EXPECT_EQ(turns_after_notice(read_back(target, written)), expected);
  }
}

TEST_F(Faults, OneVeryLargeLine) {
  if (sanitized_build()) {
    GTEST_SKIP() << "too big for a sanitized build";
  }
  // 256 MB of text in one user turn, written with the escapes the writers use themselves, so the
  // written line must hold the very same bytes.
  constexpr std::size_t SIZE = std::size_t{256} << 20;
  const std::string piece = "abcdefghij\\n\\\"\xC3\xA9xyz\\t";
  std::string escaped;
  escaped.reserve(SIZE + piece.size());
  while (escaped.size() < SIZE) escaped += piece;
  const fs::path source = home / "big.jsonl";
  {
    std::ofstream out(source, std::ios::binary);
    out << R"({"type":"user","sessionId":"big","cwd":"/w","message":{"role":"user","content":")"
        << escaped << "\"}}\n";
  }
  const fs::path written = expect_success(run_checked({source.string(), "grok"}));
  const std::string history = read_file(written);
  // The notice, then the one turn.
  const std::size_t second = history.find('\n') + 1;
  ASSERT_GT(second, 0u);
  const std::string prefix = R"({"content":[{"text":")";
  const std::string suffix = R"(","type":"text"}],"type":"user"})"
                             "\n";
  ASSERT_EQ(history.size() - second, prefix.size() + escaped.size() + suffix.size());
  EXPECT_EQ(history.compare(second, prefix.size(), prefix), 0);
  EXPECT_EQ(history.compare(second + prefix.size(), escaped.size(), escaped), 0);
  EXPECT_EQ(history.compare(second + prefix.size() + escaped.size(), suffix.size(), suffix), 0);
}

// A session line of eight million tiny values (16 MB) in a member no reader reads. The quick
// parse folds the array and holds nothing for its values, where a node each would take 96 MB
// and the full parse 220 MB: under an address space of 160 MB the conversion goes through (the
// heap's room grown ahead takes 64 MB of address space whatever the line; with a node per value
// the run needs about 200 MB). Under 48 MB the line itself cannot be held: the run ends with the
// file's error, whether the file is recognised by its first lines or read as a known tool's, and
// writes nothing.
TEST_F(Faults, ALineOfMillionsOfTinyValuesInLittleMemory) {
  if (sanitized_build()) {
    GTEST_SKIP() << "the sanitizers reserve far more address space than any limit here";
  }
  std::string samples;
  samples.reserve(16u << 20);
  for (int i = 0; i < 8000000; ++i) {
    samples.push_back(static_cast<char>('0' + i % 10));
    samples.push_back(',');
  }
  samples += "0";
  const fs::path source = home / ".claude/projects/-w/tiny-0001.jsonl";
  write_file(source, claude_session_text("/w") +
                         claude_user_line("after the samples", "\"samples\":[" + samples + "],") +
                         claude_user_line("last"));
  const std::vector<Turn> expected = {
      HELLO_WORLD[0], HELLO_WORLD[1], {Role::User, "after the samples"}, {Role::User, "last"}};

  const RunResult r =
      run_driftbox_within(std::size_t{160} << 20, {source.string(), "codex"}, home.string());
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(turns_after_notice(read_back("codex", expect_success(r))), expected);

  const TreeSnapshot before = snapshot_tree(home);
  for (const std::string& argument : {source.string(), std::string("tiny-0001")}) {
    SCOPED_TRACE(argument);
    const RunResult low =
        run_driftbox_within(std::size_t{48} << 20, {argument, "grok"}, home.string());
    EXPECT_EQ(low.signal, 0) << low.err;
    expect_error(low, source.string() + ": Cannot allocate memory (os error 12)");
  }
  const TreeSnapshot after = snapshot_tree(home);
  EXPECT_EQ(changed_entries(before, after), "");
  EXPECT_EQ(added_entries(before, after), std::vector<std::string>{});
}

TEST_F(Faults, EmptyAndNulFiles) {
  write_file(home / "empty.jsonl", "");
  write_file(home / "nul.jsonl", std::string(4096, '\0'));
  write_file(home / "nul-lines.jsonl", std::string(10, '\0') + "\n" + std::string(10, '\0') + "\n");
  for (const std::string name : {"empty.jsonl", "nul.jsonl", "nul-lines.jsonl"}) {
    expect_error(run_checked({name, "codex"}), name + ": not a transcript of any known tool");
  }
  // A record with a NUL after it on the same line does not parse; the next one does.
  std::string lost = claude_user_line("lost");
  lost.insert(lost.size() - 1, 1, '\0');
  write_file(home / "nul-tail.jsonl", lost + claude_session_text("/w"));
  EXPECT_EQ(turns_after_notice(
                read_back("codex", expect_success(run_checked({"nul-tail.jsonl", "codex"})))),
            HELLO_WORLD);
  // Listed in a store, an empty or NUL-filled session reads as a conversation without turns.
  for (const std::string& content : {std::string(), std::string(4096, '\0')}) {
    fs::remove_all(home / ".claude");
    write_file(home / ".claude/projects/-w/only.jsonl", content);
    const Transcript t = read_back("grok", expect_success(run_checked({"claude", "grok"})));
    EXPECT_EQ(t.messages.size(), 1u);  // the notice alone
    EXPECT_EQ(t.cwd, ".");
  }
}

TEST_F(Faults, LineEndsDoNotChangeTheResult) {
  const std::string lf = claude_session_text("/w") + claude_user_line("third");
  const std::vector<std::string> lines = split_lines(lf);
  std::string crlf, mixed;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    crlf += lines[i] + "\r\n";
    mixed += lines[i] + (i % 2 == 0 ? "\r\n" : "\n");
  }
  crlf.pop_back();  // the last line without its line feed
  const struct {
    std::string name, content;
  } files[] = {{"lf.jsonl", lf}, {"crlf.jsonl", crlf}, {"mixed.jsonl", mixed}};
  std::vector<Turn> expected = HELLO_WORLD;
  expected.push_back({Role::User, "third"});
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    write_file(home / f.name, f.content);
    for (const std::string target : {"codex", "grok"}) {
      const Transcript t = read_back(target, expect_success(run_checked({f.name, target})));
      EXPECT_EQ(turns_after_notice(t), expected);
      if (target == "codex") {
        EXPECT_EQ(t.cwd, "/w");
      }
    }
  }
}

// The project folder names of hostile working directories, and the real path of every file a
// run writes: inside the target's store, always.
TEST_F(Faults, HostileWorkingDirectoriesStayInsideTheStore) {
  const fs::path marker = "/tmp/driftbox-pwned";
  fs::remove(marker);
  const struct {
    std::string cwd, claude_folder, grok_folder;  // "" for the store's root itself
  } cases[] = {
      {"../../x", "------x", "..%2F..%2Fx"},
      {"..", "--", "%2E%2E"},
      {".", "-", "%2E"},
      {"/", "-", "%2F"},
      {"", "", ""},
      {"/../../../../etc", "-------------etc", "%2F..%2F..%2F..%2F..%2Fetc"},
      {"a/../../../../b", "a-------------b", "a%2F..%2F..%2F..%2F..%2Fb"},
      {"line\nbreak", "line-break", "line%0Abreak"},
      {"it's \"quoted\"", "it-s--quoted-", "it%27s%20%22quoted%22"},
      {"$(touch /tmp/driftbox-pwned)", "--touch--tmp-driftbox-pwned-",
       "%24%28touch%20%2Ftmp%2Fdriftbox-pwned%29"},
      {"`touch /tmp/driftbox-pwned`", "-touch--tmp-driftbox-pwned-",
       "%60touch%20%2Ftmp%2Fdriftbox-pwned%60"},
      {"; touch /tmp/driftbox-pwned && touch /tmp/driftbox-pwned | x",
       "--touch--tmp-driftbox-pwned----touch--tmp-driftbox-pwned---x",
       "%3B%20touch%20%2Ftmp%2Fdriftbox-pwned%20%26%26%20touch%20%2Ftmp%2Fdriftbox-pwned%20%7C%20x"},
      {"%2E%2E", "-2E-2E", "%252E%252E"},
      {"-L", "-L", "-L"},
      {"~", "-", "~"},
      {"/w\xC3\xA9", "-w-", "%2Fw%C3%A9"},
      {std::string("nul\0byte", 8), "nul-byte", "nul%00byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("cwd [" + c.cwd + "]");
    fs::remove_all(home);
    fs::create_directories(home);
    write_file(home / "src/c1.jsonl", claude_session_text(c.cwd));
    write_file(home / "src/rollout-x1.jsonl", codex_session_text(c.cwd));
    for (const std::string target : {"claude", "codex", "grok"}) {
      SCOPED_TRACE(target);
      const fs::path source = home / (target == "claude" ? "src/rollout-x1.jsonl" : "src/c1.jsonl");
      const std::string today = utc_now("%Y/%m/%d");
      const fs::path written = expect_success(run_checked({source.string(), target}));
      const fs::path store = registered_tool(target).sessions_root();
      const std::string store_real = fs::canonical(store).string() + "/";
      const std::vector<fs::path> files = added_files();
      EXPECT_EQ(files.size(), target == "grok" ? 3u : 1u);
      for (const fs::path& file : files) {
        EXPECT_EQ(fs::canonical(file).string().rfind(store_real, 0), 0u) << file;
      }
      EXPECT_TRUE(fs::is_regular_file(written));
      // The folder that holds the session (Grok: the session's folder) is named exactly.
      if (target == "claude") {
        EXPECT_EQ(written.parent_path(), c.claude_folder.empty() ? store : store / c.claude_folder);
      } else if (target == "grok") {
        EXPECT_EQ(written.parent_path().parent_path(),
                  c.grok_folder.empty() ? store : store / c.grok_folder);
      } else if (utc_now("%Y/%m/%d") == today) {
        EXPECT_EQ(written.parent_path(), store / today);
      }
      EXPECT_EQ(read_back(target, written).cwd, c.cwd);
      EXPECT_FALSE(fs::exists(marker));
    }
  }
}

}  // namespace
}  // namespace driftbox::testing
