// Flattening tool calls, tool results and content values into text; quoting for the shell.
#include "transcript/tool_text.h"

#include <optional>

#include "base/text.h"

namespace driftbox {

namespace {

// Where a text longer than the limit is cut: never inside a character, so back up to the start
// of the one that straddles the limit.
std::size_t cut_position(std::string_view text) {
  return utf8_character_start(text, TOOL_TEXT_LIMIT);
}

// Appends text cut as truncate_tool_text cuts it, in written form.
void append_cut(std::string_view text, std::string& out) {
  if (text.size() <= TOOL_TEXT_LIMIT) {
    json::append_escaped_piece(text, out);
    return;
  }
  json::append_escaped_piece(text.substr(0, cut_position(text)), out);
  json::append_escaped_piece(TRUNCATION_MARKER, out);
}

// Appends the text written stands for (in written form), cut as truncate_tool_text cuts it, in
// written form: the cut taken on the written bytes, none of them unescaped. Each escape stands
// for one ASCII byte, a character of its own, so the written form of the text's first bytes is
// the written bytes that stand for them, and a character that straddles the limit is written
// as it is.
void append_written_cut(std::string_view written, std::string& out) {
  const std::size_t at = json::written_prefix_size(written, TOOL_TEXT_LIMIT);
  if (at == written.size()) {
    out.append(written);
    return;
  }
  out.append(written.substr(0, utf8_character_start(written, at)));
  json::append_escaped_piece(TRUNCATION_MARKER, out);
}

// Appends a string of a parsed line cut as truncate_tool_text cuts it, in written form. Where the
// cut falls depends on at most the three bytes after the limit, so no more than that is
// unescaped; a string the line holds in written form already is cut as it stands.
void append_cut(const json::View& text, std::string& out) {
  if (const std::optional<std::string_view> written = text.escaped_in_place()) {
    append_written_cut(*written, out);
    return;
  }
  const std::optional<json::View::StringHead> head = text.string_head(TOOL_TEXT_LIMIT + 4);
  if (!head) return;
  if (head->size <= TOOL_TEXT_LIMIT) {
    json::append_escaped_piece(head->head, out);  // a head is whole when the string is short
    return;
  }
  json::append_escaped_piece(head->head.substr(0, cut_position(head->head)), out);
  json::append_escaped_piece(TRUNCATION_MARKER, out);
}

constexpr std::string_view CALL_OPEN = "[tool call: ";
constexpr std::string_view CALL_CLOSE = "]\n";
constexpr std::string_view RESULT_OPEN = "[tool result]\n";
// The same two in written form.
constexpr std::string_view WRITTEN_CALL_CLOSE = "]\\n";
constexpr std::string_view WRITTEN_RESULT_OPEN = "[tool result]\\n";

}  // namespace

std::string truncate_tool_text(std::string_view text) {
  if (text.size() <= TOOL_TEXT_LIMIT) return std::string(text);
  std::string cut(text.substr(0, cut_position(text)));
  cut.append(TRUNCATION_MARKER);
  return cut;
}

std::string value_text(const json::View& value) {
  std::string text;
  if (value.append_string(text)) return text;
  bool first = true;
  value.for_each_element([&](const json::View& element) {
    const json::View piece = element.find("text");
    if (!piece.is_string()) return;
    if (!first) text.push_back('\n');
    first = false;
    piece.append_string(text);
  });
  return text;
}

std::string tool_call_text(std::string_view name, std::string_view input) {
  std::string text;
  text.reserve(CALL_OPEN.size() + name.size() + CALL_CLOSE.size() + input.size());
  text.append(CALL_OPEN).append(name).append(CALL_CLOSE).append(input);
  return text;
}

std::string tool_result_text(std::string_view result) {
  std::string text;
  text.reserve(RESULT_OPEN.size() + result.size());
  text.append(RESULT_OPEN).append(result);
  return text;
}

void append_value_text(const json::View& value, TextBuilder& text) {
  if (text.append_string(value)) return;
  bool first = true;
  value.for_each_element([&](const json::View& element) {
    const json::View piece = element.find("text");
    if (!piece.is_string()) return;
    if (!first) text.out().append(WRITTEN_NEWLINE);
    first = false;
    text.append_string(piece);
  });
}

void append_tool_call(std::string_view name, std::string_view input, std::string& out) {
  out.append(CALL_OPEN);
  json::append_escaped_piece(name, out);
  out.append(WRITTEN_CALL_CLOSE);
  append_cut(input, out);
}

void append_tool_result(std::string_view result, std::string& out) {
  out.append(WRITTEN_RESULT_OPEN);
  append_cut(result, out);
}

void append_tool_call(std::string_view name, const json::View& input, std::string& out) {
  out.append(CALL_OPEN);
  json::append_escaped_piece(name, out);
  out.append(WRITTEN_CALL_CLOSE);
  append_cut(input, out);
}

void append_tool_result(const json::View& result, std::string& out) {
  out.append(WRITTEN_RESULT_OPEN);
  append_cut(result, out);
}

void append_value_tool_result(const json::View& value, std::string& out) {
  if (value.is_string()) {
    append_tool_result(value, out);
    return;
  }
  out.append(WRITTEN_RESULT_OPEN);
  // An array's pieces joined in written form and cut as written: none of them unescaped, and
  // none after the first TOOL_TEXT_LIMIT + 4 bytes of text, which decide the cut.
  std::string joined;
  std::size_t text_size = 0;
  bool first = true;
  value.for_each_element([&](const json::View& element) {
    if (text_size > TOOL_TEXT_LIMIT + 4) return;
    const json::View piece = element.find("text");
    const std::optional<json::View::StringHead> head = piece.string_head(0);
    if (!head) return;
    if (!first) {
      joined.append(WRITTEN_NEWLINE);
      ++text_size;
    }
    first = false;
    piece.append_escaped(joined);
    text_size += head->size;
  });
  append_written_cut(joined, out);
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
  const std::string_view prefix = directory.starts_with('-') ? "./" : "";
  if (!holds_control_character(directory))
    return shell_quote(std::string(prefix).append(directory));
  // Inside '...' a control character would reach the terminal as it is (and a line feed split
  // the line): spelt out in $'...' instead, which bash, zsh, ksh and POSIX sh read back as the
  // same directory, and where a shell without that form (dash) fails the cd, so nothing runs.
  std::string quoted = "$'";
  quoted.append(prefix);
  for (std::size_t i = 0; i < directory.size();) {
    const ControlCharacter control = control_character_at(directory, i);
    if (control.length != 0) {
      append_control_spelling(control.code, quoted);
      i += control.length;
      continue;
    }
    const char c = directory[i++];
    if (c == '\\' || c == '\'') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace driftbox
