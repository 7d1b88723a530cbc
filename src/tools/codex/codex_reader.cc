// Reading a Codex rollout: the session meta line gives the session, the response items give the
// conversation, with tool calls and tool outputs flattened into text.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "json/json.h"
#include "json/json_lines_reader.h"
#include "tools/codex/codex_tool.h"
#include "transcript/text_builder.h"
#include "transcript/tool_text.h"

namespace driftbox {
namespace {

/// Codex opens every turn with a user message that starts with this; it describes the shell,
/// not the conversation, so it is not carried over.
constexpr std::string_view ENVIRONMENT_CONTEXT = "<environment_context>";

/// The input of a tool call: "input" whenever the key is present (even null), else "arguments".
/// A web search has neither: what it did (its query, the page it opened) is its "action".
json::View call_input(std::string_view type, const json::View& payload) {
  json::View input = payload.find("input");
  if (!input) input = payload.find("arguments");
  if (!input && type == "web_search_call") input = payload.find("action");
  return input;
}

/// Appends the flattened tool call. A string input is taken as written (only what the cut keeps
/// is unescaped and copied); other values as their compact JSON text, an absent one as nothing.
void append_call(std::string_view name, const json::View& input, std::string& out) {
  if (!input) {
    append_tool_call(name, std::string_view(), out);
  } else if (input.is_string()) {
    append_tool_call(name, input, out);
  } else {
    std::string input_text;
    input.append_compact_json(input_text);
    append_tool_call(name, input_text, out);
  }
}

/// Builds the text of the payload of one response item into text and gives its role. nullopt
/// when the item yields no message at all; the caller still drops blank texts.
std::optional<Role> convert_item(const json::View& payload, TextBuilder& text) {
  const std::optional<std::string_view> type = payload.string_at("type");
  if (!type || *type == "reasoning") return std::nullopt;

  if (*type == "message") {
    const std::optional<std::string_view> role = payload.string_at("role");
    if (!role || *role == "developer" || *role == "system") return std::nullopt;
    append_value_text(payload.find("content"), text);
    // Tested on the flattened text: an environment preamble followed by further content
    // elements is still dropped whole. The preamble needs no escape, so its written form is
    // itself.
    if (text.text().starts_with(ENVIRONMENT_CONTEXT)) return std::nullopt;
    return *role == "assistant" ? Role::Assistant : Role::User;
  }

  // "_call_output" does not end with "_call", so the two tests cannot both hold.
  if (type->ends_with("_call")) {
    const std::optional<std::string_view> name = payload.string_at("name");
    append_call(name.value_or(*type), call_input(*type, payload), text.out());
    return Role::Assistant;
  }

  if (type->ends_with("_call_output")) {
    append_value_tool_result(payload.find("output"), text.out());
    return Role::User;
  }

  // How a sub-agent's task goes out and its answer comes back: what the parent heard from it,
  // as it hears a tool's output.
  if (*type == "agent_message") {
    append_value_tool_result(payload.find("content"), text.out());
    return Role::User;
  }

  return std::nullopt;
}

// Only these lines are read: the rest (event messages, turn contexts) are passed over unparsed
// where their bytes tell.
constexpr std::array<std::string_view, 2> KEPT_TYPES = {"session_meta", "response_item"};
constexpr json::KeptLines KEPT_LINES{"type", KEPT_TYPES};

}  // namespace

Result<Transcript> CodexTool::read_transcript(const std::filesystem::path& path,
                                              TranscriptSink* sink) const {
  Transcript transcript;
  transcript.source_tool = name();
  bool have_meta = false;
  TextBuilder text;  // reused from line to line
  MessageOutlet outlet(sink);

  // One pass over the file: items before the session meta line count too, so whether the
  // rollout has one is only known at the end.
  Status loaded = for_each_json_line(
      path,
      [&](const json::View& line, LineKeeper& keeper) {
        const std::optional<std::string_view> line_type = line.string_at("type");
        if (!line_type) return;

        if (*line_type == "session_meta") {
          if (have_meta) return;  // only the first one describes the session
          have_meta = true;
          const json::View payload = line.find("payload");
          transcript.cwd = payload.string_at("cwd").value_or(".");
          transcript.session_id = payload.string_at("session_id").value_or("?");
          outlet.head_is_final();
          return;
        }

        if (*line_type != "response_item") return;
        const json::View payload = line.find("payload");
        if (!payload.is_object()) return;
        text.clear();
        const std::optional<Role> role = convert_item(payload, text);
        if (!role || is_blank_written(text.text())) return;
        Message message;
        message.text = text.finish(transcript.texts, keeper);
        message.timestamp = text.store_string(line.find("timestamp"), transcript.texts);
        message.role = *role;
        outlet.add(transcript, message);
      },
      HeapPlan::reserve_file_size, &KEPT_LINES);

  if (!loaded) return loaded.take_error();
  if (!have_meta) return Error{"no session_meta line in codex rollout"};
  return transcript;
}

Result<SessionHead> CodexTool::read_head(const std::filesystem::path& path) const {
  SessionHead head;
  HeadPrompts prompts(head);
  TextBuilder text;
  std::size_t lines = 0;
  // The first session meta line and the user messages, taken as read_transcript takes them.
  Status read = visit_head_json_lines(path, HEAD_BYTES, [&](const json::View& line) {
    ++lines;
    const std::optional<std::string_view> line_type = line.string_at("type");
    if (line_type == "session_meta" && !head.cwd) {
      head.cwd = line.find("payload").string_at("cwd").value_or(".");
    } else if (line_type == "response_item") {
      const json::View payload = line.find("payload");
      text.clear();
      if (payload.is_object() && convert_item(payload, text) == Role::User &&
          !is_blank_written(text.text())) {
        prompts.take(text.text());
      }
    }
    return !(head.cwd && prompts.complete()) && lines < HEAD_LINES;
  });
  if (!read) return read.take_error();
  return head;
}

}  // namespace driftbox
