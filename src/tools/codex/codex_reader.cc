// Reading a Codex rollout: the session meta line gives the session, the response items give the
// conversation, with tool calls and tool outputs flattened into text.
#include <string>
#include <string_view>
#include <utility>

#include "conventions/json.h"
#include "conventions/text.h"
#include "conventions/tool_text.h"
#include "discovery/discovery.h"
#include "tools/codex/codex_tool.h"

namespace driftbox {
namespace {

/// Codex opens every turn with a user message that starts with this; it describes the shell,
/// not the conversation, so it is not carried over.
constexpr std::string_view ENVIRONMENT_CONTEXT = "<environment_context>";

/// A tool call's input: "input" whenever the key is present (even null), else "arguments",
/// else nothing. Strings are taken as written; other values as their compact JSON text.
std::string call_input(const json::Object& payload) {
  const json::Value* input = payload.find("input");
  if (input == nullptr) input = payload.find("arguments");
  if (input == nullptr) return {};
  if (const std::string* text = input->as_string()) return *text;
  return compact_json(*input);
}

/// Converts the payload of one response item into message (role and text only). False when the
/// item yields no message at all; the caller still drops blank texts.
bool convert_item(const json::Object& payload, Message& message) {
  const json::Value* type_value = payload.find("type");
  const std::string* type = type_value ? type_value->as_string() : nullptr;
  if (type == nullptr || *type == "reasoning") return false;

  if (*type == "message") {
    const json::Value* role_value = payload.find("role");
    const std::string* role = role_value ? role_value->as_string() : nullptr;
    if (role == nullptr || *role == "developer" || *role == "system") return false;
    std::string text = value_text(payload.find("content"));
    // Tested on the flattened text: an environment preamble followed by further content
    // elements is still dropped whole.
    if (std::string_view(text).starts_with(ENVIRONMENT_CONTEXT)) return false;
    message.role = *role == "assistant" ? Role::Assistant : Role::User;
    message.text = std::move(text);
    return true;
  }

  // "_call_output" does not end with "_call", so the two tests cannot both hold.
  if (std::string_view(*type).ends_with("_call")) {
    const json::Value* name_value = payload.find("name");
    const std::string* name = name_value ? name_value->as_string() : nullptr;
    message.role = Role::Assistant;
    message.text = tool_call_text(name ? *name : *type, truncate_tool_text(call_input(payload)));
    return true;
  }

  if (std::string_view(*type).ends_with("_call_output")) {
    message.role = Role::User;
    message.text = tool_result_text(truncate_tool_text(value_text(payload.find("output"))));
    return true;
  }

  return false;
}

}  // namespace

Result<Transcript> CodexTool::read_transcript(const std::filesystem::path& path) const {
  Transcript transcript;
  transcript.source_tool = name();
  bool have_meta = false;

  // One pass over the file: items before the session meta line count too, so whether the
  // rollout has one is only known at the end.
  Status loaded = for_each_json_line(path, [&](json::Value&& line) {
    const std::string* line_type = line.string_at("type");
    if (line_type == nullptr) return;

    if (*line_type == "session_meta") {
      if (have_meta) return;  // only the first one describes the session
      have_meta = true;
      const json::Value* payload = line.find("payload");
      const std::string* cwd = payload ? payload->string_at("cwd") : nullptr;
      const std::string* session_id = payload ? payload->string_at("session_id") : nullptr;
      transcript.cwd = cwd ? *cwd : ".";
      transcript.session_id = session_id ? *session_id : "?";
      return;
    }

    if (*line_type != "response_item") return;
    const json::Object* payload = line.object_at("payload");
    if (payload == nullptr) return;
    Message message;
    if (!convert_item(*payload, message) || is_blank(message.text)) return;
    if (const std::string* timestamp = line.string_at("timestamp")) message.timestamp = *timestamp;
    transcript.messages.push_back(std::move(message));
  });

  if (!loaded) return loaded.take_error();
  if (!have_meta) return Error{"no session_meta line in codex rollout"};
  return transcript;
}

}  // namespace driftbox
