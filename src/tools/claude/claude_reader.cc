// Reading a Claude Code session file into a Transcript: the main conversation's user and
// assistant lines, with tool calls, tool results and images flattened into plain text.
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "json/json.h"
#include "json/json_lines_reader.h"
#include "platform/files.h"
#include "tools/claude/claude_tool.h"
#include "transcript/tool_text.h"

namespace driftbox {
namespace claude {
namespace {

constexpr std::string_view IMAGE_TEXT = "[image attachment]";

// Appends the text of one content block to out, with a newline before it when out already holds
// an earlier block's text. Blocks that give nothing (thinking, unknown kinds, malformed blocks)
// leave out untouched, so they add no stray newline either.
void append_block_text(const json::View& block, std::string& out, bool& has_piece) {
  const std::optional<std::string_view> kind = block.string_at("type");
  if (!kind) return;  // also covers a block that is not an object

  auto start_piece = [&] {
    if (has_piece) out.push_back('\n');
    has_piece = true;
  };

  if (*kind == "text") {
    const json::View text = block.find("text");
    if (!text.is_string()) return;
    start_piece();
    text.append_string(out);  // typed text is never cut, however long
  } else if (*kind == "image") {
    start_piece();
    out += IMAGE_TEXT;
  } else if (*kind == "tool_use") {
    const std::optional<std::string_view> name = block.string_at("name");
    // A missing input reads as null, like any other absent member.
    std::string input_text;
    block.find("input").append_compact_json(input_text);
    start_piece();
    append_tool_call(name.value_or("?"), input_text, out);
  } else if (*kind == "tool_result") {
    start_piece();
    const json::View content = block.find("content");
    // Of a string result only what the cut keeps is copied; an array is flattened first.
    if (content.is_string()) {
      append_tool_result(content, out);
    } else {
      append_tool_result(value_text(content), out);
    }
  }
}

// The plain text of a line's "message"."content": a string as it is, an array of blocks joined
// with newlines, anything else empty.
std::string content_text(const json::View& line) {
  const json::View content = line.find("message").find("content");
  std::string out;
  if (content.append_string(out)) return out;
  bool has_piece = false;
  content.for_each_element(
      [&](const json::View& block) { append_block_text(block, out, has_piece); });
  return out;
}

// Folds one parsed line into the transcript: the first string "cwd" of any line, whatever its
// kind, and a message for each non-blank user or assistant line of the main conversation.
void take_line(const json::View& line, Transcript& transcript, bool& has_cwd) {
  if (!has_cwd) {
    if (const std::optional<std::string_view> cwd = line.string_at("cwd")) {
      transcript.cwd = *cwd;  // an empty string counts: it gives an empty cwd
      has_cwd = true;
    }
  }

  const std::optional<std::string_view> type = line.string_at("type");
  if (!type) return;
  Role role;
  if (*type == "user") {
    role = Role::User;
  } else if (*type == "assistant") {
    role = Role::Assistant;
  } else {
    return;
  }

  // Only the boolean true marks a side conversation; "true" as a string does not.
  if (line.find("isSidechain").is_true()) return;

  std::string text = content_text(line);
  // Blankness decides whether the turn is kept; the kept text itself stays untrimmed.
  if (is_blank(text)) return;

  Message message;
  message.text = std::move(text);
  message.timestamp = line.string_at("timestamp").value_or(std::string_view());
  message.role = role;
  transcript.messages.push_back(std::move(message));
}

}  // namespace
}  // namespace claude

Result<Transcript> ClaudeTool::read_transcript(const std::filesystem::path& path) const {
  Transcript transcript;
  transcript.cwd = ".";
  transcript.source_tool = name();
  bool has_cwd = false;

  Status loaded = for_each_json_line(
      path, [&](const json::View& line) { claude::take_line(line, transcript, has_cwd); },
      HeapPlan::reserve_file_size);
  if (!loaded.has_value()) return loaded.error();

  // The identifier is the file's own name; any "sessionId" inside the lines is not consulted.
  transcript.session_id = lossy_utf8(file_stem_of(path).value_or(std::string()));
  return transcript;
}

}  // namespace driftbox
