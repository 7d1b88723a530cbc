// Writing a Transcript as a new Claude Code session: one JSON line per message, in the project
// folder that Claude Code derives from the working directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conventions/files.h"
#include "conventions/json.h"
#include "conventions/json_lines.h"
#include "conventions/tool_text.h"
#include "conventions/uuid.h"
#include "tools/claude/claude_tool.h"

namespace driftbox {
namespace claude {
namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Bytes in the UTF-8 character that starts at text[at]; 1 for a byte that does not start a
// well-formed sequence, so that stray bytes still count one character each.
std::size_t utf8_char_length(std::string_view text, std::size_t at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4
                       : lead >= 0xE0               ? 3
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                                                     : 1;
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// Claude Code names a project folder after its working directory, with every character but an
// ASCII letter or digit turned into a hyphen: one hyphen per character, however many bytes the
// character takes, so "é" gives one hyphen, not two.
std::string project_folder_name(std::string_view cwd) {
  std::string name;
  name.reserve(cwd.size());
  for (std::size_t at = 0; at < cwd.size();) {
    unsigned char c = static_cast<unsigned char>(cwd[at]);
    if (is_ascii_alnum(c)) {
      name.push_back(static_cast<char>(c));
      ++at;
    } else {
      name.push_back('-');
      at += utf8_char_length(cwd, at);
    }
  }
  return name;
}

json::Value message_object(const Message& message, std::size_t position) {
  json::Object object;
  if (message.role == Role::User) {
    object.insert("content", message.text);
    object.insert("role", "user");
    return object;
  }
  json::Object block;
  block.insert("text", message.text);
  block.insert("type", "text");
  object.insert("content", json::Array{json::Value(std::move(block))});
  object.insert("id", "msg_driftbox_" + std::to_string(position));
  object.insert("model", "driftbox-import");
  object.insert("role", "assistant");
  object.insert("type", "message");
  return object;
}

}  // namespace
}  // namespace claude

Result<Written> ClaudeTool::write_transcript(const Transcript& transcript) const {
  // Every identifier and fallback time is drawn before the disk is touched, so a run stopped by
  // the random source leaves nothing behind.
  const std::string session_id = new_uuid();

  // Only the small per-line values are drawn up front; the lines themselves are built one at a
  // time while streaming, so the transcript is never held twice.
  struct LineStamp {
    std::string uuid;
    std::string timestamp;  // empty: the message's own
  };
  std::vector<LineStamp> stamps;
  stamps.reserve(transcript.messages.size());
  for (const Message& message : transcript.messages) {
    std::string uuid = new_uuid();
    stamps.push_back({std::move(uuid), message.timestamp.empty() ? now_timestamp() : std::string()});
  }

  std::string folder_name = claude::project_folder_name(transcript.cwd);
  // An empty working directory gives an empty name: the session goes straight into the store.
  std::filesystem::path folder =
      folder_name.empty() ? sessions_root() : join_path(sessions_root(), folder_name);
  if (Status made = create_folders(folder); !made.has_value()) return made.error();

  std::filesystem::path path = join_path(folder, session_id + ".jsonl");
  JsonLinesWriter writer(path);
  for (std::size_t i = 0; i < transcript.messages.size(); ++i) {
    const Message& message = transcript.messages[i];
    json::Object line;
    line.insert("cwd", transcript.cwd);
    line.insert("gitBranch", "");
    line.insert("isSidechain", false);
    line.insert("message", claude::message_object(message, i));
    // The first line has no parent; every other line points at the one before it.
    line.insert("parentUuid", i == 0 ? json::Value() : json::Value(stamps[i - 1].uuid));
    line.insert("sessionId", session_id);
    line.insert("timestamp", stamps[i].timestamp.empty() ? message.timestamp : stamps[i].timestamp);
    line.insert("type", message.role == Role::User ? "user" : "assistant");
    line.insert("userType", "external");
    line.insert("uuid", stamps[i].uuid);
    line.insert("version", "0.3.0");
    writer.add(json::Value(std::move(line)));
  }
  if (Status wrote = writer.commit(); !wrote.has_value()) return wrote.error();

  return Written{std::move(path),
                 "cd " + cd_operand(transcript.cwd) + " && claude --resume " + session_id};
}

}  // namespace driftbox
