// Shared test fixtures: a throwaway HOME, small file helpers, and running the built binary.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs the built driftbox with args, in working folder cwd (when not empty), with HOME set to
/// home (unset when home is "<unset>"), USERPROFILE unset.
RunResult run_driftbox(const std::vector<std::string>& args, const std::string& home,
                       const std::filesystem::path& cwd = {});

/// The source folder (for examples/).
std::filesystem::path source_dir();

}  // namespace driftbox::testing
