// The three ways the first argument becomes a source session.
#include "resolution/resolution.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"
#include "tools/claude/claude_tool.h"
#include "tools/codex/codex_tool.h"
#include "tools/registry.h"

namespace driftbox {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

using Resolution = TempHome;

void set_mtime(const fs::path& path, long seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(Resolution, NoSessionsNamesTheStore) {
  EXPECT_EQ(newest_session(CodexTool()).error().message,
            "no sessions under " + (home / ".codex/sessions").string());
}

TEST_F(Resolution, NewestSessionByModificationTime) {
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

TEST_F(Resolution, FindSessionById) {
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
    const std::string got = match ? std::to_string(match->tool_index) + " " +
                                        match->path.lexically_relative(home).string()
                                  : "error: " + match.error().message;
    EXPECT_EQ(got, c.result);
  }
}

TEST_F(Resolution, DetectToolLooksAtTheFirstFiveParsedValues) {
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
      EXPECT_EQ(index.error().message,
                (home / "f.jsonl").string() + ": not a transcript of any known tool");
    } else {
      ASSERT_TRUE(index);
      EXPECT_EQ(tools[*index]->name(), c.result);
    }
  }
}

}  // namespace
}  // namespace driftbox
