// Flattening tool calls, tool results and content values into text; quoting for the shell.
#include "conventions/tool_text.h"

namespace driftbox {

namespace {

// Where a text longer than the limit is cut: never inside a character, so back up to the start
// of the one that straddles the limit.
std::size_t cut_position(std::string_view text) {
  // Callers pass only text longer than the limit, so text[cut] is in range. Bytes of the form
  // 10xxxxxx continue a character: if a three-byte one starts at limit - 1, text[limit] is its
  // second byte and the cut moves back by one.
  std::size_t cut = TOOL_TEXT_LIMIT;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

std::string truncate_tool_text(std::string text) {
  if (text.size() <= TOOL_TEXT_LIMIT) return text;
  // The marker goes on after the cut, so the result can be longer than TOOL_TEXT_LIMIT.
  text.resize(cut_position(text));
  text.append(TRUNCATION_MARKER);
  return text;
}

std::string truncate_tool_text(std::string_view text) {
  if (text.size() <= TOOL_TEXT_LIMIT) return std::string(text);
  std::string cut(text.substr(0, cut_position(text)));
  cut.append(TRUNCATION_MARKER);
  return cut;
}

// Null, or a value that is neither string nor array, gives empty text; elements without a "text"
// string are skipped.
std::string value_text(const json::Value* value) {
  if (value == nullptr) return {};
  if (const std::string* s = value->as_string()) return *s;
  const json::Array* array = value->as_array();
  if (array == nullptr) return {};
  std::string text;
  bool first = true;
  for (const json::Value& element : *array) {
    const std::string* piece = element.string_at("text");
    if (piece == nullptr) continue;
    // A flag rather than text.empty(), because an empty first piece still counts: "" and "a" give
    // "\na".
    if (!first) text.push_back('\n');
    first = false;
    text.append(*piece);
  }
  return text;
}

std::string value_text(const json::View& value) {
  if (std::optional<std::string_view> s = value.string()) return std::string(*s);
  std::string text;
  bool first = true;
  value.for_each_element([&](const json::View& element) {
    const std::optional<std::string_view> piece = element.string_at("text");
    if (!piece) return;
    if (!first) text.push_back('\n');
    first = false;
    text.append(*piece);
  });
  return text;
}

std::string tool_call_text(std::string_view name, std::string_view input) {
  std::string text;
  // 14 is the fixed part: 12 characters before the name and 2 after it.
  text.reserve(name.size() + input.size() + 14);
  text.append("[tool call: ").append(name).append("]\n").append(input);
  return text;
}

std::string tool_result_text(std::string_view result) {
  std::string text;
  text.reserve(result.size() + 14);
  text.append("[tool result]\n").append(result);
  return text;
}

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so this closes the quote, adds an escaped one
      // and reopens: it's becomes 'it'\''s'.
      quoted.append("'\\''");
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::string cd_operand(std::string_view directory) {
  // cd would take a leading dash for an option, and a lone "-" for the previous directory; -w
  // becomes './-w'.
  if (directory.starts_with('-')) return shell_quote("./" + std::string(directory));
  return shell_quote(directory);
}

}  // namespace driftbox
