// One line of a session file, as arbitrary bytes. Whatever parses must survive a trip through
// its compact text unchanged: parsing that text again succeeds, gives the same value, and
// writing it again gives the same bytes. The compact text must also be exactly what a plain,
// slow writer of the same form gives (escapes, key order, the float form), and the parse of a
// line must not depend on the bytes that follow it in the file, which the loader hands the
// parser as padding. The views the readers look through (the quick parse's and the full one's)
// must agree with the parsed value, and accept exactly the lines the full parse accepts, also
// when the quick one has room for only a few values and gives longer lines to the full one. Read
// as the lines of a chunk, parsed together as the loader parses them, the input's lines must
// each hold what they hold parsed alone.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "fuzz_support.h"
#include "json/json.h"
#include "json/lines.h"
#include "reference_json.h"

using namespace driftbox;

namespace {

// Bytes that could change a parse if the parser ever read them as part of the line.
constexpr std::string_view JUNK = "\"\\]}0e-9.1,\"{[nul";

// The float form from the shortest round-trip digits that the standard library finds:
// plain decimal for decimal exponents -5 to 15, exponent form otherwise.
void plain_float(double value, std::string& out) {
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (scientific.front() == '-') {
    out += '-';
    scientific.remove_prefix(1);
  }
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (const char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
  const int n = static_cast<int>(digits.size());
  if (exponent >= -5 && exponent <= 15) {
    if (n - 1 <= exponent) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent - n + 1), '0');
      out += ".0";
    } else if (exponent >= 0) {
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
      out += '.';
      out.append(digits, static_cast<std::size_t>(exponent + 1));
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  out += digits.front();
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += exponent > 0 ? "e+" : "e-";
  out += std::to_string(std::abs(exponent));
}

// The compact text, written the slow and obvious way; also checks that object keys are held in
// strictly ascending byte order.
void plain_compact(const json::Value& value, std::string& out) {
  switch (value.kind()) {
    case json::Value::Kind::Null: out += "null"; return;
    case json::Value::Kind::Bool: out += *value.as_bool() ? "true" : "false"; return;
    case json::Value::Kind::Unsigned: out += std::to_string(*value.as_unsigned()); return;
    case json::Value::Kind::Signed: out += std::to_string(*value.as_signed()); return;
    case json::Value::Kind::Float: plain_float(*value.as_float(), out); return;
    case json::Value::Kind::String: reference::append_json_string(*value.as_string(), out); return;
    case json::Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const json::Value& element : *value.as_array()) {
        if (!first) out += ',';
        first = false;
        plain_compact(element, out);
      }
      out += ']';
      return;
    }
    case json::Value::Kind::Object: {
      out += '{';
      const std::string* previous = nullptr;
      for (const auto& [key, member] : *value.as_object()) {
        // std::string compares bytes as unsigned values.
        fuzz::require(previous == nullptr || *previous < key, "object keys out of order", key);
        if (previous != nullptr) out += ',';
        previous = &key;
        reference::append_json_string(key, out);
        out += ':';
        plain_compact(member, out);
      }
      out += '}';
      return;
    }
  }
}

// What the readers see through a view is what the owned value holds, member by member.
void check_view(const json::View& view, const json::Value& value) {
  fuzz::require(view.present(), "a view of a value is absent");
  fuzz::require(view.kind() == value.kind(), "a view has another kind than the value");
  const std::optional<std::string_view> text = view.string();
  fuzz::require(
      text.has_value() == (value.as_string() != nullptr) && (!text || *text == *value.as_string()),
      "a view's string differs from the value's");
  std::string appended = "kept";
  fuzz::require(view.append_string(appended) == text.has_value() &&
                    appended == "kept" + std::string(text.value_or("")),
                "a view appends another string than it holds", appended);
  if (text) {
    // The head a cut reads: a prefix on a character boundary, long enough, with the whole size.
    for (const std::size_t at_least : {std::size_t{0}, std::size_t{1}, text->size() / 2,
                                       text->size() > 0 ? text->size() - 1 : 0, text->size()}) {
      const std::optional<json::View::StringHead> head = view.string_head(at_least);
      fuzz::require(head && head->size == text->size(), "a string head has the wrong size");
      fuzz::require(text->starts_with(head->head) &&
                        head->head.size() >= std::min(at_least, text->size()) &&
                        is_valid_utf8(head->head),
                    "a string head is not a long enough prefix of whole characters", head->head);
    }
  } else {
    fuzz::require(!view.string_head(1).has_value(), "a view that is no string has a head");
  }
  const bool* flag = value.as_bool();
  fuzz::require(view.is_true() == (flag != nullptr && *flag), "a view's truth differs");
  if (const json::Object* object = value.as_object()) {
    for (const auto& [key, member] : *object) check_view(view.find(key), member);
    constexpr std::string_view PROBE = "\x01probe";
    fuzz::require(object->contains(PROBE) || !view.find(PROBE).present(),
                  "a view finds a key that is not there");
  } else {
    fuzz::require(!view.find("type").present(), "a view that is not an object has a member");
  }
  std::size_t index = 0;
  const json::Array* array = value.as_array();
  view.for_each_element([&](const json::View& element) {
    fuzz::require(array != nullptr && index < array->size(), "a view has extra elements");
    check_view(element, (*array)[index]);
    ++index;
  });
  fuzz::require(array == nullptr || index == array->size(), "a view lacks elements");
}

// A quick parser with room for only a few values: a line of more goes to the full parse, as one
// whose values the system has no memory for does. It folds arrays from their second scalar on,
// so that short lines hold folded arrays too.
json::Parser& limited_parser() {
  static json::Parser* const parser = [] {
    const json::QuickScanLimit limit(5);
    const json::QuickScanFolding folding(2);
    return new json::Parser(json::Parsing::quick);
  }();
  return *parser;
}

// The input as the lines of a chunk, parsed together as the loader parses them where it can:
// every line before where that stopped holds what it holds when parsed alone. However short,
// they are walked over the first stage's indexes where that reads them.
void check_lines_together(std::string_view text, const std::vector<char>& in_file) {
  static json::Parser together = [] {
    const json::LineWalkFrom walk(0);
    return json::Parser();  // by length, as the loader's
  }();
  static json::Parser alone(json::Parsing::full);
  std::vector<std::pair<std::size_t, std::string>> seen;  // a line's start, its value's text
  const std::size_t stop = together.view_lines_padded(
      in_file.data(), text.size(), [&](std::string_view line, const json::View& value) {
        static json::Parser reference(json::Parsing::full);
        json::Value parsed;
        fuzz::require(reference.parse(line, parsed), "a line taken with others does not parse",
                      line);
        check_view(value, parsed);
        std::string compact;
        value.append_compact_json(compact);
        seen.emplace_back(static_cast<std::size_t>(line.data() - in_file.data()), compact);
        return true;
      });
  fuzz::require(stop <= text.size(), "lines taken together end past the text", text);
  std::size_t next_seen = 0;
  for (std::size_t start = 0; start < stop;) {
    const Line line = line_from(std::string_view(in_file.data(), stop), start);
    const json::View value = alone.view_padded(line.text.data(), line.text.size());
    if (value) {
      fuzz::require(next_seen < seen.size() && seen[next_seen].first == start,
                    "a line that parses alone was passed over with others", text);
      std::string compact;
      value.append_compact_json(compact);
      fuzz::require(seen[next_seen].second == compact, "a line parsed with others differs", text);
      ++next_seen;
    }
    start = line.next;
  }
  fuzz::require(next_seen == seen.size(), "a line that does not parse alone parsed with others",
                text);

  // The same lines with a rule of kept lines: each line visited is what it is alone, and a line
  // that parses alone is visited unless its root's "type" (the last) is not kept, the readers'
  // own test on the value.
  static constexpr std::array<std::string_view, 2> VALUES = {"user", "a"};
  const json::KeptLines kept{"type", VALUES};
  std::vector<std::pair<std::size_t, std::string>> visited;
  const std::size_t kept_stop = together.view_lines_padded(
      in_file.data(), text.size(),
      [&](std::string_view line, const json::View& value) {
        std::string compact;
        value.append_compact_json(compact);
        visited.emplace_back(static_cast<std::size_t>(line.data() - in_file.data()), compact);
        return true;
      },
      &kept);
  fuzz::require(kept_stop <= text.size(), "lines kept by a rule end past the text", text);
  std::size_t next_visited = 0;
  for (std::size_t start = 0; start < kept_stop;) {
    const Line line = line_from(std::string_view(in_file.data(), kept_stop), start);
    json::Value value;
    if (alone.parse(line.text, value)) {
      if (next_visited < visited.size() && visited[next_visited].first == start) {
        fuzz::require(visited[next_visited].second == compact_json(value),
                      "a line kept by a rule differs", text);
        ++next_visited;
      } else {
        const std::string* type = value.string_at("type");
        fuzz::require(
            type == nullptr || std::find(VALUES.begin(), VALUES.end(), *type) == VALUES.end(),
            "a kept line was passed over", std::string(line.text));
      }
    }
    start = line.next;
  }
  fuzz::require(next_visited == visited.size(), "a line that does not parse alone was kept", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Reused between lines, as the loader does; every line scanned quickly, however short.
  static json::Parser parser(json::Parsing::quick);
  const std::string_view line = fuzz::input_text(data, size);
  fuzz::take_scan_form(size);

  json::Value first;
  const bool parsed = parser.parse(line, first);

  // The same line in place, followed by junk instead of zeros, as in the middle of a file, seen
  // through a view as the readers see it.
  std::vector<char> in_file(size + json::PADDING);
  if (size > 0) std::memcpy(in_file.data(), data, size);
  // After every other line, a string that does not end within the padding instead, as a line
  // read only in part may start: a parser that took its quote for one of the line's would read
  // on past the buffer.
  for (std::size_t i = 0; i < json::PADDING; ++i) {
    in_file[size + i] = size % 2 == 0 ? JUNK[i % JUNK.size()] : i == 0 ? '"' : 'x';
  }
  const json::View view = parser.view_padded(in_file.data(), size);
  fuzz::require(parsed == view.present(), "the quick parse and the full one disagree", line);
  // The full parse's view, the reference the quick one is held to, holds the same too.
  static json::Parser full(json::Parsing::full);
  const json::View full_view = full.view_padded(in_file.data(), size);
  fuzz::require(parsed == full_view.present(), "the bytes after a line changed whether it parses",
                line);
  check_lines_together(line, in_file);
  const json::View limited_view = limited_parser().view_padded(in_file.data(), size);
  fuzz::require(parsed == limited_view.present(),
                "the quick parse with room for few values and the full one disagree", line);
  if (!parsed) return 0;
  check_view(full_view, first);
  check_view(view, first);
  check_view(limited_view, first);
  for (const json::View* seen : {&view, &limited_view}) {
    fuzz::require(seen->to_value() == first, "a view's copy differs from the parsed value", line);
    std::string viewed;
    seen->append_compact_json(viewed);
    fuzz::require(viewed == compact_json(first), "a view writes other compact text", viewed);
  }

  const std::string text = compact_json(first);
  std::string expected;
  plain_compact(first, expected);
  fuzz::require(text == expected, "compact text differs from the plain writer's",
                text + "\n" + expected);
  fuzz::require(is_valid_utf8(text), "compact text is not UTF-8", text);
  fuzz::require(text.find('\n') == std::string::npos && text.find('\r') == std::string::npos,
                "compact text holds a line break", text);

  json::Value second;
  fuzz::require(parser.parse(text, second), "compact text does not parse", text);
  fuzz::require(second == first, "the value changed through its compact text", text);
  const std::string again = compact_json(second);
  fuzz::require(again == text, "compact text changed on the second trip", text + "\n" + again);
  return 0;
}
