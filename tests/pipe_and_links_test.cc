// What the program keeps as Unix tools do: a closed pipe on its output ends it by SIGPIPE once the
// session is complete, and the folders a user linked elsewhere are written through, not replaced.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "transcript/tool.h"

namespace driftbox::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_below(const fs::path& root) {
  std::vector<fs::path> files;
  if (!fs::exists(root)) return files;
  for (const fs::directory_entry& e :
       fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink)) {
    if (!e.is_directory()) files.push_back(e.path());
  }
  return files;
}

struct Ended {
  int status = -1;  // the exit status, -1 when a signal ended it
  int signal = 0;
  std::string err;
};

// Runs driftbox with its standard output a pipe nobody reads any more, SIGPIPE as given.
Ended run_into_closed_pipe(const std::vector<std::string>& args, const fs::path& home,
                           bool ignore_sigpipe) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  close(out[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(err[0]);
    setenv("HOME", home.c_str(), 1);
    unsetenv("USERPROFILE");
    std::vector<std::string> argv_text = {DRIFTBOX_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Ended ended;
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) {
    ended.err.append(buffer, static_cast<std::size_t>(n));
  }
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    ended.signal = WTERMSIG(status);
  } else {
    ended.status = WEXITSTATUS(status);
  }
  return ended;
}

using PipeAndLinks = TempHome;

TEST_F(PipeAndLinks, AClosedPipeEndsTheRunOnceTheSessionIsComplete) {
  write_file(home / "src/c1.jsonl", claude_session_text("/w"));
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as a shell leaves it");
    fs::remove_all(home / ".codex");
    const Ended ended =
        run_into_closed_pipe({(home / "src/c1.jsonl").string(), "codex"}, home, ignored);
    const std::vector<fs::path> written = files_below(home / ".codex");
    // The session is there whole, and nothing else: no temporary file.
    ASSERT_EQ(written.size(), 1u);
    const Result<Transcript> back = registered_tool("codex").read_transcript(written[0]);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->messages.size(), 3u);
    if (!ignored) {
      EXPECT_EQ(ended.signal, SIGPIPE);
      EXPECT_EQ(ended.err, "");
    } else {
      // Told so, where the signal cannot end it.
      EXPECT_EQ(ended.status, 1);
      EXPECT_EQ(ended.err, "error: " + written[0].string() +
                               " was written, but the result could not be printed: Broken pipe "
                               "(os error 32)\n");
    }
  }
}

TEST_F(PipeAndLinks, FoldersLinkedElsewhereAreWrittenThroughAndStayLinks) {
  write_file(home / "src/c1.jsonl", claude_session_text("/w"));
  write_file(home / "src/rollout-x1.jsonl", codex_session_text("/w"));
  // A store kept elsewhere, a tool's whole folder kept elsewhere, a project folder kept elsewhere.
  const struct {
    const char* target;
    const char* source;
    const char* link;
  } cases[] = {
      {"claude", "src/rollout-x1.jsonl", ".claude/projects"},
      {"codex", "src/c1.jsonl", ".codex"},
      {"grok", "src/c1.jsonl", ".grok/sessions/%2Fw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const fs::path link = home / c.link;
    const fs::path real = home / "kept" / c.target;
    fs::create_directories(real);
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(real, link);
    const RunResult r = run_driftbox({(home / c.source).string(), c.target}, home.string(), home);
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path written = split_lines(r.out).at(0);
    ASSERT_TRUE(written.string().starts_with(link.string() + "/")) << written;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), real);
    const fs::path there = real / written.lexically_relative(link);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(there))) << there;
    const Result<Transcript> back = registered_tool(c.target).read_transcript(written);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->messages.size(), 3u);
  }
}

}  // namespace
}  // namespace driftbox::testing
