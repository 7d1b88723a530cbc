// JSON objects and the compact writer.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "conventions/json.h"

namespace driftbox::json {

namespace {

// Byte order, not locale: keys compare as unsigned bytes and a prefix sorts first.
bool key_less(std::string_view a, std::string_view b) { return a < b; }

}  // namespace

const Value* Object::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const Member& m, std::string_view k) { return key_less(m.first, k); });
  if (it == members_.end() || it->first != key) return nullptr;
  return &it->second;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

void Object::insert(std::string key, Value value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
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

// The letter of the two-character escape of each byte that has one ('"', '\\', and five
// control characters); 0 for the other bytes below 0x20, which take "\u00XX".
constexpr std::array<char, 256> short_escapes() {
  std::array<char, 256> table{};
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}
constexpr std::array<char, 256> SHORT_ESCAPES = short_escapes();
constexpr char HEX[] = "0123456789abcdef";

// True for the bytes a JSON string cannot hold as they are.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Writes the escape of c at to; returns its length.
inline std::size_t write_escape(unsigned char c, char* to) {
  to[0] = '\\';
  if (const char letter = SHORT_ESCAPES[c]; letter != 0) {
    to[1] = letter;
    return 2;
  }
  to[1] = 'u';
  to[2] = '0';
  to[3] = '0';
  to[4] = HEX[c >> 4];
  to[5] = HEX[c & 15];
  return 6;
}

}  // namespace

void append_json_string(std::string_view text, std::string& out) {
  // Real texts need an escape every few dozen bytes (line feeds, quotes, backslashes), so the
  // quoted text is gathered in a small buffer, one block or escape at a time, and appended to
  // out in big pieces rather than piece by piece.
  constexpr std::size_t FLUSH_AT = 4096;
  char local[FLUSH_AT + 32];  // room for one more block of 16 or one escape of 6
  std::size_t n = 0;
  local[n++] = '"';
  const char* at = text.data();
  const char* const end = at + text.size();
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  // Sixteen bytes at a time, the same steps whether or not the block holds a byte to escape (a
  // branch on that would be mispredicted half the time on real texts). The byte after the block
  // must be readable: it is looked at when the block needs no escape.
  while (end - at > 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // The whole block is stored; only its bytes before the first one to escape are kept.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(local + n), block);
    // Unsigned "below 0x20": min(block, 0x1F) == block.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, below_space), block);
    const __m128i hits = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(block, quote),
                                                            _mm_cmpeq_epi8(block, backslash)));
    // 16 when nothing in the block needs an escape.
    const unsigned plain =
        static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(hits)) | 0x10000u));
    const unsigned escaped = plain < 16;
    // The escape of the byte after the plain ones, written always and kept only when that byte
    // is one to escape.
    const auto c = static_cast<unsigned char>(at[plain]);
    const char letter = SHORT_ESCAPES[c];
    char* to = local + n + plain;
    to[0] = '\\';
    to[1] = letter != 0 ? letter : 'u';
    to[2] = '0';
    to[3] = '0';
    to[4] = HEX[c >> 4];
    to[5] = HEX[c & 15];
    n += plain + escaped * (letter != 0 ? 2u : 6u);
    at += plain + escaped;
    if (n >= FLUSH_AT) {
      out.append(local, n);
      n = 0;
    }
  }
#endif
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
  local[n++] = '"';
  out.append(local, n);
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
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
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
