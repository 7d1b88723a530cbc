// The printed resume commands, run by a POSIX shell with stand-in tools on PATH: each runs
// exactly the target tool, with exactly its arguments, in exactly the session's directory, and
// nothing else, whatever the working directory holds.
#include <fcntl.h>
#include <gtest/gtest.h>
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

// Records one call: "call", the command name, the working directory (pwd -P, ending in a line
// feed), the number of arguments and each argument, every field ended by a NUL byte.
const char* const STAND_IN =
    "#!/bin/sh\n"
    "{\n"
    "  printf 'call\\0%s\\0' \"${0##*/}\"\n"
    "  pwd -P\n"
    "  printf '\\0%s\\0' \"$#\"\n"
    "  for a in \"$@\"; do printf '%s\\0' \"$a\"; done\n"
    "} >> \"$DRIFTBOX_RECORD\"\n";

struct Call {
  std::string name;
  std::string directory;
  std::vector<std::string> args;
};

std::vector<Call> read_calls(const fs::path& record) {
  const std::string text = read_file(record);
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(text.substr(start, end - start));
  }
  std::vector<Call> calls;
  std::size_t i = 0;
  while (i + 4 <= fields.size() && fields[i] == "call") {
    Call call{fields[i + 1], fields[i + 2], {}};
    if (call.directory.ends_with('\n')) call.directory.pop_back();
    const std::size_t count = std::stoul(fields[i + 3]);
    i += 4;
    for (std::size_t k = 0; k < count && i < fields.size(); ++k) call.args.push_back(fields[i++]);
    calls.push_back(std::move(call));
  }
  EXPECT_EQ(i, fields.size()) << "unreadable record";
  EXPECT_EQ(start, text.size()) << "unreadable record";
  return calls;
}

struct ShellResult {
  int status = -1;
  std::string err;
};

// Runs command with sh -c in folder, with only the given environment.
ShellResult run_shell(const std::string& command, const fs::path& folder,
                      std::vector<std::string> environment) {
  char err_name[] = "/tmp/driftbox-sh-err-XXXXXX";
  const int err_fd = mkstemp(err_name);
  unlink(err_name);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string sh = "/bin/sh", dash_c = "-c", text = command;
  char* argv[] = {sh.data(), dash_c.data(), text.data(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err_fd, 2);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    if (chdir(folder.c_str()) != 0) _exit(127);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ShellResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  lseek(err_fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(err_fd, buffer, sizeof buffer)) > 0;)
    result.err.append(buffer, static_cast<std::size_t>(n));
  close(err_fd);
  return result;
}

using ResumeCommands = TempHome;

TEST_F(ResumeCommands, RunExactlyTheToolInExactlyTheDirectory) {
  const std::string marker = "/tmp/driftbox-pwned-resume";
  fs::remove(marker);
  const fs::path bin = home / "bin";
  for (const char* name : {"claude", "codex", "grok"}) {
    write_file(bin / name, STAND_IN);
    fs::permissions(bin / name,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  const fs::path root = home / "work";
  // The shell starts two levels down, so that relative directories going up stay in the test.
  const fs::path start = root / "a/b";
  fs::create_directories(start);
  const fs::path record = home / "record";

  const std::vector<std::string> cwds = {
      (root / "it's \"quoted\"").string(),
      (root / "two  spaces ").string(),
      (root / "line\nbreak\n").string(),
      (root / ("$(touch " + marker + ")")).string(),
      (root / ("`touch " + marker + "`")).string(),
      (root / ("; touch " + marker + "; x")).string(),
      (root / ("&& touch " + marker + " || | x &")).string(),
      (root / "'").string(),
      (root / "back\\slash $HOME * ~").string(),
      (root / "-leading").string(),
      "-L",
      "-P",
      "-",
      "--",
      "-e x",
      "..",
      "../../x",
      "$(touch " + marker + ")",
      "`touch " + marker + "`",
      "a\nb",
      "~",
      "/",
  };
  for (const std::string& cwd : cwds) {
    SCOPED_TRACE("cwd [" + cwd + "]");
    const fs::path expected_folder = cwd.starts_with('/') ? fs::path(cwd) : start / cwd;
    fs::create_directories(expected_folder);
    const std::string expected_real = fs::canonical(expected_folder).string();
    write_file(home / "src/c1.jsonl", claude_session_text(cwd));
    write_file(home / "src/rollout-x1.jsonl", codex_session_text(cwd));
    for (const std::string target : {"claude", "codex", "grok"}) {
      SCOPED_TRACE(target);
      const fs::path source = home / (target == "claude" ? "src/rollout-x1.jsonl" : "src/c1.jsonl");
      const RunResult r = run_driftbox({source.string(), target}, home.string(), home);
      ASSERT_EQ(r.status, 0) << r.err;
      // The path, then the resume line; the command may hold line feeds of its own.
      const std::size_t first = r.out.find('\n');
      ASSERT_NE(first, std::string::npos);
      const fs::path written = r.out.substr(0, first);
      const std::string prefix = "resume with:  ";
      ASSERT_EQ(r.out.compare(first + 1, prefix.size(), prefix), 0) << r.out;
      ASSERT_TRUE(r.out.ends_with('\n'));
      const std::string command =
          r.out.substr(first + 1 + prefix.size(), r.out.size() - first - 2 - prefix.size());

      fs::remove(record);
      const ShellResult sh =
          run_shell(command, start,
                    {"PATH=" + bin.string() + ":/usr/bin:/bin", "HOME=" + home.string(),
                     "DRIFTBOX_RECORD=" + record.string()});
      EXPECT_EQ(sh.status, 0) << sh.err;
      EXPECT_EQ(sh.err, "");
      const std::vector<Call> calls = read_calls(record);
      EXPECT_FALSE(fs::exists(marker)) << command;
      // A failure here must not hide the other directories: go on with the next one.
      if (calls.size() != 1) {
        ADD_FAILURE() << calls.size() << " calls for: " << command;
        fs::remove(marker);
        continue;
      }
      EXPECT_EQ(calls[0].name, target);
      if (target == "codex") {
        const Result<Transcript> back = registered_tool("codex").read_transcript(written);
        ASSERT_TRUE(back);
        EXPECT_EQ(calls[0].args, (std::vector<std::string>{"resume", back->session_id}));
        // Codex finds its sessions by id from anywhere: the command stays where it is run.
        EXPECT_EQ(calls[0].directory, fs::canonical(start).string());
      } else {
        const std::string id = target == "claude" ? written.stem().string()
                                                  : written.parent_path().filename().string();
        EXPECT_EQ(calls[0].args, (std::vector<std::string>{"--resume", id}));
        EXPECT_EQ(calls[0].directory, expected_real) << command;
      }
      fs::remove(marker);
    }
  }
}

}  // namespace
}  // namespace driftbox::testing
