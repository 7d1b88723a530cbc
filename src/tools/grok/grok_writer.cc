// Writing a transcript as a new Grok session folder: chat_history.jsonl with the turns for the
// model, summary.json describing the session, and updates.jsonl with the turns for the screen.
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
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

// The files of a session folder, which a folder that a killed run left may hold too.
constexpr std::array<std::string_view, 3> SESSION_FILES = {"chat_history.jsonl", "summary.json",
                                                           "updates.jsonl"};

/// A new session folder being written: out of sight, in a folder under a temporary name beside
/// the one it gets (which no listing takes), the history a record per message as the messages
/// come, with the updates a line per message beside it in their own temporary file, then the
/// summary, then the updates under their name; publish gives the folder its name, so the
/// session appears whole or not at all. Whatever fails takes the hidden folder back.
class GrokSession final : public LinesSession {
 public:
  explicit GrokSession(fs::path root) : root_(std::move(root)) {}
  ~GrokSession() override {
    drop_lines();
    take_back();
  }

  Result<Written> finish(const Transcript& transcript) override {
    if (Status written = write_files(transcript); !written) {
      drop_lines();
      take_back();
      return written.take_error();
    }
    return Written{history_path_, "cd " + cd_operand(cwd_) + " && grok --resume " + id_};
  }

  Status publish() override {
    if (Status named = rename_entry(hidden_, folder_); !named) {
      take_back();
      return named;
    }
    published_ = true;
    return ok();
  }

 private:
  // Draws the identifier, makes the project folder and the hidden session folder in it, and
  // starts the history.
  Status begin(const Transcript& transcript) override {
    id_ = new_uuid();
    cwd_ = transcript.cwd;
    source_tool_ = transcript.source_tool;
    session_id_ = transcript.session_id;
    fs::path project = root_;
    // An empty working directory encodes to no name at all: the session then sits in the root.
    const std::string project_name = grok::encode_project_folder_name(cwd_);
    if (!project_name.empty()) project = join_path(project, project_name);
    folder_ = join_path(project, id_);
    history_path_ = join_path(folder_, "chat_history.jsonl");
    hidden_ = join_path(project, temporary_name(id_));
    for (std::size_t i = 0; i < SESSION_FILES.size(); ++i) {
      hidden_files_[i] = join_path(hidden_, SESSION_FILES[i]);
    }
    // Made with its parents, as the session folder would be, so that a folder that cannot be
    // made fails with the reason the session folder's level gives.
    if (Status made = make_folders(hidden_); !made) return made.take_error();
    hidden_made_ = true;
    remove_stale_temporaries(project, SESSION_FILES);
    // Records are built one at a time and streamed, so the transcript is never held twice. The
    // history's errors name it where it is to be seen.
    start_lines(hidden_files_[0], history_path_);
    updates_ = &start_side_lines(hidden_files_[2]);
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

  // The three files, in the hidden folder.
  Status write_files(const Transcript& transcript) {
    if (Status added = add(transcript); !added) return added;
    if (Status committed = commit_lines(); !committed) return committed;
    std::string summary;
    try {
      summary = json::compact_json(summary_record(cwd_, source_tool_, session_id_,
                                                  static_cast<std::uint64_t>(count_), id_,
                                                  now_timestamp()));
    } catch (const std::bad_alloc&) {
      return Error{os_error_text(ENOMEM)};
    }
    if (Status written = write_file_atomically(hidden_files_[1], summary); !written) {
      return written;
    }
    return updates_->commit_unnamed();
  }

  // Removes the hidden folder and what this run wrote in it, unless it was published: only
  // names it made, so that nothing else is ever removed (the folder stays when something else
  // got in).
  void take_back() override {
    if (!hidden_made_ || published_) return;
    for (const fs::path& file : hidden_files_) remove_file(file);
    remove_empty_folder(hidden_);
    hidden_made_ = false;
  }

  fs::path root_;
  std::string id_;
  std::string cwd_;
  std::string_view source_tool_;
  std::string session_id_;
  fs::path folder_;        // the session folder, once published
  fs::path history_path_;  // its history, as printed and as errors name it
  fs::path hidden_;        // the session folder until it is published
  std::array<fs::path, SESSION_FILES.size()> hidden_files_;
  JsonLinesWriter* updates_ = nullptr;  // updates.jsonl, started with the history
  std::string update_head_;             // what comes before a message's text in its update
  bool hidden_made_ = false;
  bool published_ = false;
  std::size_t count_ = 0;  // messages written so far
};

}  // namespace

std::unique_ptr<SessionWriter> GrokTool::start_session() const {
  return std::make_unique<GrokSession>(sessions_root());
}

}  // namespace driftbox
