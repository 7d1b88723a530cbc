// JSON objects and the compact writer.
#include <algorithm>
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

// True for the bytes a JSON string cannot hold as they are.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Index of the first byte at or after from that needs an escape, or text.size().
std::size_t next_escape(std::string_view text, std::size_t from) {
  std::size_t i = from;
#ifdef __SSE2__
  // Sixteen bytes at a time: most text has nothing to escape for long stretches.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    // Unsigned "below 0x20": min(chunk, 0x1F) == chunk.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(0x1F)), chunk);
    const __m128i hits = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(chunk, quote),
                                                            _mm_cmpeq_epi8(chunk, backslash)));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < text.size(); ++i) {
    if (needs_escape(static_cast<unsigned char>(text[i]))) return i;
  }
  return text.size();
}

}  // namespace

void append_json_string(std::string_view text, std::string& out) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t done = 0;
  for (;;) {
    const std::size_t i = next_escape(text, done);
    out.append(text.data() + done, i - done);
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
        out.append(escape, 6);
      }
    }
    done = i + 1;
  }
  out.push_back('"');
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
