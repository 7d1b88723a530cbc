// Home directory, store walk, JSON-lines loading and the three resolutions.
#include "discovery/discovery.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "conventions/json.h"
#include "test_support.h"
#include "tools/claude/claude_tool.h"
#include "tools/codex/codex_tool.h"
#include "tools/grok/grok_tool.h"

namespace driftbox {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

using Discovery = TempHome;

std::vector<std::string> names(const std::vector<fs::path>& paths, const fs::path& root) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(p.lexically_relative(root).string());
  std::sort(out.begin(), out.end());
  return out;
}

void set_mtime(const fs::path& path, long seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(Discovery, ListingKeepsJsonlFilesAtAnyDepth) {
  const fs::path root = home / ".claude/projects";
  for (const char* name : {"p/a.jsonl", "p/notes.txt", "p/.jsonl", "p/a.b.jsonl", "p/deep/er/c.jsonl",
                           "p/UP.JSONL", ".hidden/h.jsonl"}) {
    write_file(root / name, "{}\n");
  }
  fs::create_symlink(root / "gone", root / "p/x.jsonl");
  EXPECT_EQ(names(ClaudeTool().list_sessions(), root),
            (std::vector<std::string>{".hidden/h.jsonl", "p/a.b.jsonl", "p/a.jsonl", "p/deep/er/c.jsonl",
                                      "p/x.jsonl"}));
  EXPECT_EQ(ClaudeTool().list_sessions().front().string().rfind(root.string(), 0), 0u);
}

TEST_F(Discovery, GrokListingFiltersNamesAndCodexNeedsNoFolder) {
  const fs::path root = home / ".grok/sessions";
  for (const char* name : {"p/s/chat_history.jsonl", "p/s/updates.jsonl", "p/s/summary.json",
                           "p/t/chat_history_backup.jsonl", "p/u/history.jsonl", "p/v/chat_history.JSONL"}) {
    write_file(root / name, "{}\n");
  }
  EXPECT_EQ(names(GrokTool().list_sessions(), root),
            (std::vector<std::string>{"p/s/chat_history.jsonl", "p/t/chat_history_backup.jsonl"}));
  EXPECT_TRUE(CodexTool().list_sessions().empty());
  EXPECT_EQ(newest_session(CodexTool()).error().message, "no sessions under " + (home / ".codex/sessions").string());
}

TEST_F(Discovery, WalkFollowsFolderLinksButNotCycles) {
  const fs::path root = home / ".codex/sessions";
  write_file(root / "2025/01/01/rollout-a.jsonl", "{}\n");
  write_file(home / "elsewhere/rollout-b.jsonl", "{}\n");
  fs::create_directory_symlink(home / "elsewhere", root / "linked");
  fs::create_directory_symlink(root, root / "2025/loop");
  EXPECT_EQ(names(CodexTool().list_sessions(), root),
            (std::vector<std::string>{"2025/01/01/rollout-a.jsonl", "linked/rollout-b.jsonl"}));
}

TEST_F(Discovery, NewestSessionByModificationTime) {
  const fs::path root = home / ".claude/projects/p";
  write_file(root / "old.jsonl", "{}\n");
  write_file(root / "new.jsonl", "{}\n");
  set_mtime(root / "old.jsonl", 1000, 5);
  set_mtime(root / "new.jsonl", 1000, 6);
  EXPECT_EQ(newest_session(ClaudeTool())->filename(), "new.jsonl");
  // Equal times: the file met later in the walk wins.
  set_mtime(root / "old.jsonl", 1000, 6);
  const std::vector<fs::path> listed = ClaudeTool().list_sessions();
  EXPECT_EQ(*newest_session(ClaudeTool()), listed.back());
  // A dangling link has no time and never beats a real file.
  fs::create_symlink(root / "gone", root / "zz.jsonl");
  EXPECT_NE(newest_session(ClaudeTool())->filename(), "zz.jsonl");
}

TEST_F(Discovery, FindSessionById) {
  write_file(home / ".claude/projects/-zzq/3f0c.jsonl", "{}\n");
  write_file(home / ".codex/sessions/2025/01/02/rollout-2025-01-02T00-00-00-77aa.jsonl", "{}\n");
  write_file(home / ".grok/sessions/%2Fzzq/g1d/chat_history.jsonl", "{}\n");
  const auto tools = all_tools();
  const struct {
    std::string id;
    std::string result;
  } cases[] = {
      {"3f0c", "0 .claude/projects/-zzq/3f0c.jsonl"},
      {"77aa", "1 .codex/sessions/2025/01/02/rollout-2025-01-02T00-00-00-77aa.jsonl"},
      {"g1d", "2 .grok/sessions/%2Fzzq/g1d/chat_history.jsonl"},
      {"nope", "error: no session matching 'nope' in any known tool"},
      {"zzq/", "error: ambiguous id 'zzq/': 2 matches \xE2\x80\x94 pass a full path"},
      {"", "error: ambiguous id '': 3 matches \xE2\x80\x94 pass a full path"},
      {"3F0C", "error: no session matching '3F0C' in any known tool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Result<SessionMatch> match = find_session_by_id(tools, c.id);
    const std::string got = match ? std::to_string(match->tool_index) + " " + match->path.lexically_relative(home).string()
                                  : "error: " + match.error().message;
    EXPECT_EQ(got, c.result);
  }
}

TEST_F(Discovery, ReadJsonLinesSplitsAndDropsWhatDoesNotParse) {
  write_file(home / "a.jsonl", "{\"a\":1}\r\n\n  \nnot json\n\xEF\xBB\xBF{\"b\":2}\n[1,\r2]\n{\"c\":3}\r");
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
  for (const std::string bytes : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"}) {
    write_file(home / "inside.jsonl", "{\"a\":1}\n{\"t\":\"" + bytes + "\"}\n{\"b\":2}\n");
    EXPECT_EQ(read_json_lines(home / "inside.jsonl").error().message,
              (home / "inside.jsonl").string() + ": stream did not contain valid UTF-8");
  }
  EXPECT_EQ(read_json_lines(home / "none.jsonl").error().message,
            (home / "none.jsonl").string() + ": No such file or directory (os error 2)");
}

TEST_F(Discovery, DetectToolLooksAtTheFirstFiveParsedValues) {
  const auto tools = all_tools();
  const struct {
    std::string content;
    std::string result;
  } cases[] = {
      {"{\"sessionId\":null}\n", "claude"},
      {"{\"payload\":null}\n", "codex"},
      {"{\"type\":\"tool_result\"}\n", "grok"},
      {"{\"type\":\"user\",\"sessionId\":\"x\"}\n", "claude"},
      {"{\"payload\":1,\"sessionId\":1}\n", "claude"},
      {"{\"type\":\"User\"}\n{\"type\":\"tool\"}\n[\"sessionId\"]\n\"payload\"\n", "none"},
      {"1\n2\n3\n4\n5\n6\n{\"sessionId\":\"s\"}\n", "none"},
      {"1\n\nbad\n2\n3\n4\n{\"sessionId\":\"s\"}\n", "claude"},
      {"\xEF\xBB\xBF{\"sessionId\":\"s\"}\n", "none"},
      {"\n\n", "none"},
      {"", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    write_file(home / "f.jsonl", c.content);
    Result<std::size_t> index = detect_tool(tools, home / "f.jsonl");
    if (c.result == "none") {
      EXPECT_EQ(index.error().message, (home / "f.jsonl").string() + ": not a transcript of any known tool");
    } else {
      ASSERT_TRUE(index);
      EXPECT_EQ(tools[*index]->name(), c.result);
    }
  }
}

TEST_F(Discovery, HomeFallsBackToUserProfileAndEmptyCounts) {
  setenv("HOME", "", 1);
  EXPECT_EQ(ClaudeTool().sessions_root(), ".claude/projects");
  unsetenv("HOME");
  setenv("USERPROFILE", "/profile", 1);
  EXPECT_EQ(GrokTool().sessions_root(), "/profile/.grok/sessions");
  setenv("HOME", "/h\xFF", 1);
  EXPECT_EQ(home_dir(), "/profile");
}

TEST(DiscoveryDeath, NoHomeStopsWith101) {
  EXPECT_EXIT(
      {
        unsetenv("HOME");
        unsetenv("USERPROFILE");
        home_dir();
      },
      ::testing::ExitedWithCode(101), "neither HOME nor USERPROFILE set: NotPresent");
}

}  // namespace
}  // namespace driftbox

namespace driftbox {
namespace {

using BigFiles = testing::TempHome;

// Files are read in chunks: lines, characters and line ends that straddle a
// chunk's end must come out as if the file were read whole.
TEST_F(BigFiles, LinesAcrossChunksReadAsAWhole) {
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

}  // namespace
}  // namespace driftbox
