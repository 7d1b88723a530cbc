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
    out.append_json_string(message.text);
    out.append(R"(,"role":"user"})");
    return;
  }
  out.append(R"({"content":[{"text":)");
  out.append_json_string(message.text);
  out.append(R"(,"type":"text"}],"id":")").append(MESSAGE_ID_PREFIX);
  out.append(std::to_string(position));
  out.append(R"(","model":")").append(IMPORT_MODEL);
  out.append(R"(","role":"assistant","type":"message"})");
}

}  // namespace
}  // namespace claude

namespace {

// A short text (an id, a time) held in place.
class Stamp {
 public:
  Stamp() = default;
  explicit Stamp(std::string_view text) : size_(static_cast<std::uint8_t>(text.size())) {
    if (text.size() > sizeof text_) die("a stamp longer than " + std::to_string(sizeof text_));
    std::memcpy(text_, text.data(), text.size());
  }
  std::string_view text() const { return {text_, size_}; }
  bool empty() const { return size_ == 0; }

 private:
  char text_[40];  // only the first size_ bytes are ever read
  std::uint8_t size_ = 0;
};

}  // namespace

Result<Written> ClaudeTool::write_transcript(const Transcript& transcript) const {
  // Every identifier and fallback time is drawn before the disk is touched, so a run stopped by
  // the random source leaves nothing behind.
  const std::string session_id = new_uuid();

  // Only the small per-line values are drawn up front; the lines themselves are built one at a
  // time while streaming, so the transcript is never held twice. They are held in place, not
  // as strings of their own: a history of a million short turns would otherwise spend two
  // allocations and some 150 bytes a line on them (bench/README.md, 'Lazy parsing').
  struct LineStamp {
    Stamp uuid;
    Stamp timestamp;  // empty: the message's own
  };
  std::vector<LineStamp> stamps(transcript.messages.size());
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    stamps[i].uuid = Stamp(new_uuid());
    if (transcript.messages[i].timestamp.empty()) stamps[i].timestamp = Stamp(now_timestamp());
  }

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
  for (std::size_t i = 0; i < transcript.messages.size(); ++i) {
    const Message& message = transcript.messages[i];
    writer.add_text([&](JsonLinesWriter::Line& out) {
      out.append(R"({"cwd":)").append(cwd_json);
      out.append(R"(,"gitBranch":"","isSidechain":false,"message":)");
      claude::append_message_object(message, i, out);
      // The first line has no parent; every other line points at the one before it.
      out.append(R"(,"parentUuid":)");
      if (i == 0) {
        out.append("null");
      } else {
        out.append_json_string(stamps[i - 1].uuid.text());
      }
      out.append(R"(,"sessionId":)").append(session_json);
      out.append(R"(,"timestamp":)");
      out.append_json_string(stamps[i].timestamp.empty() ? std::string_view(message.timestamp)
                                                         : stamps[i].timestamp.text());
      out.append(message.role == Role::User
                     ? R"(,"type":"user","userType":"external","uuid":)"
                     : R"(,"type":"assistant","userType":"external","uuid":)");
      out.append_json_string(stamps[i].uuid.text());
      out.append(R"(,"version":")").append(claude::LINE_VERSION).append("\"}");
    });
  }
  if (Status wrote = writer.commit(); !wrote.has_value()) return wrote.error();

  return Written{std::move(path),
                 "cd " + cd_operand(transcript.cwd) + " && claude --resume " + session_id};
}

}  // namespace driftbox
