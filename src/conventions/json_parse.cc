// Parsing one JSON value into the program's value model. The only file that sees simdjson.
#include <simdjson.h>

#include <cstring>
#include <string>

#include "conventions/json.h"

namespace driftbox::json {

static_assert(PADDING >= simdjson::SIMDJSON_PADDING);

namespace {

// 127 levels of nested arrays and objects parse, 128 fail. The parser is allocated for 128
// (it accepts exactly that many), so the last level is refused while converting.
constexpr std::size_t MAX_DEPTH = 128;

bool convert(simdjson::dom::element element, std::size_t depth, Value& out) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY: {
      if (depth + 1 >= MAX_DEPTH) return false;
      Array array;
      simdjson::dom::array source = element.get_array().value_unsafe();
      array.reserve(source.size());
      for (simdjson::dom::element child : source) {
        array.emplace_back();
        if (!convert(child, depth + 1, array.back())) return false;
      }
      out = Value(std::move(array));
      return true;
    }
    case element_type::OBJECT: {
      if (depth + 1 >= MAX_DEPTH) return false;
      std::vector<Object::Member> members;
      simdjson::dom::object source = element.get_object().value_unsafe();
      members.reserve(source.size());
      for (simdjson::dom::key_value_pair field : source) {
        members.emplace_back(std::string(field.key), Value());
        if (!convert(field.value, depth + 1, members.back().second)) return false;
      }
      out = Value(Object::from_unsorted(std::move(members)));
      return true;
    }
    case element_type::INT64: {
      const std::int64_t n = element.get_int64().value_unsafe();
      // Non-negative literals are unsigned; the parser reports small ones as signed.
      out = n >= 0 ? Value(static_cast<std::uint64_t>(n)) : Value(n);
      return true;
    }
    case element_type::UINT64: out = Value(element.get_uint64().value_unsafe()); return true;
    case element_type::DOUBLE: out = Value(element.get_double().value_unsafe()); return true;
    case element_type::STRING: out = Value(element.get_string().value_unsafe()); return true;
    case element_type::BOOL: out = Value(element.get_bool().value_unsafe()); return true;
    case element_type::NULL_VALUE: out = Value(); return true;
  }
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when the integer literal's digits exceed what its form (u64 or i64) holds.
bool integer_overflows(std::string_view digits, bool negative) {
  const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  return digits > limit;
}

// Integer literals too big for 64 bits are floats here, but the parser refuses them. Rewrites
// the line with ".0" after each such literal (outside strings); nothing else changes.
bool rewrite_big_integers(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() + 16);
  bool changed = false;
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        out.push_back(text[i + 1]);
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '-' || is_digit(c)) {
      std::size_t end = i + 1;
      while (end < text.size() && (is_digit(text[end]) || text[end] == '.' || text[end] == 'e' ||
                                   text[end] == 'E' || text[end] == '+' || text[end] == '-')) {
        ++end;
      }
      const std::string_view token = text.substr(i, end - i);
      out.append(token);
      const bool negative = token.front() == '-';
      const std::string_view digits = negative ? token.substr(1) : token;
      const bool plain_integer =
          !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos &&
          (digits.size() == 1 || digits.front() != '0');
      if (plain_integer && integer_overflows(digits, negative)) {
        out.append(".0");
        changed = true;
      }
      i = end;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return changed;
}

}  // namespace

struct Parser::Impl {
  simdjson::dom::parser parser;
  std::string scratch;  // padded copies for parse() and the big-integer path

  Impl() {
    // Allocation failure shows up as a parse failure later.
    if (parser.allocate(1 << 16, MAX_DEPTH) != simdjson::SUCCESS) return;
  }

  bool parse_padded(const char* text, std::size_t size, Value& out) {
    if (size > parser.capacity()) {
      if (parser.allocate(size, MAX_DEPTH) != simdjson::SUCCESS) return false;
    }
    auto result = parser.parse(text, size, false);
    if (result.error() == simdjson::NUMBER_ERROR) return parse_big_integers({text, size}, out);
    if (result.error()) return false;
    return convert(result.value_unsafe(), 0, out);
  }

  bool parse_big_integers(std::string_view text, Value& out) {
    std::string rewritten;
    if (!rewrite_big_integers(text, rewritten)) return false;
    const std::size_t size = rewritten.size();
    rewritten.resize(size + PADDING);
    if (size > parser.capacity() && parser.allocate(size, MAX_DEPTH) != simdjson::SUCCESS) {
      return false;
    }
    auto result = parser.parse(rewritten.data(), size, false);
    if (result.error()) return false;
    return convert(result.value_unsafe(), 0, out);
  }
};

Parser::Parser() : impl_(std::make_unique<Impl>()) {}
Parser::~Parser() = default;

bool Parser::parse_padded(const char* text, std::size_t size, Value& out) {
  return impl_->parse_padded(text, size, out);
}

bool Parser::parse(std::string_view text, Value& out) {
  std::string& scratch = impl_->scratch;
  scratch.assign(text);
  scratch.resize(text.size() + PADDING);
  return impl_->parse_padded(scratch.data(), text.size(), out);
}

bool is_valid_utf8(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

}  // namespace driftbox::json
