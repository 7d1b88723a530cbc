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

// Paths relative to root, sorted because the walk keeps the system's listing order, which varies.
// Expected lists must therefore be sorted too.
std::vector<std::string> names(const std::vector<fs::path>& paths, const fs::path& root) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(p.lexically_relative(root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// The names probe the extension rule: ".jsonl" has only its leading dot and so no extension,
// "a.b.jsonl" counts from its last dot, and "UP.JSONL" fails because case matters.
TEST_F(Discovery, ListingKeepsJsonlFilesAtAnyDepth) {
  const fs::path root = home / ".claude/projects";
  for (const char* name : {"p/a.jsonl", "p/notes.txt", "p/.jsonl", "p/a.b.jsonl",
                           "p/deep/er/c.jsonl", "p/UP.JSONL", ".hidden/h.jsonl"}) {
    write_file(root / name, "{}\n");
  }
  // The link's target is never created. A dangling link is still a non-directory entry, so
  // p/x.jsonl is expected in the list.
  fs::create_symlink(root / "gone", root / "p/x.jsonl");
  EXPECT_EQ(names(ClaudeTool().list_sessions(), root),
            (std::vector<std::string>{".hidden/h.jsonl", "p/a.b.jsonl", "p/a.jsonl",
                                      "p/deep/er/c.jsonl", "p/x.jsonl"}));
  // names() strips the root, so this checks separately that listed paths begin with it; rfind from
  // position 0 can match only at the start.
  EXPECT_EQ(ClaudeTool().list_sessions().front().string().rfind(root.string(), 0), 0u);
}

// Claude Code keeps a session's subagent transcripts in <project>/<session>/subagents/: the
// files right inside a folder of that name, two folders or more below the store, are no
// sessions; anything else named "subagents" (a project, a folder nearer the store, a folder
// below one) is walked and listed as usual, and the other tools list every such file.
TEST_F(Discovery, ClaudeListingLeavesOutSubagentTranscripts) {
  // Paths are relative to the store, and listed is the expected outcome. "Subagents" with a
  // capital is an ordinary folder, since the name is matched exactly.
  const struct {
    std::string path;
    bool listed;
  } cases[] = {
      {"-w/s1.jsonl", true},
      {"-w/s1/subagents/agent-a1.jsonl", false},
      {"-w/s1/subagents/agent-a1.meta.json", false},
      {"-w/s1/subagents/deeper/d.jsonl", true},
      {"-w/s1/tool-results/t.jsonl", true},
      {"-w/s1/Subagents/c.jsonl", true},
      {"-w/s1/x/subagents/agent-b.jsonl", false},
      {"-w/s1/subagents/x/subagents/agent-c.jsonl", false},
      {"subagents/top.jsonl", true},
      {"subagents/s2/subagents/agent-d.jsonl", false},
      {"-w/subagents/p.jsonl", true},
      {"-w/subagents.jsonl", true},
  };
  const fs::path root = home / ".claude/projects";
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    write_file(root / c.path, "{}\n");
    if (c.listed && c.path.ends_with(".jsonl")) expected.push_back(c.path);
  }
  // A link named subagents is judged by its name, as its files' paths show it.
  write_file(home / "elsewhere/agent-e.jsonl", "{}\n");
  fs::create_directories(root / "-w/s2");
  // One target is linked twice, so only the link's name and depth differ: its file is left out
  // below "subagents" and listed below "linked". The walk may enter the target both times because
  // it refuses only folders still open above the current one.
  fs::create_directory_symlink(home / "elsewhere", root / "-w/s2/subagents");
  fs::create_directory_symlink(home / "elsewhere", root / "-w/linked");
  expected.push_back("-w/linked/agent-e.jsonl");
  // Expected paths were gathered in table order, with the linked one last, so they need the same
  // sort that names() applies.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(ClaudeTool().list_sessions(), root), expected);

  for (const char* store : {".codex/sessions", ".grok/sessions"}) {
    SCOPED_TRACE(store);
    // The file name holds both "rollout-" and "chat_history", so one path suits the names used in
    // either store.
    const fs::path other = home / store / "p/s/subagents/rollout-chat_history.jsonl";
    write_file(other, "{}\n");
    const std::vector<fs::path> listed = std::string_view(store) == ".codex/sessions"
                                             ? CodexTool().list_sessions()
                                             : GrokTool().list_sessions();
    EXPECT_EQ(listed, std::vector<fs::path>{other});
  }
}

TEST_F(Discovery, GrokListingFiltersNamesAndCodexNeedsNoFolder) {
  const fs::path root = home / ".grok/sessions";
  for (const char* name :
       {"p/s/chat_history.jsonl", "p/s/updates.jsonl", "p/s/summary.json",
        "p/t/chat_history_backup.jsonl", "p/u/history.jsonl", "p/v/chat_history.JSONL"}) {
    write_file(root / name, "{}\n");
  }
  // The filter is a substring test, so chat_history_backup.jsonl passes while history.jsonl, which
  // lacks the "chat_" part, does not. The upper-case extension rules out the last file.
  EXPECT_EQ(names(GrokTool().list_sessions(), root),
            (std::vector<std::string>{"p/s/chat_history.jsonl", "p/t/chat_history_backup.jsonl"}));
  // No Codex store was created in this home; a folder that cannot be opened yields an empty list
  // rather than an error.
  EXPECT_TRUE(CodexTool().list_sessions().empty());
}

TEST_F(Discovery, WalkFollowsFolderLinksButNotCycles) {
  const fs::path root = home / ".codex/sessions";
  write_file(root / "2025/01/01/rollout-a.jsonl", "{}\n");
  write_file(home / "elsewhere/rollout-b.jsonl", "{}\n");
  // Files reached through a link are listed under the link's path, here linked/rollout-b.jsonl,
  // not under the target's.
  fs::create_directory_symlink(home / "elsewhere", root / "linked");
  // This link leads back to the root, which is still open when the walk meets it, so it is
  // skipped. Otherwise rollout-a.jsonl would turn up again below 2025/loop.
  fs::create_directory_symlink(root, root / "2025/loop");
  EXPECT_EQ(names(CodexTool().list_sessions(), root),
            (std::vector<std::string>{"2025/01/01/rollout-a.jsonl", "linked/rollout-b.jsonl"}));
}

TEST_F(Discovery, HomeFallsBackToUserProfileAndEmptyCounts) {
  // An empty HOME is set and valid UTF-8, so it wins over USERPROFILE and the store path comes out
  // relative.
  setenv("HOME", "", 1);
  EXPECT_EQ(ClaudeTool().sessions_root(), ".claude/projects");
  unsetenv("HOME");
  setenv("USERPROFILE", "/profile", 1);
  EXPECT_EQ(GrokTool().sessions_root(), "/profile/.grok/sessions");
  // The byte FF never occurs in UTF-8, so HOME is passed over and the USERPROFILE set above, still
  // in force, is used.
  setenv("HOME", "/h\xFF", 1);
  EXPECT_EQ(home_dir(), "/profile");
}

TEST(DiscoveryDeath, NoHomeStopsWith101) {
  // The statement runs in a child process, so unsetting the variables does not reach other tests.
  // The text is matched against the child's standard error; NotPresent is the reason given for an
  // absent USERPROFILE.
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
