// The quick scan of a JSON line, and unescaping the strings it located. The scan itself is in
// json_scanner.h: here it is compiled with the JSON layer's usual vector forms, and on x86-64
// json_scan_wide.cc compiles it again with 32-byte ones, which the walk of lines taken together
// takes where the processor has them.
#include "json/json_scan.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "json/json_scanner.h"

namespace driftbox::json::scan {

static_assert(sizeof(Node) == 12 && std::is_trivially_copyable_v<Node>);

namespace {

// The processors the wide scan runs on: those with AVX2 and the bit instructions that came with
// it (json_scan_wide.cc is compiled for all of them).
bool wide_scan_runs() {
#if DRIFTBOX_WIDE_SCAN
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

// Whether a line's scan takes the wide form: known at first use, so that a choice made while
// the program starts (take_wide_scan) is not undone by this file's own start.
bool& wide_scan_taken() {
  static bool taken = wide_scan_available();
  return taken;
}

}  // namespace

bool wide_scan_available() {
  static const bool runs = wide_scan_runs();
  return runs;
}

void take_wide_scan(bool wide) { wide_scan_taken() = wide && wide_scan_available(); }

void Line::release() {
  nodes_ = Region();
  std::string().swap(rewritten_);
  size_ = 0;
  capacity_ = 0;
}

// A line scanned alone (a giant one) keeps the usual form: the wide one gave the rows of giant
// texts nothing measurable and made V3 (a 34 MB line of 17 million tiny values) slower, 24.1
// against 21.0 ms, for fewer instructions, the time going to the system's page zeroing
// (bench/README.md, 'The wide scan'). The walk of lines taken together is where it pays.
bool scan_line(const char* text, std::size_t size, Line& line, const Room& room) {
  if (size > narrow::MAX_SIZE) return false;
  narrow::Scanner scanner(text, size, line, std::min(room.max_values, most_values(size)),
                          std::max<std::size_t>(room.fold_arrays_from, 1));
  if (scanner.run()) return true;
  if (scanner.out_of_room()) line.release();
  return false;
}

bool scan_indexed_line(const char* text, std::size_t size, const std::uint32_t* structurals,
                       std::size_t count, std::uint32_t offset, Line& line, const Room& room,
                       std::size_t& taken) {
#if DRIFTBOX_WIDE_SCAN
  if (wide_scan_taken()) {
    return wide::scan_indexed_line(text, size, structurals, count, offset, line, room, taken);
  }
#endif
  return narrow::scan_indexed_line(text, size, structurals, count, offset, line, room, taken);
}

void append_unescaped(std::string_view raw, std::string& out, std::size_t limit) {
  const std::size_t start = out.size();
  const char* const data = raw.data();
  std::size_t i = 0;
  while (i < raw.size()) {
    const void* backslash = std::memchr(data + i, '\\', raw.size() - i);
    const std::size_t run_end =
        backslash ? static_cast<std::size_t>(static_cast<const char*>(backslash) - data)
                  : raw.size();
    const std::size_t room = limit - (out.size() - start);
    if (run_end - i >= room) {
      // Enough: stop at the end of the character that reaches the limit.
      std::size_t stop = i + room;
      while (stop < run_end && (static_cast<unsigned char>(data[stop]) & 0xC0) == 0x80) ++stop;
      out.append(data + i, stop - i);
      return;
    }
    out.append(data + i, run_end - i);
    i = run_end;
    if (i == raw.size()) return;
    // The scan checked every escape.
    const char kind = data[i + 1];
    switch (kind) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        unsigned code = static_cast<unsigned>(narrow::hex4(data + i + 2));
        if (code >= 0xD800 && code <= 0xDBFF) {
          const unsigned low = static_cast<unsigned>(narrow::hex4(data + i + 8));
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        narrow::append_utf8(code, out);
        i += 6;
        if (out.size() - start >= limit) return;
        continue;
      }
      default: out.push_back(kind); break;  // '"', '\\' and '/' stand for themselves
    }
    i += 2;
    if (out.size() - start >= limit) return;
  }
}

}  // namespace driftbox::json::scan
