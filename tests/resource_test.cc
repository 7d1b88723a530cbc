// Runs that the system fails: too little memory, a full disk, no inodes left. Each ends with a
// session that is whole or with "error: ..." and status 1, never a signal; no torn session is
// ever in sight, nothing a run writes under a temporary name stays, and no existing entry changes.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "json/json.h"
#include "test_support.h"
#include "tools/registry.h"

namespace driftbox::testing {
namespace {

namespace fs = std::filesystem;

// What is wrong with the sessions the tools list below home ("" when every one is whole), and
// with the entries named as a run's temporaries there.
std::string problems_in_sight(const fs::path& home) {
  std::string problems;
  json::Parser parser;
  json::Value value;
  const auto lines_problem = [&](const fs::path& file) -> std::string {
    const std::string content = read_file(file);
    if (!content.empty() && content.back() != '\n') return "does not end with a line feed";
    for (const std::string& line : split_lines(content)) {
      if (!parser.parse(line, value)) return "holds a line that is not JSON";
    }
    return "";
  };
  for (const Tool* tool : all_tools()) {
    for (const fs::path& path : tool->list_sessions()) {
      std::string problem = lines_problem(path);
      if (problem.empty() && tool->name() == "grok") {
        const fs::path folder = path.parent_path();
        if (!parser.parse(read_file(folder / "summary.json"), value)) {
          problem = "has no summary";
        } else if (!fs::is_regular_file(folder / "updates.jsonl")) {
          problem = "has no updates file";
        }
      }
      if (!problem.empty()) problems += path.string() + " " + problem + "\n";
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.path().filename().string().starts_with(".driftbox-")) {
      problems += entry.path().string() + " left behind\n";
    }
  }
  return problems;
}

struct Direction {
  std::string target;
  fs::path source;
};

std::vector<Direction> example_directions() {
  const fs::path claude =
      source_dir() /
      "examples/claude/.claude/projects/-home-ann-shop/3f0c5b1e-7d2a-4c1b-9e3f-2a6b8c9d0e1f.jsonl";
  const fs::path codex = source_dir() /
                         "examples/codex/.codex/sessions/2025/06/01/"
                         "rollout-2025-06-01T09-00-00-0197a0b2-5c3d-7e4f-8a9b-0c1d2e3f4a5b.jsonl";
  return {{"claude", codex}, {"codex", claude}, {"grok", claude}};
}

const std::regex OUT_OF_MEMORY(R"(error: (.+: )?Cannot allocate memory \(os error 12\)\n)");

using MemoryLimits = TempHome;

// The address space raised in small steps from where the program cannot even start to where the
// conversion goes through: on the way, memory runs out in the read, in the writer's buffers, in
// the lines, in the resume command and in what is printed.
TEST_F(MemoryLimits, EveryRunEndsWholeOrWithTheMessage) {
  if (sanitized_build())
    GTEST_SKIP() << "the sanitizers reserve far more address space than any limit";
  write_file(home / ".claude/projects/-w/kept-0001.jsonl", claude_session_text("/w"));
  for (const Direction& d : example_directions()) {
    SCOPED_TRACE(d.target);
    int started = 0, failed = 0, naming_source = 0, naming_written = 0;
    std::size_t limit = std::size_t{2} << 20;
    for (; limit < (std::size_t{96} << 20); limit += 64 << 10) {
      // Below some limit the program does not even start (the dynamic loader cannot map its
      // libraries, or a static build's C library cannot set itself up): run without arguments,
      // it would print its usage.
      if (started == 0 && run_driftbox_within(limit, {}, home.string()).status != 2) continue;
      const TreeSnapshot before = snapshot_tree(home);
      const RunResult r = run_driftbox_within(limit, {d.source.string(), d.target}, home.string());
      ++started;
      SCOPED_TRACE(std::to_string(limit) + " bytes: " + r.err);
      ASSERT_EQ(r.signal, 0);
      const TreeSnapshot after = snapshot_tree(home);
      EXPECT_EQ(changed_entries(before, after), "");
      EXPECT_EQ(problems_in_sight(home), "");
      if (r.status == 0) break;
      ++failed;
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      std::smatch match;
      ASSERT_TRUE(std::regex_match(r.err, match, OUT_OF_MEMORY));
      // The file named is the source or the one being written.
      if (match[1].matched) {
        const std::string named = match[1].str().substr(0, match[1].length() - 2);
        const std::string store = registered_tool(d.target).sessions_root().string() + "/";
        EXPECT_TRUE(named == d.source.string() || named.starts_with(store)) << named;
        ++(named == d.source.string() ? naming_source : naming_written);
      }
      // Only folders are left of a failed run.
      for (const std::string& added : added_entries(before, after)) {
        EXPECT_EQ(after.at(added), "dir") << added;
      }
    }
    EXPECT_LT(limit, std::size_t{96} << 20) << "never went through";
    EXPECT_GT(failed, 0);
    std::cout << "into " << d.target << ": " << started << " runs, " << failed << " out of memory ("
              << naming_source << " naming the source, " << naming_written
              << " the written file), whole from " << limit << " bytes\n";
  }
}

// driftbox-ls under the same limits, in each of its forms: the list or the message with status 1,
// never an abort, and nothing in the stores changes. Its memory does not grow with the limit in
// one step, so every limit of a span above the one where the program starts is tried.
TEST_F(MemoryLimits, TheListingEndsWithTheListOrTheMessage) {
  if (sanitized_build())
    GTEST_SKIP() << "the sanitizers reserve far more address space than any limit";
  const fs::path examples = source_dir() / "examples";
  for (const char* tool : {"claude", "codex", "grok"}) {
    fs::copy(examples / tool, home, fs::copy_options::recursive);
  }
  const fs::path rollout = examples /
                           "codex/.codex/sessions/2025/06/01/"
                           "rollout-2025-06-01T09-00-00-0197a0b2-5c3d-7e4f-8a9b-0c1d2e3f4a5b.jsonl";
  for (int i = 10; i < 30; ++i) {
    const std::string n = std::to_string(i);
    fs::create_directories(home / ".codex/sessions/2026/01/01");
    fs::copy_file(rollout, home / ".codex/sessions/2026/01/01" /
                               ("rollout-2026-01-01T00-00-" + n + "-000000" + n +
                                "-0000-4000-8000-000000000000.jsonl"));
  }
  const std::vector<std::vector<std::string>> forms = {{}, {"--json", "--all"}, {"--complete", ""}};
  const TreeSnapshot before = snapshot_tree(home);
  std::size_t start = std::size_t{2} << 20;
  // Below some limit the program does not start (see above); from there on it runs its main.
  for (; start < (std::size_t{96} << 20); start += 64 << 10) {
    if (run_listing_within(start, {"--version"}, home.string()).status == 0) break;
  }
  ASSERT_LT(start, std::size_t{96} << 20) << "never started";
  for (const std::vector<std::string>& form : forms) {
    SCOPED_TRACE(form.empty() ? "default" : form[0]);
    int failed = 0;
    RunResult r;
    for (std::size_t limit = start; limit < start + (std::size_t{3} << 20); limit += 64 << 10) {
      r = run_listing_within(limit, form, home.string());
      SCOPED_TRACE(std::to_string(limit) + " bytes: " + r.err);
      ASSERT_EQ(r.signal, 0);
      if (r.status == 0) continue;
      ++failed;
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(std::regex_match(r.err, OUT_OF_MEMORY));
    }
    EXPECT_EQ(r.status, 0) << "no list even " << (3 << 20) << " bytes above the start";
    std::cout << (form.empty() ? "default" : form[0]) << ": " << failed
              << " out of memory of 48 limits from " << start << " bytes\n";
  }
  EXPECT_EQ(changed_entries(before, snapshot_tree(home)), "");
}

// The newest rollout with base instructions holds a long one: under a limit that leaves no room
// to read it, the run fails naming it, never takes an older rollout's settings or the defaults.
TEST_F(MemoryLimits, TheTemplateSearchFailsRatherThanPassesARolloutOver) {
  if (sanitized_build())
    GTEST_SKIP() << "the sanitizers reserve far more address space than any limit";
  const fs::path older = home / ".codex/sessions/2025/01/01/rollout-2025-01-01T00-00-00-old.jsonl";
  const fs::path newest = home / ".codex/sessions/2025/01/02/rollout-2025-01-02T00-00-00-new.jsonl";
  write_file(older, R"({"type":"session_meta","payload":{"base_instructions":"old"}})"
                    "\n");
  const std::string instructions(std::size_t{4} << 20, 'i');
  write_file(newest, R"({"type":"session_meta","payload":{"base_instructions":")" + instructions +
                         "\"}}\n");
  const fs::path source = example_directions()[1].source;
  int failed = 0, naming_it = 0;
  std::size_t limit = std::size_t{8} << 20;
  for (; limit < (std::size_t{256} << 20); limit += 2 << 20) {
    const RunResult r = run_driftbox_within(limit, {source.string(), "codex"}, home.string());
    SCOPED_TRACE(std::to_string(limit) + " bytes: " + r.err);
    ASSERT_EQ(r.signal, 0);
    EXPECT_EQ(problems_in_sight(home), "");
    if (r.status == 0) {
      const fs::path written = r.out.substr(0, r.out.find('\n'));
      const json::Value meta = parse_json(split_lines(read_file(written)).at(0));
      const json::Value* payload = meta.find("payload");
      ASSERT_NE(payload, nullptr);
      const std::string* carried = payload->string_at("base_instructions");
      ASSERT_NE(carried, nullptr);
      EXPECT_TRUE(*carried == instructions) << "carried " << carried->size() << " bytes";
      break;
    }
    ++failed;
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(r.err, OUT_OF_MEMORY));
    if (r.err == "error: " + newest.string() + ": Cannot allocate memory (os error 12)\n") {
      ++naming_it;
    }
  }
  EXPECT_LT(limit, std::size_t{256} << 20) << "never went through";
  EXPECT_GT(naming_it, 0);
  std::cout << failed << " runs out of memory (" << naming_it
            << " in the template search), whole from " << limit << " bytes\n";
}

// A file system of its own, mounted in a mount namespace of this test's process alone; the test
// is skipped where the system does not let it mount one.
class FullDisks : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no mount namespace here";
    }
    sources_ = home.string() + "-sources";
    fs::create_directories(sources_);
    // About 200 KB of turns, so that the room left can end inside the history.
    std::string claude, codex = codex_session_text("/w");
    claude = claude_session_text("/w");
    for (int i = 0; i < 400; ++i) {
      const std::string text = json::compact_json(json::Value("turn " + std::string(500, 'x')));
      claude += R"({"type":"user","sessionId":"s","cwd":"/w","message":{"role":"user","content":)" +
                text + "}}\n";
      codex +=
          R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":)" +
          text + "}]}}\n";
    }
    write_file(sources_ / "claude.jsonl", claude);
    write_file(sources_ / "rollout-codex.jsonl", codex);
  }
  void TearDown() override {
    if (mounted_) ::umount2(home.c_str(), MNT_DETACH);
    if (!sources_.empty()) fs::remove_all(sources_);
    TempHome::TearDown();
  }

  // A fresh file system of bytes and inodes on HOME.
  bool mount_home(std::size_t bytes, std::size_t inodes) {
    if (mounted_) ::umount2(home.c_str(), MNT_DETACH);
    const std::string options =
        "size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(inodes);
    mounted_ = ::mount("tmpfs", home.c_str(), "tmpfs", 0, options.c_str()) == 0;
    return mounted_;
  }

  fs::path sources_;
  bool mounted_ = false;
};

// Leaves room bytes free on HOME's file system, in a file of its own.
void fill_leaving(const fs::path& home, std::size_t room) {
  struct statvfs st;
  ASSERT_EQ(statvfs(home.c_str(), &st), 0);
  const std::size_t free = static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
  if (free > room) write_file(home / "filler", std::string(free - room, 'f'));
}

TEST_F(FullDisks, RunsEndWholeOrWithTheReason) {
  const std::regex NO_SPACE(R"(error: (.+: )?No space left on device \(os error 28\)\n)");
  int runs = 0, failed = 0;
  for (const std::string target : {"claude", "codex", "grok"}) {
    SCOPED_TRACE(target);
    const fs::path source =
        sources_ / (target == "claude" ? "rollout-codex.jsonl" : "claude.jsonl");
    // Room in pages, then inodes: the folders, the files and the Grok folder's three.
    for (int room_pages = 0; room_pages <= 160; room_pages += 8) {
      for (int spare_inodes : {1000, 1, 2, 3, 4, 5, 6, 7}) {
        if (spare_inodes != 1000 && room_pages != 160) continue;
        SCOPED_TRACE("room " + std::to_string(room_pages) + " pages, inodes " +
                     std::to_string(spare_inodes));
        // The existing session and the filler take two inodes, the root one.
        ASSERT_TRUE(mount_home(std::size_t{4} << 20, 3 + spare_inodes));
        write_file(home / ".claude/projects/-w/kept-0001.jsonl", claude_session_text("/w"));
        fill_leaving(home, static_cast<std::size_t>(room_pages) * 4096);
        const TreeSnapshot before = snapshot_tree(home);
        const RunResult r = run_driftbox({source.string(), target}, home.string());
        ++runs;
        ASSERT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(changed_entries(before, snapshot_tree(home)), "");
        EXPECT_EQ(problems_in_sight(home), "");
        if (r.status == 0) {
          EXPECT_EQ(r.err, "");
          continue;
        }
        ++failed;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::smatch match;
        EXPECT_TRUE(std::regex_match(r.err, match, NO_SPACE)) << r.err;
        // A file is named only where the lines were being written, as the path that was to
        // appear.
        if (match[1].matched) {
          const std::string named = match[1].str().substr(0, match[1].length() - 2);
          EXPECT_TRUE(named.ends_with(target == "grok" ? "/chat_history.jsonl" : ".jsonl"));
          EXPECT_FALSE(fs::exists(named)) << named;
          EXPECT_EQ(named.find(".driftbox-"), std::string::npos) << named;
        }
      }
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_LT(failed, runs);
  std::cout << runs << " runs on a full disk, " << failed << " failed\n";
}

}  // namespace
}  // namespace driftbox::testing
