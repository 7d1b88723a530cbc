// Writing a Transcript as a new Claude Code session: one JSON line per message, in the project
// folder that Claude Code derives from the working directory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/text.h"
#include "json/json.h"
#include "json/json_lines_writer.h"
#include "platform/files.h"
#include "platform/uuid.h"
#include "tools/claude/claude_tool.h"
#include "transcript/tool_text.h"

namespace driftbox {
namespace claude {
namespace {

// Texts the written lines carry that no source session supplies.
// "version" of every line: the Claude Code release the lines claim to come from.
constexpr std::string_view LINE_VERSION = "0.3.0";
// "model" of every assistant message: no model made these turns here.
constexpr std::string_view IMPORT_MODEL = "driftbox-import";
// "id" of an assistant message: this prefix, then the message's position in the transcript.
constexpr std::string_view MESSAGE_ID_PREFIX = "msg_driftbox_";

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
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
      // A byte that starts no well-formed sequence counts as a character of its own.
      const std::size_t length = utf8_sequence_length(cwd, at);
      at += length == 0 ? 1 : length;
    }
  }
  return name;
}

// The "message" member of a line, as the compact JSON of {"content":TEXT,"role":"user"}, or of
// {"content":[{"text":TEXT,"type":"text"}],"id":MESSAGE_ID_PREFIX N,"model":IMPORT_MODEL,
//  "role":"assistant","type":"message"}; the text goes straight from the message into the line.
// The constants need no escaping, so they go in between quotes as they are.
void append_message_object(const Message& message, std::size_t position,
                           JsonLinesWriter::Line& out) {
  if (message.role == Role::User) {
    out.append(R"({"content":)");
    out.append_escaped_string(message.text);
    out.append(R"(,"role":"user"})");
    return;
  }
  out.append(R"({"content":[{"text":)");
  out.append_escaped_string(message.text);
  out.append(R"(,"type":"text"}],"id":")").append(MESSAGE_ID_PREFIX);
  out.append(std::to_string(position));
  out.append(R"(","model":")").append(IMPORT_MODEL);
  out.append(R"(","role":"assistant","type":"message"})");
}

}  // namespace
}  // namespace claude

Result<Written> ClaudeTool::write_transcript(const Transcript& transcript) const {
  // Every identifier is drawn before the disk is touched, so a run stopped by the random source
  // leaves nothing behind. They are held as their bytes and formatted as each line is written:
  // a history of a million short turns would otherwise hold a million strings for them
  // (bench/README.md, 'Written form').
  const std::string session_id = new_uuid();
  std::vector<Uuid> line_uuids(transcript.messages.size());
  for (Uuid& uuid : line_uuids) uuid = draw_uuid();

  std::string folder_name = claude::project_folder_name(transcript.cwd);
  // An empty working directory gives an empty name: the session goes straight into the store.
  std::filesystem::path folder =
      folder_name.empty() ? sessions_root() : join_path(sessions_root(), folder_name);
  if (Status made = create_folders(folder); !made.has_value()) return made.error();

  std::filesystem::path path = join_path(folder, session_id + ".jsonl");
  JsonLinesWriter writer(path);
  // Each line is the compact JSON of an object with the keys in the compact writer's order:
  // cwd, gitBranch, isSidechain, message, parentUuid, sessionId, timestamp, type, userType,
  // uuid, version. What every line shares is escaped once.
  std::string cwd_json;
  json::append_json_string(transcript.cwd, cwd_json);
  std::string session_json;
  json::append_json_string(session_id, session_json);
  constexpr std::size_t UUID_SIZE = 36;
  char uuid[UUID_SIZE];
  char parent_uuid[UUID_SIZE];
  std::string now;  // the time of a message that has none: when its line is written
  for (std::size_t i = 0; i < transcript.messages.size(); ++i) {
    const Message& message = transcript.messages[i];
    line_uuids[i].format(uuid);
    std::string_view timestamp = message.timestamp;
    if (timestamp.empty()) {
      now.clear();
      append_now_timestamp(now);
      timestamp = now;
    }
    writer.add_text([&](JsonLinesWriter::Line& out) {
      out.append(R"({"cwd":)").append(cwd_json);
      out.append(R"(,"gitBranch":"","isSidechain":false,"message":)");
      claude::append_message_object(message, i, out);
      // The first line has no parent; every other line points at the one before it. Identifiers
      // and made times need no escape.
      out.append(R"(,"parentUuid":)");
      if (i == 0) {
        out.append("null");
      } else {
        out.append("\"").append(std::string_view(parent_uuid, UUID_SIZE)).append("\"");
      }
      out.append(R"(,"sessionId":)").append(session_json);
      out.append(R"(,"timestamp":)").append_escaped_string(timestamp);
      out.append(message.role == Role::User
                     ? R"(,"type":"user","userType":"external","uuid":")"
                     : R"(,"type":"assistant","userType":"external","uuid":")");
      out.append(std::string_view(uuid, UUID_SIZE));
      out.append(R"(","version":")").append(claude::LINE_VERSION).append("\"}");
    });
    std::memcpy(parent_uuid, uuid, UUID_SIZE);
  }
  if (Status wrote = writer.commit(); !wrote.has_value()) return wrote.error();

  return Written{std::move(path),
                 "cd " + cd_operand(transcript.cwd) + " && claude --resume " + session_id};
}

}  // namespace driftbox
