// Conversions of a big session killed at random moments: whatever the moment, every session
// file that a tool lists is whole. Hidden temporary files may stay behind; no tool lists them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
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

using KilledConversions = TempHome;

TEST_F(KilledConversions, LeaveOnlyWholeSessionsListed) {
  const fs::path claude_source = home / "src/big.jsonl";
  const fs::path codex_source = home / "src/rollout-big.jsonl";
  fs::create_directories(home / "src");
  write_big_sources(claude_source, codex_source);
  // A rollout with base instructions, so that the writer's template search ends at the newest
  // rollout instead of reading every big one.
  const fs::path template_rollout =
      home / ".codex/sessions/2020/01/01/rollout-2020-01-01T00-00-00-t.jsonl";
  write_file(template_rollout,
             R"({"type":"session_meta","payload":{"base_instructions":"x","id":"t"}})"
             "\n");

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
  int leftovers = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.path().filename().string().starts_with(".driftbox-")) ++leftovers;
  }
  for (const std::string& target : targets) {
    std::size_t listed =
        registered_tool(target).list_sessions().size() - (target == "codex" ? 1 : 0);
    EXPECT_GE(listed, static_cast<std::size_t>(finished[target])) << target;
  }
  std::cout << "killed " << killed << " of 50 runs; " << leftovers
            << " temporary files left behind; " << checked.size()
            << " whole sessions listed; run times claude " << seconds["claude"] << " s, codex "
            << seconds["codex"] << " s, grok " << seconds["grok"] << " s; checks took " << checking
            << " s\n";
}

}  // namespace
}  // namespace driftbox::testing
