// Flattening tool calls, tool results and content values into text; quoting for the shell.
#include "conventions/tool_text.h"

namespace driftbox {

std::string truncate_tool_text(std::string text) {
  if (text.size() <= TOOL_TEXT_LIMIT) return text;
  std::size_t cut = TOOL_TEXT_LIMIT;
  // Never split a character: back up to the start of the one that straddles the limit.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text.append(TRUNCATION_MARKER);
  return text;
}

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
    if (!first) text.push_back('\n');
    first = false;
    text.append(*piece);
  }
  return text;
}

std::string tool_call_text(std::string_view name, std::string_view input) {
  std::string text;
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
      quoted.append("'\\''");
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::string cd_operand(std::string_view directory) {
  if (directory.starts_with('-')) return shell_quote("./" + std::string(directory));
  return shell_quote(directory);
}

}  // namespace driftbox
