// Shared test fixtures.
#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace driftbox::testing {

namespace fs = std::filesystem;

void TempHome::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "driftbox-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  home = pattern;
  if (const char* h = std::getenv("HOME")) {
    had_home_ = true;
    saved_home_ = h;
  }
  if (const char* p = std::getenv("USERPROFILE")) {
    had_profile_ = true;
    saved_profile_ = p;
  }
  setenv("HOME", home.c_str(), 1);
  unsetenv("USERPROFILE");
}

void TempHome::TearDown() {
  std::error_code ec;
  fs::remove_all(home, ec);
  if (had_home_) setenv("HOME", saved_home_.c_str(), 1); else unsetenv("HOME");
  if (had_profile_) setenv("USERPROFILE", saved_profile_.c_str(), 1); else unsetenv("USERPROFILE");
}

void write_file(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

static std::string drain(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

RunResult run_driftbox(const std::vector<std::string>& args, const std::string& home,
                       const fs::path& cwd) {
  // stdout and stderr go to temporary files so that big outputs cannot dead-lock the pipes.
  char out_name[] = "/tmp/driftbox-out-XXXXXX";
  char err_name[] = "/tmp/driftbox-err-XXXXXX";
  int out_fd = mkstemp(out_name);
  int err_fd = mkstemp(err_name);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    if (home == "<unset>") unsetenv("HOME"); else setenv("HOME", home.c_str(), 1);
    unsetenv("USERPROFILE");
    std::vector<char*> argv;
    std::string binary = DRIFTBOX_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  lseek(out_fd, 0, SEEK_SET);
  lseek(err_fd, 0, SEEK_SET);
  result.out = drain(out_fd);
  result.err = drain(err_fd);
  close(out_fd);
  close(err_fd);
  unlink(out_name);
  unlink(err_name);
  return result;
}

fs::path source_dir() { return DRIFTBOX_SOURCE_DIR; }

}  // namespace driftbox::testing
