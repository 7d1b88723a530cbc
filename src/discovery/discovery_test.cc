// The store walk and the home directory.
#include "discovery/session_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "discovery/home.h"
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

TEST_F(Discovery, ListingKeepsJsonlFilesAtAnyDepth) {
  const fs::path root = home / ".claude/projects";
  for (const char* name : {"p/a.jsonl", "p/notes.txt", "p/.jsonl", "p/a.b.jsonl",
                           "p/deep/er/c.jsonl", "p/UP.JSONL", ".hidden/h.jsonl"}) {
    write_file(root / name, "{}\n");
  }
  fs::create_symlink(root / "gone", root / "p/x.jsonl");
  EXPECT_EQ(names(ClaudeTool().list_sessions(), root),
            (std::vector<std::string>{".hidden/h.jsonl", "p/a.b.jsonl", "p/a.jsonl",
                                      "p/deep/er/c.jsonl", "p/x.jsonl"}));
  EXPECT_EQ(ClaudeTool().list_sessions().front().string().rfind(root.string(), 0), 0u);
}

TEST_F(Discovery, GrokListingFiltersNamesAndCodexNeedsNoFolder) {
  const fs::path root = home / ".grok/sessions";
  for (const char* name :
       {"p/s/chat_history.jsonl", "p/s/updates.jsonl", "p/s/summary.json",
        "p/t/chat_history_backup.jsonl", "p/u/history.jsonl", "p/v/chat_history.JSONL"}) {
    write_file(root / name, "{}\n");
  }
  EXPECT_EQ(names(GrokTool().list_sessions(), root),
            (std::vector<std::string>{"p/s/chat_history.jsonl", "p/t/chat_history_backup.jsonl"}));
  EXPECT_TRUE(CodexTool().list_sessions().empty());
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
