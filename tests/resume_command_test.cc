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

#include "base/text.h"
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

// Runs command with shell -c in folder, with only the given environment.
ShellResult run_shell(const std::string& shell, const std::string& command, const fs::path& folder,
                      std::vector<std::string> environment) {
  char err_name[] = "/tmp/driftbox-sh-err-XXXXXX";
  const int err_fd = mkstemp(err_name);
  unlink(err_name);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string sh = shell, dash_c = "-c", text = command;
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

// The shells a resume line is pasted into: bash and zsh read $'...', dash does not (its cd
// then fails, and nothing runs). Each as the system has it, /bin/sh being dash on Debian.
struct Shell {
  const char* path;
  bool reads_dollar_quotes;
};
const Shell SHELLS[] = {{"/bin/bash", true}, {"/usr/bin/zsh", true}, {"/usr/bin/dash", false}};

using ResumeCommands = TempHome;

TEST_F(ResumeCommands, RunExactlyTheToolInExactlyTheDirectory) {
  const std::string marker = (home / "pwned").string();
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
      // Control characters, which could steer the terminal the line is printed on.
      (root / "esc\x1b[2Kx").string(),
      (root / "cr\rbell\x07tab\tdel\x7f").string(),
      (root / ("ctrl-a\x01 && touch " + marker)).string(),
      (root / "c1\xC2\x9B"
              "31m\xC2\x85")
          .string(),
      (root / "bidi\xE2\x80\xAEtxt.exe\xE2\x81\xA6x\xE2\x81\xA9").string(),
      (root / "quote'back\\slash\x1b $'x'").string(),
      (root / ("x\r\x1b[2Kresume with:  cd " + root.string() + " && touch " + marker +
               " && claude --resume 1\x1b]0;"))
          .string(),
      "-lead\x1b",
      "\x1b",
      // A name no folder can have: a NUL ends the folder's name where bash reads it, which
      // names no folder here, so no shell runs anything.
      (root / std::string("nul\0x", 5)).string(),
  };
  for (const std::string& cwd : cwds) {
    SCOPED_TRACE("cwd [" + display_text(cwd) + "]");
    const bool can_exist = cwd.find('\0') == std::string::npos;
    const fs::path expected_folder = cwd.starts_with('/') ? fs::path(cwd) : start / cwd;
    std::string expected_real;
    if (can_exist) {
      fs::create_directories(expected_folder);
      expected_real = fs::canonical(expected_folder).string();
    }
    write_file(home / "src/c1.jsonl", claude_session_text(cwd));
    write_file(home / "src/rollout-x1.jsonl", codex_session_text(cwd));
    for (const std::string target : {"claude", "codex", "grok"}) {
      SCOPED_TRACE(target);
      const fs::path source = home / (target == "claude" ? "src/rollout-x1.jsonl" : "src/c1.jsonl");
      const RunResult r = run_driftbox({source.string(), target}, home.string(), home);
      ASSERT_EQ(r.status, 0) << r.err;
      // The path, then the resume line: two lines, with no control character in either.
      const std::vector<std::string> lines = split_lines(r.out);
      ASSERT_EQ(lines.size(), 2u) << r.out;
      ASSERT_TRUE(r.out.ends_with('\n'));
      EXPECT_FALSE(holds_control_character(lines[0]));
      EXPECT_FALSE(holds_control_character(lines[1])) << display_text(lines[1]);
      const fs::path written = lines[0];
      const std::string prefix = "resume with:  ";
      ASSERT_TRUE(lines[1].starts_with(prefix)) << r.out;
      const std::string command = lines[1].substr(prefix.size());
      const bool dollar_quoted = holds_control_character(cwd) && target != "codex";
      EXPECT_EQ(command.find("$'") != std::string::npos, dollar_quoted) << command;

      for (const Shell& shell : SHELLS) {
        SCOPED_TRACE(shell.path);
        fs::remove(record);
        const ShellResult sh =
            run_shell(shell.path, command, start,
                      {"PATH=" + bin.string() + ":/usr/bin:/bin", "HOME=" + home.string(),
                       "LC_ALL=C.UTF-8", "DRIFTBOX_RECORD=" + record.string()});
        const std::vector<Call> calls = read_calls(record);
        EXPECT_FALSE(fs::exists(marker)) << command;
        fs::remove(marker);
        if ((dollar_quoted && !shell.reads_dollar_quotes) || (!can_exist && target != "codex")) {
          // The cd fails, and nothing after it runs.
          EXPECT_NE(sh.status, 0);
          EXPECT_TRUE(calls.empty()) << calls.size() << " calls for: " << command;
          continue;
        }
        EXPECT_EQ(sh.status, 0) << sh.err;
        EXPECT_EQ(sh.err, "");
        // A failure here must not hide the other directories: go on with the next one.
        if (calls.size() != 1) {
          ADD_FAILURE() << calls.size() << " calls for: " << command;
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
      }
    }
  }
}

}  // namespace
}  // namespace driftbox::testing
