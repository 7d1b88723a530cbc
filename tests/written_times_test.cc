// Every time a conversion makes is the current time: never before the run began, never after it
// ended (milliseconds cut, so the run's start counts cut too).
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace driftbox::testing {
namespace {

namespace fs = std::filesystem;

long long now_millis() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// "2025-03-07T09:05:02.047Z" in milliseconds since 1970.
long long millis_of(const std::string& text) {
  struct tm utc {};
  utc.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  utc.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  utc.tm_mday = std::stoi(text.substr(8, 2));
  utc.tm_hour = std::stoi(text.substr(11, 2));
  utc.tm_min = std::stoi(text.substr(14, 2));
  utc.tm_sec = std::stoi(text.substr(17, 2));
  return static_cast<long long>(timegm(&utc)) * 1000 + std::stoi(text.substr(20, 3));
}

std::vector<std::string> times_in(const std::string& text) {
  static const std::regex pattern(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    found.push_back(it->str());
  }
  return found;
}

using WrittenTimes = TempHome;

// Sources without times of their own, so that every time written is made by the run: the Codex
// session meta and every response item, Claude Code's times of messages that had none, Grok's
// created_at and updated_at (and the import notice's time everywhere).
TEST_F(WrittenTimes, AreNeverBeforeTheRunStarted) {
  const fs::path claude = home / "src/c1.jsonl";
  const fs::path codex = home / "src/rollout-x1.jsonl";
  const fs::path grok = home / "src/g/chat_history.jsonl";
  write_file(claude, claude_session_text("/w"));
  write_file(codex, codex_session_text("/w"));
  write_file(grok, R"({"type":"user","content":[{"type":"text","text":"hi"}]})"
                   "\n");
  const struct {
    fs::path source;
    const char* target;
  } runs[] = {{claude, "codex"}, {claude, "grok"}, {codex, "claude"},
              {codex, "grok"},   {grok, "claude"}, {grok, "codex"}};
  // A few rounds: a clock that lags does not lag in every run.
  for (int round = 0; round < 3; ++round) {
    for (const auto& run : runs) {
      SCOPED_TRACE(run.source.string() + " -> " + run.target);
      const long long start = now_millis();
      const RunResult r = run_driftbox({run.source.string(), run.target}, home.string());
      const long long end = now_millis();
      ASSERT_EQ(r.status, 0) << r.err;
      const fs::path written = r.out.substr(0, r.out.find('\n'));
      std::string text;
      // Every file the conversion wrote: Grok's summary beside its history too.
      for (const fs::directory_entry& e : fs::directory_iterator(written.parent_path())) {
        if (e.is_regular_file()) text += read_file(e.path());
      }
      const std::vector<std::string> times = times_in(text);
      EXPECT_FALSE(times.empty());
      for (const std::string& time : times) {
        EXPECT_GE(millis_of(time), start) << time;
        EXPECT_LE(millis_of(time), end) << time;
      }
      if (std::string_view(run.target) == "codex") {
        // The rollout's name holds the time to the second: "rollout-2025-03-07T09-05-02-...".
        const std::string name = written.filename().string();
        std::string stamp = name.substr(8, 19) + ".000Z";
        stamp[13] = ':';
        stamp[16] = ':';
        EXPECT_GE(millis_of(stamp), start / 1000 * 1000) << name;
        EXPECT_LE(millis_of(stamp), end) << name;
      }
      fs::remove_all(home / ".claude");
      fs::remove_all(home / ".codex");
      fs::remove_all(home / ".grok");
    }
  }
}

}  // namespace
}  // namespace driftbox::testing
