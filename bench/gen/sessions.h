// Seeded makers of realistic session files of the three tools, for benchmarks and output checks.
// Everything drawn here comes from Random with integer arithmetic only, so one seed gives the same
// bytes on every machine and compiler: the output checksums in bench/expected depend on that.
// So does the order of the draws: two draws never share an expression whose order C++ leaves
// open (the operands of +, the arguments of one call), where GCC draws the last first and clang
// the first. Texts put together from several draws draw them into names first, last part
// first, the order in which the checksums were made.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace driftbox::bench {

/// splitmix64: small, fast, and the same sequence everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  /// Uniform in [0, n); n > 0.
  std::uint64_t below(std::uint64_t n) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
  }
  /// Uniform in [lo, hi].
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
  bool chance(unsigned percent) { return below(100) < percent; }
  /// Roughly log-uniform in [lo, hi): many short values, a few long ones (like real texts).
  std::uint64_t spread(std::uint64_t lo, std::uint64_t hi);

 private:
  std::uint64_t state_;
};

/// JSON lines collected either straight into a file (written out in big chunks) or in memory.
class LineSink {
 public:
  /// file == nullptr keeps everything in memory (see memory()).
  explicit LineSink(std::FILE* file = nullptr) : file_(file) {}
  ~LineSink() { flush(); }
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;

  /// The text the current line is appended to.
  std::string& text() { return buffer_; }
  /// Ends the current line with "\n".
  void end_line();
  void flush();
  /// Bytes of all lines ended so far.
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t lines() const { return lines_; }
  /// In-memory mode: every line so far.
  const std::string& memory() const { return buffer_; }
  /// False once a write to the file failed.
  bool good() const { return good_; }

 private:
  std::FILE* file_;
  std::string buffer_;
  std::size_t line_start_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t lines_ = 0;
  bool good_ = true;
};

/// Who the session belongs to and when it starts (milliseconds since 1970, UTC).
struct SessionInfo {
  std::string id;
  std::string cwd;
  std::int64_t start_ms = 0;
};

/// What a one-session maker makes. Every shape is drawn from the seed and ends near the
/// requested size; only mixed is what the store makers use.
enum class Shape {
  /// Turns of every kind, with texts of every kind: what the tools write day to day.
  mixed,
  /// A few short turns, then one tool result (a `cat` of a big log) holding nearly every byte.
  giant_tool_result,
  /// A few short turns, then one typed user message (pasted prose, code and output) holding
  /// nearly every byte.
  giant_user_text,
  /// Many short turns and few tool calls: lines of a few hundred bytes.
  tiny_lines,
  /// Like mixed, but every text is printable ASCII with nothing to escape but line feeds.
  ascii,
  /// Like mixed, but texts are dense with escapes: quotes, backslashes, tabs, control
  /// characters, terminal colour sequences (and, where the tool escapes them, non-ASCII).
  escapes,
  /// A few short turns, then one tool call whose structured result, in a member no reader
  /// reads, is an array of single digits holding nearly every byte: one value per two bytes,
  /// the most a line can hold.
  tiny_values,
};
/// The names --shape takes, in the order of the enum.
inline constexpr std::string_view SHAPE_NAMES[] = {
    "mixed", "giant-tool-result", "giant-user-text", "tiny-lines",
    "ascii", "escapes",           "tiny-values"};
std::optional<Shape> shape_named(std::string_view name);

/// What a maker wrote: how many messages driftbox's reader keeps from it, and the time of the
/// last record.
struct Written {
  std::uint64_t messages = 0;
  std::int64_t end_ms = 0;
};

/// A Claude Code transcript of about target_bytes (it ends with the turn that crosses it).
Written write_claude(Random& random, const SessionInfo& info, std::uint64_t target_bytes,
                     Shape shape, LineSink& sink);
/// A Codex rollout; the session meta line carries ~18 KB of base instructions when asked.
Written write_codex(Random& random, const SessionInfo& info, std::uint64_t target_bytes,
                    bool base_instructions, Shape shape, LineSink& sink);
/// A Grok chat_history.jsonl.
Written write_grok(Random& random, const SessionInfo& info, std::uint64_t target_bytes, Shape shape,
                   LineSink& sink);
/// The summary.json that goes beside a Grok chat history (pretty-printed, as Grok writes it).
std::string grok_summary(Random& random, const SessionInfo& info, const Written& written,
                         std::uint64_t records, Shape shape);

std::string uuid_v4(Random& random);
/// A time-ordered id, as current Codex releases make them.
std::string uuid_v7(Random& random, std::int64_t ms);
/// 2025-03-07T09:05:02.047Z
std::string iso_time(std::int64_t ms);
/// Claude Code's project folder name: every character but an ASCII letter or digit becomes "-".
std::string claude_project_folder(std::string_view cwd);
/// Grok's project folder name: percent-encoded working directory.
std::string grok_project_folder(std::string_view cwd);
/// A working directory from a fixed pool (spaces, accents and dots included); ascii_only draws
/// again until it holds no accent.
std::string pick_cwd(Random& random, bool ascii_only = false);

}  // namespace driftbox::bench
