// Shared test fixtures: a throwaway HOME, small file helpers, and running the built binary.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/registry.h"

namespace driftbox::testing {

/// A fresh folder used as HOME for one test (USERPROFILE unset); removed afterwards.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path home;

 private:
  std::string saved_home_;
  bool had_home_ = false;
  std::string saved_profile_;
  bool had_profile_ = false;
};

/// Writes content to path, creating the parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);
/// The whole file, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
/// The lines of text (split at "\n", no trailing empty line).
std::vector<std::string> split_lines(const std::string& text);

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal number when a signal ended the run
  int signal = 0;   // the signal that ended the run, 0 when it exited
  std::string out;
  std::string err;
};

/// A driftbox started by start_driftbox and not yet waited for.
struct RunningDriftbox {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};

/// Starts the built driftbox like run_driftbox does, without waiting for it.
RunningDriftbox start_driftbox(const std::vector<std::string>& args, const std::string& home,
                               const std::filesystem::path& cwd = {});
/// Waits for a started driftbox and collects its status and output.
RunResult finish_driftbox(RunningDriftbox& running);

/// Runs the built driftbox with args, in working folder cwd (when not empty), with HOME set to
/// home (unset when home is "<unset>"), USERPROFILE unset.
RunResult run_driftbox(const std::vector<std::string>& args, const std::string& home,
                       const std::filesystem::path& cwd = {});

/// Every entry below a folder, by its path relative to it (bytes as they are): "dir",
/// "link:{target}" for a symbolic link (never followed), "file:{content}" for a small regular
/// file, "file:{size}:{hash}" for a big one, "other" for anything else.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot_tree(const std::filesystem::path& root);
/// The entries of before that after lacks or holds differently, one line each; "" when every
/// entry of before is kept as it was.
std::string changed_entries(const TreeSnapshot& before, const TreeSnapshot& after);
/// The paths (relative, as in the snapshot) that after holds and before lacks.
std::vector<std::string> added_entries(const TreeSnapshot& before, const TreeSnapshot& after);

/// A Claude Code session in cwd: a user turn "hello", then an assistant turn "world".
std::string claude_session_text(std::string_view cwd);
/// A Codex rollout of the same conversation in cwd.
std::string codex_session_text(std::string_view cwd);
/// The registered tool with that name (aborts the test binary when there is none).
const Tool& registered_tool(std::string_view name);

/// The source folder (for examples/).
std::filesystem::path source_dir();

}  // namespace driftbox::testing
