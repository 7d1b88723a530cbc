// JSON objects and the compact writer.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "json/json.h"
#include "json/json_bytes.h"
#include "json/json_scan.h"

namespace driftbox::json {

namespace {

// Byte order, not locale: keys compare as unsigned bytes and a prefix sorts first.
bool key_less(std::string_view a, std::string_view b) { return a < b; }

}  // namespace

const Value* Object::find(std::string_view key) const {
  auto it =
      std::lower_bound(members_.begin(), members_.end(), key,
                       [](const Member& m, std::string_view k) { return key_less(m.first, k); });
  if (it == members_.end() || it->first != key) return nullptr;
  return &it->second;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

void Object::insert(std::string key, Value value) {
  auto it =
      std::lower_bound(members_.begin(), members_.end(), key,
                       [](const Member& m, std::string_view k) { return key_less(m.first, k); });
  if (it != members_.end() && it->first == key) {
    it->second = std::move(value);
    return;
  }
  members_.emplace(it, std::move(key), std::move(value));
}

Object Object::from_unsorted(std::vector<Member> members) {
  // Stable, so that among equal keys the later member stays later and wins below.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return key_less(a.first, b.first); });
  Object object;
  object.members_.reserve(members.size());
  for (Member& m : members) {
    if (!object.members_.empty() && object.members_.back().first == m.first) {
      object.members_.back().second = std::move(m.second);
    } else {
      object.members_.push_back(std::move(m));
    }
  }
  return object;
}

bool operator==(const Object& a, const Object& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

namespace {

// The escape of each byte a JSON string cannot hold as it is (the bytes below 0x20, '"' and
// '\\'), padded to eight bytes so that it is written with one store: the two-character forms
// where there is one, "\u00XX" for the other control characters.
struct Escape {
  char text[8];
  std::size_t length;
};
constexpr std::array<Escape, 0x60> make_escapes() {
  constexpr char HEX[] = "0123456789abcdef";
  std::array<Escape, 0x60> table{};
  for (unsigned c = 0; c < 0x20; ++c) {
    table[c] = Escape{{'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15], 0, 0}, 6};
  }
  const auto two = [&](unsigned char c, char letter) {
    table[c] = Escape{{'\\', letter, 0, 0, 0, 0, 0, 0}, 2};
  };
  two('"', '"');
  two('\\', '\\');
  two('\b', 'b');
  two('\t', 't');
  two('\n', 'n');
  two('\f', 'f');
  two('\r', 'r');
  return table;
}
constexpr std::array<Escape, 0x60> ESCAPES = make_escapes();
// The written-form check (compact_escape_end) and the walk that rewrites a line into written
// form (short_escape_letter) know the same two-character escapes.
constexpr bool short_escapes_agree() {
  for (unsigned char c = 0; c < 0x20; ++c) {
    if ((ESCAPES[c].length == 2) != has_short_escape(c)) return false;
  }
  for (unsigned char c = 0; c < 0x60; ++c) {
    const char letter = ESCAPES[c].length == 2 ? ESCAPES[c].text[1] : 0;
    if (letter != short_escape_letter(c)) return false;
  }
  return true;
}
static_assert(short_escapes_agree());

// Writes the escape of c (a byte that needs one) at to and returns its length. Eight bytes are
// always written: to must have room for them.
inline std::size_t write_escape(unsigned char c, char* to) {
  const Escape& escape = ESCAPES[c];
  std::memcpy(to, escape.text, sizeof escape.text);
  return escape.length;
}

// Copies count bytes from from to to, 16 at a time and at least 32: up to 31 bytes past the end
// of both may be read and written, so both must have that room. The first 32 take no branch: the
// stretches between a text's escapes are mostly that short, and a loop whose count varies from
// stretch to stretch mispredicted at most of them (a 200 MB Grok session into Codex: user time
// 5-10% less). Copies of a fixed 16 bytes are one vector load and store each.
inline void copy_over(char* to, const char* from, std::size_t count) {
  std::memcpy(to, from, 16);
  std::memcpy(to + 16, from + 16, 16);
  for (std::size_t done = 32; done < count; done += 16) std::memcpy(to + done, from + done, 16);
}

// From this size a text's room in out is made first.
constexpr std::size_t LONG_TEXT = std::size_t{1} << 16;

// At least the size of text as a JSON string literal: each byte that needs an escape takes at
// most six.
std::size_t escaped_size_bound(std::string_view text) {
  std::size_t escapes = 0;
  std::size_t at = 0;
  for (; at + 64 <= text.size(); at += 64) {
    escapes += bit_count(escape_mask(text.data() + at));
  }
  for (; at < text.size(); ++at) escapes += needs_escape(static_cast<unsigned char>(text[at]));
  return text.size() + 5 * escapes + 2;
}

// Appends text escaped, between quotes when quoted.
// Tuned for speed. Measured: 64-byte blocks with every escape of a block taken in turn, one
// 8-byte store per escape and short plain strings straight through took string_writer from
// 0.95 to 1.88 GB/s on Grok's texts and from 1.29 to 2.11 GB/s on Claude's, and W3 down 9-14%
// (bench/README.md, 'After optimisation'). The tests hold it to a byte-at-a-time escaper.
void append_escaped(std::string_view text, std::string& out, bool quoted) {
  // A long text gets room for all of it first: out growing step by step would copy what it holds
  // each time, twice the text in all, and touch that much fresh memory (bench/README.md, 'Lazy
  // parsing').
  if (text.size() >= LONG_TEXT) out.reserve(out.size() + escaped_size_bound(text));
  // Real texts need an escape every few dozen bytes (line feeds, quotes, backslashes), so the
  // quoted text is gathered in a small buffer and appended to out in big pieces rather than
  // piece by piece.
  constexpr std::size_t FLUSH_AT = 4096;
  // Room for one more block with every byte of it escaped, the copies past its end and the
  // padding of its last escape.
  char local[FLUSH_AT + 64 * 6 + 32];
  std::size_t n = 0;
  if (quoted) local[n++] = '"';
  const char* at = text.data();
  const char* const end = at + text.size();
  // Where the masks are found byte by byte, so is the text.
  if constexpr (VECTOR_MASKS) {
    // Sixty-four bytes at a time, taking every byte to escape in the block in turn; the plain
    // stretches between them are copied by copy_over, which may read up to 31 bytes past the
    // block: so a block needs 96 readable bytes. Only its first length bytes are taken.
    const auto take_block = [&](const char* block, std::size_t length) {
      std::uint64_t mask = escape_mask(block);
      if (length < 64) mask &= (std::uint64_t{1} << length) - 1;
      std::size_t plain_from = 0;
      while (mask != 0) {
        const auto position = static_cast<std::size_t>(__builtin_ctzll(mask));
        copy_over(local + n, block + plain_from, position - plain_from);
        n += position - plain_from;
        n += write_escape(static_cast<unsigned char>(block[position]), local + n);
        plain_from = position + 1;
        mask &= mask - 1;
      }
      copy_over(local + n, block + plain_from, length - plain_from);
      n += length - plain_from;
      if (n >= FLUSH_AT) {
        out.append(local, n);
        n = 0;
      }
    };
    for (; end - at >= 96; at += 64) take_block(at, 64);
    // The last bytes (fewer than 96: all of a short text, such as a turn of a few words) are
    // copied into a block padded with bytes that need no escape, and taken the same way rather
    // than byte by byte. Measured (callgrind), together with ids' random bytes taken from their
    // pool in pieces: a 10 MB Grok history of tiny turns into Claude Code, 318 to 279 million
    // instructions (bench/README.md, 'Written form'). A text of 96 bytes or more gives its last 96
    // whole: the copy of a size that varies from text to text mispredicted (the same history: user
    // time about 5% less).
    if (at < end) {
      const auto rest = static_cast<std::size_t>(end - at);
      char tail[96 + 96];
      const char* from = tail;
      if (text.size() >= 96) {
        // The text's last 96 bytes, in copies of fixed size, which take no branch on the size.
        std::memcpy(tail, end - 96, 96);
        std::memset(tail + 96, 'x', 96);
        from = tail + 96 - rest;
      } else {
        std::memcpy(tail, at, rest);
        std::memset(tail + rest, 'x', sizeof tail - rest);
      }
      take_block(from, std::min<std::size_t>(rest, 64));
      if (rest > 64) take_block(from + 64, rest - 64);
      at = end;
    }
  }
  for (; at < end; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (needs_escape(c)) {
      n += write_escape(c, local + n);
    } else {
      local[n++] = static_cast<char>(c);
    }
    if (n >= FLUSH_AT) {
      out.append(local, n);
      n = 0;
    }
  }
  if (quoted) local[n++] = '"';
  out.append(local, n);
}

}  // namespace

void append_json_string(std::string_view text, std::string& out) {
  append_escaped(text, out, true);
}

void append_escaped_piece(std::string_view text, std::string& out) {
  append_escaped(text, out, false);
}

bool is_compact_escaped(std::string_view raw) {
  if (raw.empty()) return true;  // an empty view may have no bytes at all to search
  const char* at = raw.data();
  const char* const end = at + raw.size();
  // Sixty-four bytes at a time, taking every backslash of a block in turn: a text written with
  // an escape every line holds one every few dozen bytes, and searching for each one afresh cost
  // more than the scan of the whole line (bench/README.md, 'Written form').
  while (end - at >= 64) {
    std::uint64_t mask = backslash_mask(at);
    const char* next = at + 64;
    while (mask != 0) {
      const char* escape_end =
          compact_escape_end(at + static_cast<std::size_t>(__builtin_ctzll(mask)), end);
      if (escape_end == nullptr) return false;
      // An escape may end in the next block (its backslashes then belong to it, not to a new
      // escape): the search goes on from its end.
      if (escape_end - at >= 64) {
        next = escape_end;
        break;
      }
      mask &= ~std::uint64_t{0} << (escape_end - at);
    }
    at = next;
  }
  while (at < end) {
    const void* found = std::memchr(at, '\\', static_cast<std::size_t>(end - at));
    if (found == nullptr) return true;
    at = compact_escape_end(static_cast<const char*>(found), end);
    if (at == nullptr) return false;
  }
  return true;
}

std::size_t written_prefix_size(std::string_view written, std::size_t size) {
  const char* const data = written.data();
  const std::size_t length = written.size();
  std::size_t at = 0;     // in written
  std::size_t taken = 0;  // bytes of the text that written[0, at) stands for
  // The length of the escape whose backslash is at.
  const auto escape_length = [&](std::size_t escape) { return data[escape + 1] == 'u' ? 6 : 2; };
  // Each byte of written stands for at least one of the text.
  if (length <= size) return length;
  // Sixty-four bytes at a time, taking each backslash of a block in turn: a pasted log escapes
  // every dozen bytes or so.
  while (VECTOR_MASKS && taken < size && length - at >= 64) {
    const std::size_t block = at;
    std::uint64_t mask = backslash_mask(data + block);
    // A block starts where an escape or none does. One whose escapes all end within it, and
    // which does not reach the size, is counted whole: each escape's backslash and letter stand
    // for one byte, and a "\u00xx" takes four more. A tool's output is cut after thousands of
    // bytes with an escape every few dozen.
    std::size_t stands_for = 64;
    if (mask != 0) {
      const std::uint64_t letters = letters_after_runs(mask);
      const std::uint64_t unicode = letters & byte_mask(data + block, 'u');
      stands_for = escapes_next_block(mask) || (unicode >> 60) != 0
                       ? 0
                       : 64 - bit_count(mask | letters) / 2 - 4 * bit_count(unicode);
    }
    if (size - taken > stands_for && stands_for != 0) {
      taken += stands_for;
      at += 64;
      continue;
    }
    std::size_t next = block + 64;
    for (;;) {
      const std::size_t escape = mask != 0 ? block + __builtin_ctzll(mask) : block + 64;
      if (escape - at >= size - taken) return at + (size - taken);
      taken += escape - at;
      at = escape;
      if (mask == 0) break;
      at += escape_length(escape);
      ++taken;
      if (taken == size) return at;
      // An escape may end in the next block: its backslashes are the escape's, not new ones.
      if (at - block >= 64) {
        next = at;
        break;
      }
      mask &= ~std::uint64_t{0} << (at - block);
    }
    at = next;
  }
  while (taken < size && at < length) {
    at += data[at] == '\\' ? escape_length(at) : 1;
    ++taken;
  }
  return std::min(at, length);
}

void append_unescaped(std::string_view escaped, std::string& out) {
  scan::append_unescaped(escaped, out);
}

void append_json_float(double value, std::string& out) {
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0) {
    out.append("0.0");
    return;
  }
  // Shortest round-trip digits in scientific form, e.g. "1.2345e+04".
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const int n = static_cast<int>(digits.size());
  if (exponent >= -5 && exponent <= 15) {
    if (n - 1 <= exponent) {
      out.append(digits);
      out.append(static_cast<std::size_t>(exponent - n + 1), '0');
      out.append(".0");
    } else if (exponent >= 0) {
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(exponent + 1));
    } else {
      out.append("0.");
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits);
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  out.append(std::to_string(exponent < 0 ? -exponent : exponent));
}

void append_compact_json(const Value& value, std::string& out) {
  switch (value.kind()) {
    case Value::Kind::Null: out.append("null"); return;
    case Value::Kind::Bool: out.append(*value.as_bool() ? "true" : "false"); return;
    case Value::Kind::Unsigned: {
      char buffer[24];
      auto r = std::to_chars(buffer, buffer + sizeof buffer, *value.as_unsigned());
      out.append(buffer, r.ptr);
      return;
    }
    case Value::Kind::Signed: {
      char buffer[24];
      auto r = std::to_chars(buffer, buffer + sizeof buffer, *value.as_signed());
      out.append(buffer, r.ptr);
      return;
    }
    case Value::Kind::Float: append_json_float(*value.as_float(), out); return;
    case Value::Kind::String: append_json_string(*value.as_string(), out); return;
    case Value::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& element : *value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        append_compact_json(element, out);
      }
      out.push_back(']');
      return;
    }
    case Value::Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : *value.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(key, out);
        out.push_back(':');
        append_compact_json(member, out);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string compact_json(const Value& value) {
  std::string out;
  append_compact_json(value, out);
  return out;
}

}  // namespace driftbox::json
