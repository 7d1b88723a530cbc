// Reading a Grok session: the folder names and summary.json give the session id and the working
// directory, the records of chat_history.jsonl give the turns.
#include <array>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "base/text.h"
#include "json/json.h"
#include "json/json_lines_reader.h"
#include "platform/files.h"
#include "tools/grok/grok_folder_name.h"
#include "tools/grok/grok_tool.h"
#include "transcript/text_builder.h"
#include "transcript/tool_text.h"

namespace driftbox {

namespace {

namespace fs = std::filesystem;

// The "cwd" that summary.json records under "info". The summary is optional: a missing,
// unreadable or malformed one just leaves the choice to the folder names.
std::optional<std::string> summary_cwd(const fs::path& session_folder) {
  const Result<FileBytes> file = read_utf8_file(join_path(session_folder, "summary.json"));
  if (!file) return std::nullopt;
  json::Parser parser;
  json::Value summary;
  if (!parser.parse(file->text(), summary)) return std::nullopt;
  const json::Value* info = summary.find("info");
  const std::string* cwd = info ? info->string_at("cwd") : nullptr;
  if (cwd == nullptr) return std::nullopt;
  return *cwd;
}

std::string working_directory(const fs::path& session_folder) {
  if (std::optional<std::string> cwd = summary_cwd(session_folder)) return std::move(*cwd);
  // The project folder above the session folder is named after the encoded working directory.
  if (const std::optional<fs::path> project = parent_of(session_folder)) {
    if (const std::optional<std::string> name = file_name_of(*project)) {
      return grok::decode_project_folder_name(*name);
    }
  }
  return ".";
}

/// The members a record is read for, found in one walk over its members.
enum Member { TYPE, CONTENT, TOOL_CALLS, SYNTHETIC_REASON, MEMBERS };
constexpr std::array<std::string_view, MEMBERS> KEYS = {"type", "content", "tool_calls",
                                                        "synthetic_reason"};
using Members = std::array<json::View, MEMBERS>;

void append_assistant_text(const Members& member, TextBuilder& text) {
  text.append_string(member[CONTENT]);  // anything but a string counts as empty
  member[TOOL_CALLS].for_each_element([&](const json::View& call) {
    // Each call starts on a line of its own, even after empty content.
    std::string& out = text.out();
    out.append(WRITTEN_NEWLINE);
    append_tool_call(call.string_at("name").value_or("?"), call.find("arguments"), out);
  });
}

// Builds the turn one chat_history.jsonl record stands for into text and gives its role;
// nullopt for records that are not turns.
std::optional<Role> record_message(const json::View& record, TextBuilder& text) {
  Members member;
  record.find_members(KEYS, member);
  const std::optional<std::string_view> type = member[TYPE].string();
  if (!type) return std::nullopt;
  if (*type == "user") {
    // The tool adds user records of its own (marked with a reason); they were never typed.
    if (member[SYNTHETIC_REASON]) return std::nullopt;
    const json::View& content = member[CONTENT];
    if (!content.is_array()) return std::nullopt;
    append_value_text(content, text);
    return Role::User;
  }
  if (*type == "assistant") {
    append_assistant_text(member, text);
    return Role::Assistant;
  }
  if (*type == "tool_result") {
    append_tool_result(member[CONTENT], text.out());
    return Role::User;
  }
  return std::nullopt;
}

}  // namespace

Result<Transcript> GrokTool::read_transcript(const fs::path& path, TranscriptSink* sink) const {
  const std::optional<fs::path> session_folder = parent_of(path);
  if (!session_folder) return Error{"chat_history.jsonl has no parent dir"};

  Transcript transcript;
  transcript.source_tool = name();
  // The session folder is named by the session id.
  const std::optional<std::string> id = file_name_of(*session_folder);
  transcript.session_id = id ? lossy_utf8(*id) : std::string("?");
  try {
    transcript.cwd = working_directory(*session_folder);
  } catch (const std::bad_alloc&) {
    // The summary's parse had no memory: passing the summary over would pick another cwd.
    return out_of_memory(join_path(*session_folder, "summary.json"));
  }

  TextBuilder text;  // reused from record to record
  // The identifier and the working directory come from the folders, not the records.
  MessageOutlet outlet(sink);
  outlet.head_is_final();
  Status read = for_each_json_line(
      path,
      [&](const json::View& record, LineKeeper& keeper) {
        text.clear();
        const std::optional<Role> role = record_message(record, text);
        if (!role || is_blank_written(text.text())) return;
        Message message;
        message.text = text.finish(transcript.texts, keeper);
        message.role = *role;
        outlet.add(transcript, message);
      },
      HeapPlan::reserve_file_size, nullptr, json::Escaping::beyond_ascii);
  if (!read) return read.take_error();
  return transcript;
}

Result<SessionHead> GrokTool::read_head(const fs::path& path) const {
  SessionHead head;
  const std::optional<fs::path> session_folder = parent_of(path);
  if (!session_folder) return Error{"chat_history.jsonl has no parent dir"};
  try {
    head.cwd = working_directory(*session_folder);
  } catch (const std::bad_alloc&) {
    return out_of_memory(join_path(*session_folder, "summary.json"));
  }
  HeadPrompts prompts(head);
  TextBuilder text;
  std::size_t lines = 0;
  // The user turns, taken as read_transcript takes them.
  Status read = visit_head_json_lines(path, HEAD_BYTES, [&](const json::View& record) {
    ++lines;
    text.clear();
    if (record_message(record, text) == Role::User && !is_blank_written(text.text())) {
      prompts.take(text.text());
    }
    return !prompts.complete() && lines < HEAD_LINES;
  });
  if (!read) return read.take_error();
  return head;
}

}  // namespace driftbox
