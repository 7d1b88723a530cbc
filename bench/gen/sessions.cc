// What every session maker draws on: the seeded random numbers, the line sink, ids, times,
// working directories and the tools' folder names. The makers themselves are in
// {claude,codex,grok}_session.cc, the text makers they share in text.h, the order of a shape's
// turns in maker.h.
#include "gen/sessions.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "gen/text.h"

namespace driftbox::bench {

std::uint64_t Random::spread(std::uint64_t lo, std::uint64_t hi) {
  // Returns without drawing, so a range of at most one value leaves the random sequence where it
  // was. For wider ranges lo must be above zero, since shifting zero yields only empty bands.
  if (hi <= lo + 1) return lo;
  // Pick a power-of-two band first, then a value inside it: integer-only, so the same everywhere.
  int bands = 0;
  while ((lo << (bands + 1)) < hi && bands < 40) ++bands;
  // For lo 40 and hi 6000 bands ends at 7, so band_lo is one of 40, 80, up to 5120, and the top
  // band is cut at 6000. Each band is equally likely, which favours small values.
  const std::uint64_t band_lo = lo << below(static_cast<std::uint64_t>(bands) + 1);
  const std::uint64_t band_hi = std::min(band_lo * 2, hi);
  return band_lo + below(band_hi - band_lo);
}

void LineSink::end_line() {
  buffer_.push_back('\n');
  // Counts the line with its newline as soon as it ends, whether or not it has been flushed, so
  // bytes_ is independent of when writes happen.
  bytes_ += buffer_.size() - line_start_;
  ++lines_;
  line_start_ = buffer_.size();
  if (file_ != nullptr && buffer_.size() >= (std::size_t{4} << 20)) flush();
}

void LineSink::flush() {
  // Without a file the buffer simply keeps everything. With one, only finished lines up to
  // line_start_ go out, and a line still being built moves to the front.
  if (file_ == nullptr || line_start_ == 0) return;
  if (std::fwrite(buffer_.data(), 1, line_start_, file_) != line_start_) good_ = false;
  buffer_.erase(0, line_start_);
  line_start_ = 0;
}

std::optional<Shape> shape_named(std::string_view name) {
  for (std::size_t i = 0; i < std::size(SHAPE_NAMES); ++i) {
    // The index is cast straight to Shape, so SHAPE_NAMES must list the names in the order of the
    // enumerators, counted from zero.
    if (SHAPE_NAMES[i] == name) return static_cast<Shape>(i);
  }
  return std::nullopt;
}

std::string uuid_v4(Random& random) {
  std::uint64_t a = random.next();
  std::uint64_t b = random.next();
  // Bits 12 to 15 are printed when i is 3, right after the second hyphen, which makes the version
  // the first digit of the third group.
  a = (a & ~0xF000ULL) | 0x4000ULL;                         // version 4
  b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC variant
  std::string out;
  out.reserve(36);
  for (int i = 15; i >= 0; --i) {
    out.push_back(HEX[(a >> (i * 4)) & 0xF]);
    if (i == 8 || i == 4) out.push_back('-');
  }
  out.push_back('-');
  for (int i = 15; i >= 0; --i) {
    out.push_back(HEX[(b >> (i * 4)) & 0xF]);
    if (i == 12) out.push_back('-');
  }
  return out;
}

// The low 48 bits of ms become the first 12 hex digits, split around the hyphen at position 8: ms
// 1000 is 3e8 and gives 00000000-03e8-7 and so on. Random digits fill the rest, and the variant
// set by uuid_v4 stays.
std::string uuid_v7(Random& random, std::int64_t ms) {
  std::string out = uuid_v4(random);
  std::string stamp;
  for (int i = 11; i >= 0; --i)
    stamp.push_back(HEX[(static_cast<std::uint64_t>(ms) >> (i * 4)) & 0xF]);
  out.replace(0, 8, stamp, 0, 8);
  out.replace(9, 4, stamp, 8, 4);
  out[14] = '7';
  return out;
}

std::string iso_time(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  // Uses UTC, as the trailing Z says: ms 1500 gives 1970-01-01T00:00:01.500Z.
  gmtime_r(&seconds, &tm);
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buffer;
}

// Turns /home/a.b into -home-a-b. Different paths can share one result, so the path can't be
// recovered from it.
std::string claude_project_folder(std::string_view cwd) {
  std::string out;
  for (std::size_t i = 0; i < cwd.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(cwd[i]);
    if ((c & 0xC0) == 0x80) continue;  // one hyphen per character, not per byte
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out.push_back(keep ? static_cast<char>(c) : '-');
  }
  return out;
}

std::string grok_project_folder(std::string_view cwd) {
  static constexpr char UPPER[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : cwd) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(UPPER[c >> 4]);
      out.push_back(UPPER[c & 15]);
    }
  }
  // These two names consist of kept characters only, but in a path they mean the current and the
  // parent folder, so their dots are escaped as well.
  if (out == ".") return "%2E";
  if (out == "..") return "%2E%2E";
  return out;
}

std::string pick_cwd(Random& random, bool ascii_only) {
  std::string cwd;
  // Redraws until the path fits, so CWDS needs at least one pure ASCII entry, and ascii_only can
  // change how many draws are used up.
  do cwd = pick(random, CWDS);
  while (ascii_only && std::any_of(cwd.begin(), cwd.end(), [](char c) { return c & 0x80; }));
  return cwd;
}

}  // namespace driftbox::bench
