// Reading a Claude Code session file into a Transcript: the main conversation's user and
// assistant lines, with tool calls, tool results and images flattened into plain text.
#include <string>
#include <string_view>

#include "conventions/files.h"
#include "conventions/json.h"
#include "conventions/text.h"
#include "conventions/tool_text.h"
#include "discovery/discovery.h"
#include "tools/claude/claude_tool.h"

namespace driftbox {
namespace claude {
namespace {

constexpr std::string_view IMAGE_TEXT = "[image attachment]";

// Appends the text of one content block to out, with a newline before it when out already holds
// an earlier block's text. Blocks that give nothing (thinking, unknown kinds, malformed blocks)
// leave out untouched, so they add no stray newline either.
void append_block_text(const json::Value& block, std::string& out, bool& has_piece) {
  const std::string* kind = block.string_at("type");
  if (kind == nullptr) return;  // also covers a block that is not an object

  auto start_piece = [&] {
    if (has_piece) out.push_back('\n');
    has_piece = true;
  };

  if (*kind == "text") {
    const std::string* text = block.string_at("text");
    if (text == nullptr) return;
    start_piece();
    out += *text;  // typed text is never cut, however long
  } else if (*kind == "image") {
    start_piece();
    out += IMAGE_TEXT;
  } else if (*kind == "tool_use") {
    const std::string* name = block.string_at("name");
    const json::Value* input = block.find("input");
    // A missing input reads as null, like any other absent member.
    std::string input_text = input ? compact_json(*input) : std::string("null");
    start_piece();
    out += tool_call_text(name ? std::string_view(*name) : std::string_view("?"),
                          truncate_tool_text(std::move(input_text)));
  } else if (*kind == "tool_result") {
    start_piece();
    out += tool_result_text(truncate_tool_text(value_text(block.find("content"))));
  }
}

// The plain text of a line's "message"."content": a string as it is, an array of blocks joined
// with newlines, anything else empty.
std::string content_text(const json::Value& line) {
  const json::Value* message = line.object_value_at("message");
  const json::Value* content = message ? message->find("content") : nullptr;
  if (content == nullptr) return {};
  if (const std::string* text = content->as_string()) return *text;
  std::string out;
  if (const json::Array* blocks = content->as_array()) {
    bool has_piece = false;
    for (const json::Value& block : *blocks) append_block_text(block, out, has_piece);
  }
  return out;
}

// Folds one parsed line into the transcript: the first string "cwd" of any line, whatever its
// kind, and a message for each non-blank user or assistant line of the main conversation.
void take_line(const json::Value& line, Transcript& transcript, bool& has_cwd) {
  if (!has_cwd) {
    if (const std::string* cwd = line.string_at("cwd")) {
      transcript.cwd = *cwd;  // an empty string counts: it gives an empty cwd
      has_cwd = true;
    }
  }

  const std::string* type = line.string_at("type");
  if (type == nullptr) return;
  Role role;
  if (*type == "user") {
    role = Role::User;
  } else if (*type == "assistant") {
    role = Role::Assistant;
  } else {
    return;
  }

  // Only the boolean true marks a side conversation; "true" as a string does not.
  if (const json::Value* sidechain = line.find("isSidechain")) {
    if (const bool* flag = sidechain->as_bool(); flag != nullptr && *flag) return;
  }

  std::string text = content_text(line);
  // Blankness decides whether the turn is kept; the kept text itself stays untrimmed.
  if (is_blank(text)) return;

  Message message;
  message.text = std::move(text);
  if (const std::string* timestamp = line.string_at("timestamp")) message.timestamp = *timestamp;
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

  Status loaded = for_each_json_line(path, [&](json::Value&& line) {
    claude::take_line(line, transcript, has_cwd);
  });
  if (!loaded.has_value()) return loaded.error();

  // The identifier is the file's own name; any "sessionId" inside the lines is not consulted.
  transcript.session_id = lossy_utf8(file_stem_of(path).value_or(std::string()));
  return transcript;
}

}  // namespace driftbox
