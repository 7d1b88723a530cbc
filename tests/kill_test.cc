// Conversions of a big session killed at random moments and at each step of each writer:
// whatever the moment, every session that a tool lists is whole, no existing session changes, and
// what a killed run left under a temporary name is gone after the next run once it is old.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "test_support.h"
#include "tools/registry.h"

namespace driftbox::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// About 12 MB of turns: long enough for a kill to land in every phase of a run.
constexpr std::size_t TURNS = 7000;

std::string turn_text(std::size_t i) {
  std::string text = "turn " + std::to_string(i) + " ";
  for (int k = 0; k < 40; ++k) text += "lorem \"ipsum\" dolor\tsit amet\n\xC3\xA9 ";
  return text;
}

// The same conversation as a Claude Code session and as a Codex rollout.
void write_big_sources(const fs::path& claude, const fs::path& codex) {
  std::ofstream c(claude, std::ios::binary), x(codex, std::ios::binary);
  x << R"({"type":"session_meta","payload":{"id":"big","session_id":"big","cwd":"/w"}})"
       "\n";
  for (std::size_t i = 0; i < TURNS; ++i) {
    const std::string text = json::compact_json(json::Value(turn_text(i)));
    if (i % 2 == 0) {
      c << R"({"type":"user","sessionId":"big","cwd":"/w","message":{"role":"user","content":)"
        << text << "}}\n";
      x << R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":)"
        << text << "}]}}\n";
    } else {
      c << R"({"type":"assistant","sessionId":"big","message":{"role":"assistant","content":[{"type":"text","text":)"
        << text << "}]}}\n";
      x << R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":)"
        << text << "}]}}\n";
    }
  }
}

// "" when the file is whole: it ends with a line feed, has the lines a finished run writes, and
// every line is one JSON value (a rollout's first one its session meta line).
std::string problem_of(const fs::path& path, bool rollout, std::size_t expected_lines) {
  const std::string content = read_file(path);
  if (content.empty() || content.back() != '\n') return "does not end with a line feed";
  const std::vector<std::string> lines = split_lines(content);
  if (lines.size() != expected_lines) {
    return std::to_string(lines.size()) + " lines, not " + std::to_string(expected_lines);
  }
  json::Parser parser;
  json::Value value;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!parser.parse(lines[i], value)) return "line " + std::to_string(i + 1) + " is not JSON";
    if (rollout && i == 0) {
      const std::string* type = value.string_at("type");
      if (type == nullptr || *type != "session_meta")
        return "does not start with its session meta line";
    }
  }
  return "";
}

// Sets the modification time of path and of everything in it an hour back.
void age_by_an_hour(const fs::path& path) {
  const struct timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  if (fs::is_directory(fs::symlink_status(path))) {
    for (const auto& entry : fs::directory_iterator(path)) age_by_an_hour(entry.path());
  }
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::vector<fs::path> temporaries_below(const fs::path& home) {
  std::vector<fs::path> found;
  for (auto entry = fs::recursive_directory_iterator(home); entry != fs::end(entry); ++entry) {
    if (entry->path().filename().string().starts_with(".driftbox-")) {
      found.push_back(entry->path());
      if (entry->is_directory()) entry.disable_recursion_pending();
    }
  }
  return found;
}

// The big sources, and a rollout with base instructions, so that the writer's template search
// ends at the newest rollout instead of reading every big one.
class KilledConversions : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    claude_source = home / "src/big.jsonl";
    codex_source = home / "src/rollout-big.jsonl";
    fs::create_directories(home / "src");
    write_big_sources(claude_source, codex_source);
    template_rollout = home / ".codex/sessions/2020/01/01/rollout-2020-01-01T00-00-00-t.jsonl";
    write_file(template_rollout,
               R"({"type":"session_meta","payload":{"base_instructions":"x","id":"t"}})"
               "\n");
  }
  fs::path claude_source, codex_source, template_rollout;
};

TEST_F(KilledConversions, LeaveOnlyWholeSessionsListed) {
  const std::vector<std::string> targets = {"claude", "codex", "grok"};
  auto source_for = [&](const std::string& target) {
    return (target == "claude" ? codex_source : claude_source).string();
  };
  // Every listed file is checked in full once; after that it must keep its size.
  std::map<fs::path, std::uintmax_t> checked;
  double checking = 0;
  auto check_listed = [&](const std::string& moment) {
    const Clock::time_point start = Clock::now();
    for (const Tool* tool : all_tools()) {
      const bool rollout = tool->name() == "codex";
      for (const fs::path& path : tool->list_sessions()) {
        if (path == template_rollout) continue;
        auto known = checked.find(path);
        if (known != checked.end()) {
          EXPECT_EQ(fs::file_size(path), known->second) << path << " changed " << moment;
          continue;
        }
        // The notice and the turns, and a rollout's session meta line and a message event
        // after each of them.
        const std::size_t messages = TURNS + 1;
        EXPECT_EQ(problem_of(path, rollout, rollout ? 1 + 2 * messages : messages), "")
            << path << " " << moment;
        checked[path] = fs::file_size(path);
      }
    }
    checking += std::chrono::duration<double>(Clock::now() - start).count();
  };

  // One whole run of each direction says how long a run takes.
  std::map<std::string, double> seconds;
  std::map<std::string, int> finished;
  for (const std::string& target : targets) {
    const Clock::time_point start = Clock::now();
    RunResult r = run_driftbox({source_for(target), target}, home.string(), home);
    seconds[target] = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.err;
    ++finished[target];
  }
  check_listed("after whole runs");

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  int killed = 0;
  for (int i = 0; i < 50; ++i) {
    const std::string& target = targets[i % targets.size()];
    // Half the kills anywhere in the run, half in its last part, where the file is written.
    std::uniform_real_distribution<double> spread =
        i % 2 == 0 ? std::uniform_real_distribution<double>(0.0, 1.1)
                   : std::uniform_real_distribution<double>(0.75, 1.05);
    const auto delay = std::chrono::duration<double>(seconds[target] * spread(random));
    RunningDriftbox running = start_driftbox({source_for(target), target}, home.string(), home);
    std::this_thread::sleep_for(delay);
    ::kill(running.pid, SIGKILL);
    const RunResult r = finish_driftbox(running);
    if (r.signal != 0) {
      EXPECT_EQ(r.signal, SIGKILL);
      ++killed;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      ++finished[target];
    }
    check_listed("after kill " + std::to_string(i) + " of a run into " + target + " at " +
                 std::to_string(delay.count()) + " s");
  }
  EXPECT_GT(killed, 0);

  // Every run that finished left its session; a run killed after its rename may have left one.
  // What the kills left under temporary names (a Grok session folder not yet whole; a file where
  // the system writes no unnamed ones) goes with the next run into the same folder, once old.
  const std::vector<fs::path> left = temporaries_below(home);
  const std::size_t leftovers = left.size();
#ifdef O_TMPFILE
  // Where the file system has unnamed files, only a Grok session folder can be left.
  if (const int fd = ::open(home.c_str(), O_TMPFILE | O_WRONLY, 0600); fd >= 0) {
    ::close(fd);
    for (const fs::path& path : left) {
      EXPECT_TRUE(path.string().starts_with((home / ".grok/sessions/").string())) << path;
    }
  }
#endif
  for (const fs::path& path : left) age_by_an_hour(path);
  for (const std::string& target : targets) {
    const RunResult r = run_driftbox({source_for(target), target}, home.string(), home);
    EXPECT_EQ(r.status, 0) << r.err;
    ++finished[target];
  }
  EXPECT_EQ(temporaries_below(home), std::vector<fs::path>{});
  for (const std::string& target : targets) {
    std::size_t listed =
        registered_tool(target).list_sessions().size() - (target == "codex" ? 1 : 0);
    EXPECT_GE(listed, static_cast<std::size_t>(finished[target])) << target;
  }
  std::cout << "killed " << killed << " of 50 runs; " << leftovers
            << " temporaries left behind, none after the next runs; " << checked.size()
            << " whole sessions listed; run times claude " << seconds["claude"] << " s, codex "
            << seconds["codex"] << " s, grok " << seconds["grok"] << " s; checks took " << checking
            << " s\n";
}

// Watches a folder and every folder made below it while a run writes, and kills the run the
// moment the step-th entry appears (made, linked or renamed into place) there.
class StepKiller {
 public:
  StepKiller(const fs::path& root, int step) : step_(step) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    watch(root);
    thread_ = std::thread([this] { run(); });
  }
  ~StepKiller() { stop(); }
  void set_pid(pid_t pid) { pid_ = pid; }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The entries in the order they appeared, up to the one the kill came at.
  const std::vector<std::string>& seen() const { return seen_; }

 private:
  // Watches folder and the folders in it; what is in it counts as appeared when report is set
  // (a folder made while the run writes may be filled before its watch is in place).
  void watch(const fs::path& folder, bool report = false) {
    const int wd = inotify_add_watch(fd_, folder.c_str(),
                                     IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_EXCL_UNLINK);
    if (wd >= 0) folders_[wd] = folder;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (report) appeared(entry.path());
      if (entry.is_directory(error) && !entry.is_symlink(error)) watch(entry.path(), report);
    }
  }
  void appeared(const fs::path& path) {
    if (killed_ || !known_.insert(path.string()).second) return;
    seen_.push_back(path.string());
    if (static_cast<int>(seen_.size()) == step_) {
      while (pid_ <= 0 && !stop_) std::this_thread::yield();
      if (pid_ > 0) ::kill(pid_, SIGKILL);
      killed_ = true;
    }
  }
  void run() {
    alignas(inotify_event) char buffer[8192];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; n > 0 && at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        const fs::path path = folders_[event->wd] / event->name;
        appeared(path);
        if (event->mask & IN_ISDIR) watch(path, true);
      }
    }
  }

  int step_;
  int fd_ = -1;
  std::map<int, fs::path> folders_;
  std::vector<std::string> seen_;
  std::set<std::string> known_;
  std::thread thread_;
  std::atomic<pid_t> pid_{0};
  std::atomic<bool> stop_{false};
  bool killed_ = false;
};

TEST_F(KilledConversions, AtEachStepOfEachWriter) {
  // A session of each tool, which no run may change.
  write_file(home / ".claude/projects/-w/kept-0001.jsonl", claude_session_text("/w"));
  write_file(home / ".grok/sessions/%2Fw/kept-0003/chat_history.jsonl",
             R"({"content":"kept","type":"assistant"})"
             "\n");
  write_file(home / ".grok/sessions/%2Fw/kept-0003/summary.json", "{}");
  write_file(home / ".grok/sessions/%2Fw/kept-0003/updates.jsonl", "");
  const TreeSnapshot kept = snapshot_tree(home);

  // Where each writer makes its folders and files, and how many entries appear there in a whole
  // run (the sources' working directory is /w, whose project folders hold the kept sessions):
  // Claude Code's session; Codex's three date folders and rollout; Grok's hidden session folder,
  // the three files in it, and the folder under its own name.
  const struct {
    std::string target;
    fs::path watched;
    int steps;
  } writers[] = {{"claude", home / ".claude/projects", 1},
                 {"codex", home / ".codex/sessions", 4},
                 {"grok", home / ".grok/sessions", 5}};
  int kills = 0, whole = 0;
  for (const auto& w : writers) {
    SCOPED_TRACE(w.target);
    const std::string source = (w.target == "claude" ? codex_source : claude_source).string();
    const auto remove_written = [&] {
      // The date folders a run makes, so that the next run makes them again.
      for (const auto& entry : fs::directory_iterator(w.watched)) {
        const std::string name = entry.path().filename().string();
        if (name != "-w" && name != "%2Fw" && name != "2020") fs::remove_all(entry.path());
      }
    };
    for (int step = 1; step <= w.steps + 1; ++step) {
      SCOPED_TRACE("killed at step " + std::to_string(step));
      remove_written();
      StepKiller killer(w.watched, step);
      RunningDriftbox running = start_driftbox({source, w.target}, home.string(), home);
      killer.set_pid(running.pid);
      const RunResult r = finish_driftbox(running);
      killer.stop();
      if (r.signal == SIGKILL) {
        ++kills;
      } else {
        EXPECT_EQ(r.status, 0) << r.err;
        ++whole;
      }
      // Every listed session is whole; the kept ones are as they were.
      for (const Tool* tool : all_tools()) {
        for (const fs::path& path : tool->list_sessions()) {
          if (path == template_rollout) continue;
          const std::string text = read_file(path);
          EXPECT_FALSE(text.empty() || text.back() != '\n') << path;
          if (tool->name() == "grok") {
            EXPECT_TRUE(fs::exists(path.parent_path() / "summary.json")) << path;
            EXPECT_TRUE(fs::exists(path.parent_path() / "updates.jsonl")) << path;
          }
        }
      }
      EXPECT_EQ(changed_entries(kept, snapshot_tree(home)), "");
    }
    // What the kills left under temporary names, made old, goes with the next whole run.
    for (const fs::path& left : temporaries_below(home)) age_by_an_hour(left);
    const RunResult next = run_driftbox({source, w.target}, home.string(), home);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(temporaries_below(home), std::vector<fs::path>{});
  }
  std::cout << kills << " runs killed at a step of their writer, " << whole << " went through\n";
  EXPECT_GT(kills, 0);
}

}  // namespace
}  // namespace driftbox::testing
