// Whole runs in which one allocation is refused, each of them in turn: from resolving the source
// through reading, the template search, the lines, the resume command and what is printed.
// Each run ends whole or with "error: ...: Cannot allocate memory (os error 12)" and status 1,
// with nothing torn or temporary in sight and no existing entry changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "base/text.h"
#include "main/driver.h"
#include "refused_allocation.h"
#include "test_support.h"
#include "tools/registry.h"

namespace driftbox::testing {
namespace {

namespace fs = std::filesystem;

struct InProcess {
  int status;
  std::string out, err;
  bool refused;  // whether the run came to the allocation it was to refuse
};

// run() in this process with allocation number refused (from 0; -1 refuses none).
InProcess run_refusing(long number, const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  refuse_allocation(number);
  const int status = run(args, out, err);
  const bool refused = refuse_allocation(-1);
  const auto text_of = [](std::FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
  };
  return {status, text_of(out), text_of(err), refused};
}

// The sessions listed and any entry named as a temporary of a run.
std::string problems_in_sight(const fs::path& home) {
  std::string problems;
  for (const Tool* tool : all_tools()) {
    for (const fs::path& path : tool->list_sessions()) {
      Result<Transcript> t = tool->read_transcript(path);
      if (!t) problems += path.string() + ": " + t.error().message + "\n";
      const std::string content = read_file(path);
      if (!content.empty() && content.back() != '\n') problems += path.string() + " is torn\n";
      if (tool->name() == "grok" && !fs::exists(path.parent_path() / "updates.jsonl")) {
        problems += path.string() + " has no updates file\n";
      }
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.path().filename().string().starts_with(".driftbox-")) {
      problems += entry.path().string() + " left behind\n";
    }
  }
  return problems;
}

using RefusedAllocations = TempHome;

TEST_F(RefusedAllocations, EachOneEndsTheRunWholeOrWithTheMessage) {
  if (!allocations_can_be_refused()) GTEST_SKIP() << "the sanitizers allocate on their own";
  const std::regex OUT_OF_MEMORY(R"(error: (.+: )?Cannot allocate memory \(os error 12\)\n)");
  const fs::path claude = home / ".claude/projects/-w/c-0001.jsonl";
  const fs::path codex =
      home / ".codex/sessions/2025/01/01/rollout-2025-01-01T00-00-00-x-0002.jsonl";
  write_file(claude, claude_session_text("/w"));
  // A template rollout, so that the search reads and parses one.
  write_file(codex, R"({"type":"session_meta","payload":{"base_instructions":"b","id":"x"}})"
                    "\n" +
                        codex_session_text("/w").substr(codex_session_text("/w").find('\n') + 1));
  // As the program's main does, before anything may be refused.
  prepare_utf8_check();
  const struct {
    std::string source, target;
  } runs[] = {{"c-0001", "codex"}, {"c-0001", "grok"}, {"x-0002", "claude"}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.source + " -> " + r.target);
    int failed = 0, named = 0;
    long number = 0;
    for (;; ++number) {
      const TreeSnapshot before = snapshot_tree(home);
      const InProcess result = run_refusing(number, {r.source, r.target});
      SCOPED_TRACE("allocation " + std::to_string(number) + ": " + result.err);
      const TreeSnapshot after = snapshot_tree(home);
      EXPECT_EQ(changed_entries(before, after), "");
      EXPECT_EQ(problems_in_sight(home), "");
      if (result.status == 0) {
        // Whole, whether the run had fewer allocations or went on without the one refused.
        const fs::path written = result.out.substr(0, result.out.find('\n'));
        Result<Transcript> back = registered_tool(r.target).read_transcript(written);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(turns_of(*back, 1),
                  (std::vector<Turn>{{Role::User, "hello"}, {Role::Assistant, "world"}}));
        fs::remove_all(r.target == "grok" ? written.parent_path() : written);
        if (!result.refused) break;
        continue;
      }
      ++failed;
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      std::smatch match;
      EXPECT_TRUE(std::regex_match(result.err, match, OUT_OF_MEMORY));
      if (match.size() > 1 && match[1].matched) ++named;
      // Only folders are left of a failed run.
      for (const std::string& added : added_entries(before, after)) {
        EXPECT_EQ(after.at(added), "dir") << added;
      }
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(failed, 0);
    std::cout << r.source << " -> " << r.target << ": " << number << " allocations, " << failed
              << " refused each ended the run (" << named << " naming a file)\n";
  }
}

}  // namespace
}  // namespace driftbox::testing
