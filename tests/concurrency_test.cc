// Many conversions started at once into the same store: each makes its own whole session.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"
#include "transcript/tool.h"

namespace driftbox::testing {
namespace {

namespace fs = std::filesystem;

constexpr int RUNS = 16;

// A few hundred turns, so that the runs overlap while they read, search and write.
std::string long_claude_session() {
  std::string text = claude_session_text("/w");
  for (int i = 0; i < 300; ++i) text += claude_session_text("/w");
  return text;
}

using ConcurrentConversions = TempHome;

TEST_F(ConcurrentConversions, EachMakesItsOwnWholeSession) {
  write_file(home / "src/c1.jsonl", long_claude_session());
  const fs::path codex_source = home / "src/rollout-x1.jsonl";
  write_file(codex_source, codex_session_text("/w"));
  for (const std::string target : {"claude", "codex", "grok"}) {
    SCOPED_TRACE(target);
    const fs::path source = target == "claude" ? codex_source : home / "src/c1.jsonl";
    const Result<Transcript> original =
        registered_tool(target == "claude" ? "codex" : "claude").read_transcript(source);
    ASSERT_TRUE(original);

    std::vector<RunningDriftbox> running;
    for (int i = 0; i < RUNS; ++i)
      running.push_back(start_driftbox({source.string(), target}, home.string(), home));
    std::set<fs::path> paths;
    std::set<std::string> ids;
    for (RunningDriftbox& run : running) {
      const RunResult r = finish_driftbox(run);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const std::vector<std::string> lines = split_lines(r.out);
      ASSERT_EQ(lines.size(), 2u) << r.out;
      paths.insert(lines[0]);
      const Result<Transcript> back = registered_tool(target).read_transcript(lines[0]);
      ASSERT_TRUE(back) << back.error().message;
      ids.insert(back->session_id);
      // The resume command names the session's own id.
      EXPECT_TRUE(lines[1].ends_with(" " + back->session_id)) << lines[1];
      // The notice, then every turn of the source.
      ASSERT_EQ(back->messages.size(), original->messages.size() + 1);
      for (std::size_t i = 0; i < original->messages.size(); ++i) {
        EXPECT_EQ(back->messages[i + 1].role, original->messages[i].role);
        EXPECT_EQ(back->messages[i + 1].text, original->messages[i].text);
      }
      EXPECT_EQ(back->cwd, "/w");
    }
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(RUNS));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(RUNS));
    // The store lists exactly those sessions.
    const std::vector<fs::path> listed = registered_tool(target).list_sessions();
    EXPECT_EQ(std::set<fs::path>(listed.begin(), listed.end()), paths);
  }
}

}  // namespace
}  // namespace driftbox::testing
