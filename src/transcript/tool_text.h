// How tool calls, tool results and content values become plain text in a transcript.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json.h"
#include "transcript/text_builder.h"

namespace driftbox {

/// The most bytes of tool-call input or tool-result text that a reader keeps.
inline constexpr std::size_t TOOL_TEXT_LIMIT = 10000;
/// Appended after a cut.
inline constexpr std::string_view TRUNCATION_MARKER = "\n[...truncated by driftbox]";

/// text unchanged when at most TOOL_TEXT_LIMIT bytes; otherwise its first TOOL_TEXT_LIMIT bytes
/// (moved back to a character boundary) followed by TRUNCATION_MARKER. The readers cut while
/// appending (append_tool_call, append_tool_result); this plain form of the cut is the reference
/// those are tested against, and what the cut's fuzz target checks.
std::string truncate_tool_text(std::string_view text);

/// Plain text of a content value in a parsed line: a string as it is; for an array, the "text"
/// strings of its object elements joined with "\n"; anything else (or an absent view, a missing
/// member) is empty.
std::string value_text(const json::View& value);

/// "[tool call: {name}]\n{input}". The readers use append_tool_call; this plain form is the
/// reference it is tested against.
std::string tool_call_text(std::string_view name, std::string_view input);

/// "[tool result]\n{result}". Likewise the reference for append_tool_result.
std::string tool_result_text(std::string_view result);

// The appenders below write a transcript's texts, in written form (transcript.h): what they
// append to out is the escaped form of what the plain functions above give.

/// "\n" in written form: what joins the pieces of a flattened text.
inline constexpr std::string_view WRITTEN_NEWLINE = "\\n";

/// Appends value_text(value), in written form, to text.
void append_value_text(const json::View& value, TextBuilder& text);

/// Appends tool_call_text(name, truncate_tool_text(input)) to out, in written form, without
/// building the cut input and the call text as strings of their own first.
void append_tool_call(std::string_view name, std::string_view input, std::string& out);
/// Appends tool_result_text(truncate_tool_text(result)) to out, in written form, likewise.
void append_tool_result(std::string_view result, std::string& out);
/// The same two for a text still in a parsed line: a string (anything else counts as empty) of
/// which no more is unescaped or copied than the cut keeps, however long it is.
void append_tool_call(std::string_view name, const json::View& input, std::string& out);
void append_tool_result(const json::View& result, std::string& out);
/// Appends tool_result_text(truncate_tool_text(value_text(value))) to out, in written form: a
/// string as append_tool_result appends it, an array's pieces joined in written form, none of
/// them unescaped, and none read past where the cut falls.
void append_value_tool_result(const json::View& value, std::string& out);

/// text in single quotes for a POSIX shell; each ' inside becomes '\''.
std::string shell_quote(std::string_view text);

/// The directory of a printed resume command as the operand of cd: shell_quote of it, with "./"
/// put in front when it starts with "-", which cd would otherwise read as an option ("-L", "-P")
/// or as its previous directory ("-"). Such a directory is relative, so "./" names the same one.
/// A directory that holds a control character (base/text.h: a C0 or C1 control, DEL, a bidi
/// control) is quoted as $'...' instead: \\ for a backslash, \' for a quote, each control
/// spelt as append_control_spelling spells it, every other character as it is.
std::string cd_operand(std::string_view directory);

}  // namespace driftbox
