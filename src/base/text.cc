// UTF-8 sequences, lossy UTF-8, path display and Unicode white-space trimming.
#include "base/text.h"

// simdjson's validator is the fastest UTF-8 check we have measured (about 9 GB/s); its header
// costs about 2.6 s of compile time, paid here and in the JSON parser only.
#include <simdjson.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace driftbox {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The sequence at bytes[i]: when well formed, its length and true; otherwise the length of its
// maximal start that could still have become one (at least 1), which one U+FFFD replaces, and
// false.
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence scan_sequence(std::string_view bytes, std::size_t i) {
  const auto b = static_cast<unsigned char>(bytes[i]);
  if (b < 0x80) return {1, true};
  std::size_t need;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    need = 2, low = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    need = 2;
  } else if (b == 0xED) {
    need = 2, high = 0x9F;
  } else if (b == 0xF0) {
    need = 3, low = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else if (b == 0xF4) {
    need = 3, high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= bytes.size()) return {k, false};
    const auto c = static_cast<unsigned char>(bytes[i + k]);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (c < lo || c > hi) return {k, false};
  }
  return {need + 1, true};
}

// The code point of the well-formed sequence of length bytes at text[i].
std::uint32_t code_point_at(std::string_view text, std::size_t i, std::size_t length) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (length == 1) return b;
  std::uint32_t cp = b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  return cp;
}

// The Unicode White_Space property.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const Sequence sequence = scan_sequence(text, at);
  return sequence.valid ? sequence.length : 0;
}

std::size_t utf8_character_start(std::string_view text, std::size_t at) {
  for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
    if (utf8_sequence_length(text, at - back) > back) return at - back;
  }
  return at;
}

bool is_valid_utf8(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

void prepare_utf8_check() { (void)is_valid_utf8(std::string_view()); }

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Sequence sequence = scan_sequence(bytes, i);
    if (sequence.valid) {
      out.append(bytes.substr(i, sequence.length));
    } else {
      out.append(REPLACEMENT);
    }
    i += sequence.length;
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

ControlCharacter control_character_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {};
  const auto byte = [&](std::size_t i) -> char32_t {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const char32_t lead = byte(0);
  if (lead < 0x20 || lead == 0x7F) return {lead, 1};
  // U+0080-U+009F: C2 80-9F. A lead byte is no other sequence's continuation, so a match here is
  // a character of its own wherever it stands.
  if (lead == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return {byte(1), 2};
  if (lead == 0xE2) {
    const char32_t second = byte(1), third = byte(2);
    // U+202A-U+202E: E2 80 AA-AE; U+2066-U+2069: E2 81 A6-A9.
    if ((second == 0x80 && third >= 0xAA && third <= 0xAE) ||
        (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
      return {0x2000 | (second & 0x3F) << 6 | (third & 0x3F), 3};
    }
  }
  return {};
}

bool holds_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (control_character_at(text, i).length != 0) return true;
  }
  return false;
}

void append_control_spelling(char32_t code, std::string& out) {
  constexpr char HEX[] = "0123456789abcdef";
  const bool byte = code < 0x80;
  out.append(byte ? "\\x" : "\\u");
  for (int shift = byte ? 4 : 12; shift >= 0; shift -= 4) out.push_back(HEX[(code >> shift) & 0xF]);
}

std::string display_text(std::string_view text) {
  std::string valid = lossy_utf8(text);
  if (!holds_control_character(valid)) return valid;
  std::string shown;
  shown.reserve(valid.size() + 16);
  for (std::size_t i = 0; i < valid.size();) {
    const ControlCharacter control = control_character_at(valid, i);
    if (control.length == 0) {
      shown.push_back(valid[i++]);
    } else {
      append_control_spelling(control.code, shown);
      i += control.length;
    }
  }
  return shown;
}

namespace {

// Sixteen bytes as one value, in the vector extension GCC and clang share: each compiles it to
// the machine's own vector instructions (SSE2 on x86-64, NEON on aarch64) from this one text.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// The position, within its eight bytes, of the last byte flagged (0xFF) in word, which holds
// them in memory order.
std::size_t last_flagged(std::uint64_t word) {
  const int skipped =
      std::endian::native == std::endian::little ? std::countl_zero(word) : std::countr_zero(word);
  return 7 - static_cast<std::size_t>(skipped) / 8;
}

}  // namespace

std::size_t find_last_byte(std::string_view text, char c) {
  // Tuned for speed: the JSON-lines reader searches every chunk it reads for its last line feed,
  // so a long line is searched through once. Measured on one 8 MB line in 64 KB pieces: 24-42
  // GB/s, against 11-16 GB/s eight bytes at a time in an integer, 1.8-2.9 GB/s byte by byte
  // (string_view::rfind) and 51-57 GB/s for glibc's memrchr; converting a 108 MB session of one
  // giant line took the same time as with memrchr (bench/README.md, 'Portable forms').
  Bytes16 pattern;
  for (int i = 0; i < 16; ++i) pattern[i] = static_cast<unsigned char>(c);
  const char* const data = text.data();
  std::size_t end = text.size();
  for (; end >= 32; end -= 32) {
    Bytes16 low, high;
    std::memcpy(&low, data + end - 32, sizeof low);
    std::memcpy(&high, data + end - 16, sizeof high);
    // Each byte of a comparison is 0xFF where equal, 0 elsewhere.
    const auto low_equal = low == pattern;
    const auto high_equal = high == pattern;
    const auto either = low_equal | high_equal;
    std::uint64_t any[2];
    std::memcpy(any, &either, sizeof any);
    if ((any[0] | any[1]) == 0) continue;
    std::uint64_t words[4];
    std::memcpy(words, &low_equal, 16);
    std::memcpy(words + 2, &high_equal, 16);
    for (std::size_t k = 4; k-- > 0;) {
      if (words[k] != 0) return end - 32 + 8 * k + last_flagged(words[k]);
    }
  }
  while (end > 0) {
    if (data[--end] == c) return end;
  }
  return std::string_view::npos;
}

std::size_t find_bytes(std::string_view text, std::string_view word, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  // Tuned for speed: the Codex writer searches every rollout of the store for a word. Measured
  // on 8 MB of rollout text for "session_meta": memmem 8.1-8.5 GB/s, std::string_view::find 2.5
  // GB/s, std::boyer_moore_horspool_searcher 2.6-2.7 GB/s (bench/README.md, 'Portable forms').
  // memmem is in glibc, musl, macOS and the BSDs.
  const void* hit = ::memmem(text.data() + from, text.size() - from, word.data(), word.size());
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

namespace {

// Where the white space at the start of text ends. A byte that starts no well-formed sequence is
// not white space, so it ends there.
std::size_t leading_white_space_end(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = utf8_sequence_length(text, begin);
    if (length == 0 || !is_white_space(code_point_at(text, begin, length))) break;
    begin += length;
  }
  return begin;
}

}  // namespace

bool is_blank(std::string_view text) { return leading_white_space_end(text) == text.size(); }

std::string_view trim_white_space(std::string_view text) {
  const std::size_t begin = leading_white_space_end(text);
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = utf8_character_start(text, end - 1);
    const std::size_t length = utf8_sequence_length(text, start);
    if (length == 0 || start + length != end) break;
    if (!is_white_space(code_point_at(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace driftbox
