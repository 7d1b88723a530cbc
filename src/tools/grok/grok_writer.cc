// Writing a transcript as a new Grok session folder: chat_history.jsonl with the turns for the
// model, summary.json describing the session, and updates.jsonl with the turns for the screen.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "json/json.h"
#include "json/json_lines_writer.h"
#include "platform/files.h"
#include "platform/uuid.h"
#include "tools/grok/grok_folder_name.h"
#include "tools/grok/grok_tool.h"
#include "transcript/lines_session.h"
#include "transcript/tool_text.h"
#include "transcript/transcript.h"

namespace driftbox {

namespace {

namespace fs = std::filesystem;

// Fixed texts of summary.json that no source session supplies: the version of the history layout
// written here, and the model the summary names.
constexpr std::uint64_t CHAT_FORMAT_VERSION = 1;
constexpr std::string_view MODEL_ID = "grok-4";

// A user turn is a list of typed parts, an assistant turn a plain string: the compact JSON of
// {"content":[{"text":TEXT,"type":"text"}],"type":"user"} or {"content":TEXT,"type":"assistant"},
// written straight from the message.
void append_history_record(const Message& message, JsonLinesWriter::Line& out) {
  if (message.role == Role::User) {
    out.append(R"({"content":[{"text":)");
    out.append_escaped_string(message.text);
    out.append(R"(,"type":"text"}],"type":"user"})");
  } else {
    out.append(R"({"content":)");
    out.append_escaped_string(message.text);
    out.append(R"(,"type":"assistant"})");
  }
}

// The line of updates.jsonl that shows a message on Grok's screen: the compact JSON of
// {"method":"session/update","params":{"sessionId":ID,"update":{"content":{"text":TEXT,
// "type":"text"},"sessionUpdate":"user_message_chunk"}}} ("agent_message_chunk" for the
// assistant). Grok feeds its model chat_history.jsonl, but replays only these when a session is
// resumed, and only those that name the session's own id. update_head is what comes before
// TEXT, made once for the session.
void append_update(const Message& message, std::string_view update_head,
                   JsonLinesWriter::Line& out) {
  out.append(update_head);
  out.append_escaped_string(message.text);
  out.append(message.role == Role::User
                 ? R"(,"type":"text"},"sessionUpdate":"user_message_chunk"}}})"
                 : R"(,"type":"text"},"sessionUpdate":"agent_message_chunk"}}})");
}

json::Value summary_record(const std::string& cwd, std::string_view source_tool,
                           const std::string& session_id, std::uint64_t count,
                           const std::string& id, const std::string& now) {
  json::Object info;
  info.insert("cwd", cwd);
  info.insert("id", id);
  std::string description = "Imported from ";
  description += source_tool;
  description += " session ";
  description += session_id;
  description += " by ";
  description += BANNER;

  json::Object summary;
  summary.insert("chat_format_version", CHAT_FORMAT_VERSION);
  summary.insert("created_at", now);
  summary.insert("current_model_id", MODEL_ID);
  summary.insert("info", std::move(info));
  summary.insert("num_chat_messages", count);
  summary.insert("num_messages", count);
  summary.insert("session_summary", std::move(description));
  summary.insert("updated_at", now);
  return summary;
}

/// A new session folder being written: the history and the updates a line per message each as
/// the messages come, then the summary. The updates go to their own temporary file meanwhile and
/// appear under their name last, after the summary.
class GrokSession final : public LinesSession {
 public:
  explicit GrokSession(fs::path root) : root_(std::move(root)) {}

  Result<Written> finish(const Transcript& transcript) override {
    if (Status written = add_and_commit(transcript); !written) return written.take_error();
    const std::string now = now_timestamp();
    const std::string summary = json::compact_json(summary_record(
        cwd_, source_tool_, session_id_, static_cast<std::uint64_t>(count_), id_, now));
    if (Status written = write_file_atomically(join_path(folder_, "summary.json"), summary);
        !written) {
      return written.take_error();
    }
    if (Status written = updates_->commit_unnamed(); !written) return written.take_error();
    return Written{history_path_, "cd " + cd_operand(cwd_) + " && grok --resume " + id_};
  }

 private:
  // Draws the identifier, makes the session folder and starts the history.
  Status begin(const Transcript& transcript) override {
    id_ = new_uuid();
    cwd_ = transcript.cwd;
    source_tool_ = transcript.source_tool;
    session_id_ = transcript.session_id;
    folder_ = root_;
    // An empty working directory encodes to no name at all: the session then sits in the root.
    const std::string project = grok::encode_project_folder_name(cwd_);
    if (!project.empty()) folder_ = join_path(folder_, project);
    folder_ = join_path(folder_, id_);
    if (Status made = make_folders(folder_); !made) return made.take_error();
    history_path_ = join_path(folder_, "chat_history.jsonl");
    // Records are built one at a time and streamed, so the transcript is never held twice.
    start_lines(history_path_);
    updates_ = &start_side_lines(join_path(folder_, "updates.jsonl"));
    update_head_ = R"({"method":"session/update","params":{"sessionId":)";
    json::append_json_string(id_, update_head_);
    update_head_ += R"(,"update":{"content":{"text":)";
    return ok();
  }

  void write_message(const Message& message, JsonLinesWriter& lines) override {
    lines.add_text([&](JsonLinesWriter::Line& out) { append_history_record(message, out); });
    updates_->add_text(
        [&](JsonLinesWriter::Line& out) { append_update(message, update_head_, out); });
    ++count_;
  }

  fs::path root_;
  std::string id_;
  std::string cwd_;
  std::string_view source_tool_;
  std::string session_id_;
  fs::path folder_;
  fs::path history_path_;
  JsonLinesWriter* updates_ = nullptr;  // updates.jsonl, started with the history
  std::string update_head_;             // what comes before a message's text in its update
  std::size_t count_ = 0;               // messages written so far
};

}  // namespace

std::unique_ptr<SessionWriter> GrokTool::start_session() const {
  return std::make_unique<GrokSession>(sessions_root());
}

}  // namespace driftbox
