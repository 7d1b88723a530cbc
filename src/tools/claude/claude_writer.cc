// Writing a Transcript as a new Claude Code session: one JSON line per message, in the project
// folder that Claude Code derives from the working directory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/text.h"
#include "json/json.h"
#include "json/json_lines_writer.h"
#include "platform/files.h"
#include "platform/uuid.h"
#include "tools/claude/claude_tool.h"
#include "transcript/lines_session.h"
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

constexpr std::size_t UUID_SIZE = 36;

// A piece of text every line of a role shares but for one identifier, whose 36 characters
// each line writes into its slot.
struct Piece {
  std::string text;
  std::size_t slot = 0;  // where the identifier goes
  char* identifier() { return text.data() + slot; }
};

Piece piece_with_slot(std::string before, std::string_view after) {
  Piece piece{std::move(before)};
  piece.slot = piece.text.size();
  piece.text.append(UUID_SIZE, '0');
  piece.text.append(after);
  return piece;
}

// The text of a line of one role but for the message's text, its time, its parent and its own
// identifier, in pieces escaped once for the whole session. A line is the compact JSON of an
// object with the keys in the compact writer's order: cwd, gitBranch, isSidechain, message,
// parentUuid, sessionId, timestamp, type, userType, uuid, version; its "message" is
// {"content":TEXT,"role":"user"}, or {"content":[{"text":TEXT,"type":"text"}],
// "id":MESSAGE_ID_PREFIX N,"model":IMPORT_MODEL,"role":"assistant","type":"message"}. The
// constants need no escaping, so they go in between quotes as they are. A million short turns
// take a few appends each this way, not two dozen (bench/README.md, 'Per-line pieces').
struct LinePieces {
  std::string head;  // up to the message's text
  Piece parent;      // after the message's text (after its id for an assistant), up to the time
  std::string first_parent;  // the same for the first line, which has no parent
  Piece own;                 // after the time: the line's own identifier, to the end

  LinePieces(Role role, std::string_view cwd_json, std::string_view session_json) {
    const bool user = role == Role::User;
    head = R"({"cwd":)" + std::string(cwd_json) +
           R"(,"gitBranch":"","isSidechain":false,"message":)" +
           (user ? R"({"content":)" : R"({"content":[{"text":)");
    const std::string message_end = user ? R"(,"role":"user"})"
                                         : R"(","model":")" + std::string(IMPORT_MODEL) +
                                               R"(","role":"assistant","type":"message"})";
    const std::string time_key =
        R"(,"sessionId":)" + std::string(session_json) + R"(,"timestamp":)";
    parent = piece_with_slot(message_end + R"(,"parentUuid":")", "\"" + time_key);
    first_parent = message_end + R"(,"parentUuid":null)" + time_key;
    own = piece_with_slot(user ? R"(,"type":"user","userType":"external","uuid":")"
                               : R"(,"type":"assistant","userType":"external","uuid":")",
                          R"(","version":")" + std::string(LINE_VERSION) + "\"}");
  }
};

/// A new session being written: a line per message as the messages come, each pointing at the
/// one before it.
class ClaudeSession final : public LinesSession {
 public:
  explicit ClaudeSession(std::filesystem::path root) : root_(std::move(root)) {}

  Result<Written> finish(const Transcript& transcript) override {
    if (Status wrote = add(transcript); !wrote) return wrote.take_error();
    return Written{path_, "cd " + cd_operand(cwd_) + " && claude --resume " + session_id_};
  }

  Status publish() override { return commit_lines(); }

 private:
  // Draws the session's identifier, makes the project folder and starts the file.
  Status begin(const Transcript& transcript) override {
    // The session's identifier is drawn before the disk is touched, so that a random source
    // that gives nothing stops the run before anything is made.
    session_id_ = new_uuid();
    cwd_ = transcript.cwd;
    std::string folder_name = project_folder_name(cwd_);
    // An empty working directory gives an empty name: the session goes straight into the store.
    std::filesystem::path folder = folder_name.empty() ? root_ : join_path(root_, folder_name);
    if (Status made = make_folders(folder); !made) return made.take_error();
    remove_stale_temporaries(folder);
    path_ = join_path(folder, session_id_ + ".jsonl");
    start_lines(path_);
    std::string cwd_json;
    json::append_json_string(cwd_, cwd_json);
    std::string session_json;
    json::append_json_string(session_id_, session_json);
    pieces_.reserve(2);  // never moved: parent_uuid_ points into their texts
    pieces_.emplace_back(Role::User, cwd_json, session_json);
    pieces_.emplace_back(Role::Assistant, cwd_json, session_json);
    return ok();
  }

  void write_message(const Message& message, JsonLinesWriter& lines) override {
    LinePieces& line = pieces_[message.role == Role::User ? 0 : 1];
    std::string_view timestamp = message.timestamp;
    // The time of a message that has none: when it is written.
    if (timestamp.empty()) timestamp = now_.text();
    // The first line has no parent; every other line points at the one before it.
    if (parent_uuid_ != nullptr) std::memcpy(line.parent.identifier(), parent_uuid_, UUID_SIZE);
    // A line's identifier is held as its bytes only while it is written: a history of a
    // million short turns would otherwise hold a million strings for them (bench/README.md,
    // 'Written form').
    draw_uuid().format(line.own.identifier());
    const std::size_t position = written_++;
    lines.add_text([&](JsonLinesWriter::Line& out) {
      out.append(line.head).append_escaped_string(message.text);
      if (message.role == Role::Assistant) {
        out.append(R"(,"type":"text"}],"id":")").append(MESSAGE_ID_PREFIX);
        out.append_decimal(position);
      }
      out.append(parent_uuid_ != nullptr ? std::string_view(line.parent.text)
                                         : std::string_view(line.first_parent));
      out.append_escaped_string(timestamp).append(line.own.text);
    });
    parent_uuid_ = line.own.identifier();
  }

  std::filesystem::path root_;
  std::string session_id_;
  std::string cwd_;
  std::filesystem::path path_;
  std::vector<LinePieces> pieces_;     // a user line's, an assistant line's
  const char* parent_uuid_ = nullptr;  // in the previous line's pieces, as written there
  NowTimestamp now_;
  std::size_t written_ = 0;  // messages written so far
};

}  // namespace
}  // namespace claude

std::unique_ptr<SessionWriter> ClaudeTool::start_session() const {
  return std::make_unique<claude::ClaudeSession>(sessions_root());
}

}  // namespace driftbox
