// Reading a Claude Code session file into a Transcript: the main conversation's user and
// assistant lines, with tool calls, tool results and images flattened into plain text.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json.h"
#include "json/json_lines_reader.h"
#include "tools/claude/claude_tool.h"
#include "transcript/text_builder.h"
#include "transcript/tool_text.h"

namespace driftbox {
namespace claude {
namespace {

constexpr std::string_view IMAGE_TEXT = "[image attachment]";

// Appends the text of one content block to text, with a newline before it when text already
// holds an earlier block's text. Blocks that give nothing (thinking, unknown kinds, malformed
// blocks) leave text untouched, so they add no stray newline either.
void append_block_text(const json::View& block, TextBuilder& text, bool& has_piece) {
  const std::optional<std::string_view> kind = block.string_at("type");
  if (!kind) return;  // also covers a block that is not an object

  auto start_piece = [&] {
    if (has_piece) text.out().append(WRITTEN_NEWLINE);
    has_piece = true;
  };

  if (*kind == "text") {
    const json::View piece = block.find("text");
    if (!piece.is_string()) return;
    start_piece();
    text.append_string(piece);  // typed text is never cut, however long
  } else if (*kind == "image") {
    start_piece();
    text.out().append(IMAGE_TEXT);
  } else if (*kind == "tool_use") {
    const std::optional<std::string_view> name = block.string_at("name");
    // A missing input reads as null, like any other absent member.
    std::string input_text;
    block.find("input").append_compact_json(input_text);
    start_piece();
    append_tool_call(name.value_or("?"), input_text, text.out());
  } else if (*kind == "tool_result") {
    start_piece();
    append_value_tool_result(block.find("content"), text.out());
  }
}

// The text of a line's "message"."content": a string as it is, an array of blocks joined with
// newlines, anything else empty.
void append_content_text(const json::View& message, TextBuilder& text) {
  const json::View content = message.find("content");
  if (text.append_string(content)) return;
  bool has_piece = false;
  content.for_each_element(
      [&](const json::View& block) { append_block_text(block, text, has_piece); });
}

// Once the cwd is known, only these lines are read: the rest (snapshots, request records,
// summaries) are passed over unparsed where their bytes tell.
constexpr std::array<std::string_view, 2> KEPT_TYPES = {"user", "assistant"};

// What reading the lines builds besides the transcript.
struct Reading {
  explicit Reading(TranscriptSink* sink) : outlet(sink) {}
  Transcript transcript;
  bool has_cwd = false;
  json::KeptLines kept{"type", KEPT_TYPES, false};  // on once has_cwd
  TextBuilder text;                                 // reused from line to line
  MessageOutlet outlet;
};

// Folds one parsed line into the transcript: the first string "cwd" of any line, whatever its
// kind, and a message for each non-blank user or assistant line of the main conversation.
void take_line(const json::View& line, LineKeeper& keeper, Reading& reading) {
  // The members a line is read for, found in one walk over its members.
  enum Member { CWD, TYPE, IS_SIDECHAIN, MESSAGE, TIMESTAMP, MEMBERS };
  static constexpr std::array<std::string_view, MEMBERS> KEYS = {"cwd", "type", "isSidechain",
                                                                 "message", "timestamp"};
  std::array<json::View, MEMBERS> member;
  line.find_members(KEYS, member);

  Transcript& transcript = reading.transcript;
  if (!reading.has_cwd) {
    if (const std::optional<std::string_view> cwd = member[CWD].string()) {
      transcript.cwd = *cwd;  // an empty string counts: it gives an empty cwd
      reading.has_cwd = true;
      reading.kept.on = true;
      reading.outlet.head_is_final();
    }
  }

  const std::optional<std::string_view> type = member[TYPE].string();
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
  if (member[IS_SIDECHAIN].is_true()) return;

  TextBuilder& text = reading.text;
  text.clear();
  append_content_text(member[MESSAGE], text);
  // Blankness decides whether the turn is kept; the kept text itself stays untrimmed.
  if (is_blank_written(text.text())) return;

  Message message;
  message.text = text.finish(transcript.texts, keeper);
  message.timestamp = text.store_string(member[TIMESTAMP], transcript.texts);
  message.role = role;
  reading.outlet.add(transcript, message);
}

}  // namespace
}  // namespace claude

Result<Transcript> ClaudeTool::read_transcript(const std::filesystem::path& path,
                                               TranscriptSink* sink) const {
  claude::Reading reading(sink);
  Transcript& transcript = reading.transcript;
  transcript.source_tool = name();
  // The identifier is the file's own name; any "sessionId" inside the lines is not consulted.
  transcript.session_id = id_in_path(path);

  Status loaded = for_each_json_line(
      path,
      [&](const json::View& line, LineKeeper& keeper) { claude::take_line(line, keeper, reading); },
      HeapPlan::reserve_file_size, &reading.kept);
  if (!loaded.has_value()) return loaded.error();

  if (!reading.has_cwd) transcript.cwd = std::string(".");
  return std::move(transcript);
}

Result<SessionHead> ClaudeTool::read_head(const std::filesystem::path& path) const {
  SessionHead head;
  HeadPrompts prompts(head);
  TextBuilder text;
  std::size_t lines = 0;
  bool whole = false;
  // The cwd and the user lines, taken as take_line takes them.
  Status read = visit_head_json_lines(
      path, HEAD_BYTES,
      [&](const json::View& line) {
        ++lines;
        enum Member { CWD, TYPE, IS_SIDECHAIN, MESSAGE, MEMBERS };
        static constexpr std::array<std::string_view, MEMBERS> KEYS = {"cwd", "type", "isSidechain",
                                                                       "message"};
        std::array<json::View, MEMBERS> member;
        line.find_members(KEYS, member);
        if (!head.cwd) {
          if (const std::optional<std::string_view> cwd = member[CWD].string()) head.cwd = *cwd;
        }
        if (member[TYPE].string() == "user" && !member[IS_SIDECHAIN].is_true()) {
          text.clear();
          claude::append_content_text(member[MESSAGE], text);
          if (!is_blank_written(text.text())) prompts.take(text.text());
        }
        return !(head.cwd && prompts.complete()) && lines < HEAD_LINES;
      },
      &whole);
  if (!read) return read.take_error();
  // Read to its end without naming one: the reader's "." then.
  if (!head.cwd && whole) head.cwd = ".";
  return head;
}

}  // namespace driftbox
