// Writing a transcript as a new Grok session folder: chat_history.jsonl with the turns,
// summary.json describing the session, and an empty updates.jsonl.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"
#include "json/json_lines_writer.h"
#include "platform/files.h"
#include "platform/uuid.h"
#include "tools/grok/grok_folder_name.h"
#include "tools/grok/grok_tool.h"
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

json::Value summary_record(const Transcript& transcript, const std::string& id,
                           const std::string& now) {
  json::Object info;
  info.insert("cwd", transcript.cwd);
  info.insert("id", id);
  const auto count = static_cast<std::uint64_t>(transcript.messages.size());
  std::string description = "Imported from ";
  description += transcript.source_tool;
  description += " session ";
  description += transcript.session_id;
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

}  // namespace

Result<Written> GrokTool::write_transcript(const Transcript& transcript) const {
  const std::string id = new_uuid();
  fs::path folder = sessions_root();
  // An empty working directory encodes to no name at all: the session then sits in the root.
  const std::string project = grok::encode_project_folder_name(transcript.cwd);
  if (!project.empty()) folder = join_path(folder, project);
  folder = join_path(folder, id);
  if (Status made = create_folders(folder); !made) return made.take_error();

  const fs::path history_path = join_path(folder, "chat_history.jsonl");
  {
    // Records are built one at a time and streamed, so the transcript is never held twice.
    JsonLinesWriter writer(history_path);
    for (const Message& message : transcript.messages) {
      writer.add_text([&](JsonLinesWriter::Line& out) { append_history_record(message, out); });
    }
    if (Status written = writer.commit(); !written) return written.take_error();
  }

  const std::string now = now_timestamp();
  const std::string summary = json::compact_json(summary_record(transcript, id, now));
  if (Status written = write_file_atomically(join_path(folder, "summary.json"), summary);
      !written) {
    return written.take_error();
  }
  if (Status written = write_file_atomically(join_path(folder, "updates.jsonl"), ""); !written) {
    return written.take_error();
  }
  return Written{history_path, "cd " + cd_operand(transcript.cwd) + " && grok --resume " + id};
}

}  // namespace driftbox
