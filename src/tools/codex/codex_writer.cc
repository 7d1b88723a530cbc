// Writing a transcript as a new Codex rollout in today's date folder, with session settings
// carried over from the user's newest rollout that records base instructions.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "discovery/session_files.h"
#include "json/json.h"
#include "json/json_bytes.h"
#include "json/json_lines_reader.h"
#include "json/json_lines_writer.h"
#include "json/lines.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/uuid.h"
#include "tools/codex/codex_tool.h"
#include "transcript/lines_session.h"

namespace driftbox {
namespace {

namespace fs = std::filesystem;

/// The session settings taken over from the template payload, in the order they are applied.
constexpr std::array<std::string_view, 6> CARRIED_KEYS = {
    "base_instructions", "model_provider", "originator", "cli_version", "source", "thread_source"};

/// The session payload's settings when the user has no rollout to take them from: the Codex
/// release, the client and the kind of start the new rollout claims.
constexpr std::string_view DEFAULT_CLI_VERSION = "0.3.0";
constexpr std::string_view DEFAULT_ORIGINATOR = "codex-tui";
constexpr std::string_view DEFAULT_SOURCE = "cli";

/// The calendar time formatted by a strftime pattern.
std::string format_time(const std::tm& time, const char* pattern) {
  char buffer[64];
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &time);
  return std::string(buffer, length);
}

/// The rollout files below root, oldest first. Paths are ordered component by component, not as
/// whole strings: "2025" must sort before "2025-b" even though "-" is a smaller byte than "/".
/// string_view compares bytes as unsigned values. Every path starts with root's components, so
/// only the names below root decide the order.
std::vector<fs::path> rollouts_in_path_order(const fs::path& root) {
  const std::vector<fs::path> files = session_files_below(root, "rollout-");
  std::vector<std::pair<std::vector<std::string_view>, const fs::path*>> keyed;
  keyed.reserve(files.size());
  for (const fs::path& file : files) {
    keyed.emplace_back(path_components(file.native()).parts, &file);
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> sorted;
  sorted.reserve(files.size());
  for (const auto& entry : keyed) sorted.push_back(*entry.second);
  return sorted;
}

/// Whether the escape "\u00" at text[at] goes on with a digit 4-7: an escape "\u004."-"\u007.",
/// the only escapes that spell the letters and "_" of the words the template search looks for.
bool is_letter_escape(std::string_view text, std::size_t at) {
  return at + 4 < text.size() && text[at + 4] >= '4' && text[at + 4] <= '7';
}

/// Where an escape "\u004."-"\u007." starts at or after from, or npos.
std::size_t next_letter_escape(std::string_view text, std::size_t from) {
  while (from < text.size()) {
    const std::size_t at = text.find("\\u00", from);
    if (at == std::string_view::npos) return std::string_view::npos;
    if (is_letter_escape(text, at)) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

constexpr std::string_view SESSION_META = "session_meta";

/// Where the template search looks next at or after from: the first "session_meta" or escape
/// "\u004."-"\u007." (is_letter_escape), whichever comes first, or npos. Tuned for speed: a store
/// of rollouts without base instructions is searched whole on every conversion into Codex. Both are
/// looked for in one pass, 64 bytes at a time, by masks of two bytes of each, rather than with
/// memmem and a search for backslashes, which rollouts have every few dozen bytes: 2,000 rollouts
/// of 1 MB, 1.14 -> 0.71 s (bench/README.md, 'Per-line costs').
std::size_t next_template_hint(std::string_view text, std::size_t from) {
  const char* const data = text.data();
  std::size_t at = from;
  if constexpr (json::VECTOR_MASKS) {
    // A block's masks read 64 bytes from its bytes 0, 1, 7 and 8 on, and a candidate's check
    // the word after it: all within the text, so that nothing past its end is read.
    for (; at + 64 + SESSION_META.size() <= text.size(); at += 64) {
      const char* const block = data + at;
      // A word is told by its "_m" (bit i: the word would start at byte i), which prose and
      // most keys lack, an escape by its "\u".
      const std::uint64_t words = json::byte_mask(block + 7, '_') & json::byte_mask(block + 8, 'm');
      const std::uint64_t escapes = json::backslash_mask(block) & json::byte_mask(block + 1, 'u');
      for (std::uint64_t candidates = words | escapes; candidates != 0;
           candidates &= candidates - 1) {
        const std::size_t hit = at + static_cast<std::size_t>(__builtin_ctzll(candidates));
        if (text.substr(hit, SESSION_META.size()) == SESSION_META ||
            (text.substr(hit, 4) == "\\u00" && is_letter_escape(text, hit))) {
          return hit;
        }
      }
    }
  }
  return std::min(find_bytes(text, SESSION_META, at), next_letter_escape(text, at));
}

/// Whether a raw line is worth parsing in the template search. A qualifying line holds the string
/// session_meta and the key base_instructions; in JSON text those letters and "_" appear either
/// literally or as \u escapes (no other escape stands for them). So a line with neither both
/// words nor such an escape cannot qualify, and skipping its parse cannot change the outcome.
bool may_be_template_line(std::string_view line) {
  return (line.find("session_meta") != std::string_view::npos &&
          line.find("base_instructions") != std::string_view::npos) ||
         next_letter_escape(line, 0) != std::string_view::npos;
}

/// The payload of the file's first session meta line that records base instructions (any value
/// but null), or nothing. A file that cannot be read as UTF-8 is passed over as a whole; lines
/// are split as the JSON-lines loader splits them, and lines that do not parse are passed over.
/// Whether the file is UTF-8 is asked only of a file that has such a line: a store of rollouts
/// without base instructions is passed over whole, and an answer for each file changes nothing
/// there (2,000 rollouts of 1 MB: 0.71 -> 0.56 s; bench/README.md, 'Per-line costs').
// The parser reads ahead past a line's end; the file's padding is what makes that safe.
static_assert(FILE_PADDING >= json::PADDING);

/// Most rollouts hold one session meta line among many others: the whole text is searched for
/// the lines that may qualify instead of looking at every line.
/// Error: out_of_memory(file) when the file cannot be read for lack of memory; any other reason
/// passes the file over.
Result<std::optional<json::Value>> template_in_file(const fs::path& file, FileBytes& bytes,
                                                    json::Parser& parser) {
  if (Status read = bytes.read(file); !read) {
    if (read.error().message == os_error_text(ENOMEM)) return out_of_memory(file);
    return std::optional<json::Value>();
  }
  const std::string_view text = bytes.text();
  json::Value line;
  std::size_t start = 0;  // always the start of a line
  while (start < text.size()) {
    const std::size_t hit = next_template_hint(text, start);
    if (hit == std::string_view::npos) break;
    const Line around = line_around(text, start, hit);
    const std::string_view raw = around.text;
    start = around.next;
    if (!may_be_template_line(raw)) continue;
    // The file's buffer carries padding after its last byte, so any line may be parsed in place.
    if (!parser.parse_padded(raw.data(), raw.size(), line)) continue;
    const std::string* type = line.string_at("type");
    if (type == nullptr || *type != "session_meta") continue;
    json::Object* fields = line.as_object();
    json::Value* payload = fields->find("payload");
    if (payload == nullptr || payload->as_object() == nullptr) continue;
    const json::Value* instructions = payload->find("base_instructions");
    if (instructions == nullptr || instructions->is_null()) continue;
    // A sub-agent's rollout is no template: its settings would make the new rollout a child of
    // that sub-agent's parent. The file is passed over for the next.
    if (codex::is_subagent_payload(*payload)) return std::optional<json::Value>();
    if (!is_valid_utf8(text)) return std::optional<json::Value>();
    return std::optional<json::Value>(std::move(*payload));
  }
  return std::optional<json::Value>();
}

/// The newest rollout payload that records base instructions, searching newest file first.
/// Error: out_of_memory(file) when the system has no memory to search a file: passing it over
/// would write other settings than the search finds.
Result<std::optional<json::Value>> find_template_payload(const fs::path& root) {
  const std::vector<fs::path> files = rollouts_in_path_order(root);
  json::Parser parser;
  FileBytes bytes;  // one buffer for all the files
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    try {
      Result<std::optional<json::Value>> payload = template_in_file(*file, bytes, parser);
      if (!payload || *payload) return payload;
    } catch (const std::bad_alloc&) {
      return out_of_memory(*file);
    }
  }
  return std::optional<json::Value>();
}

/// One response item line for a message, written as the compact JSON of
///   {"payload":{"content":[{"text":TEXT,"type":"input_text"}],"role":"user","type":"message"},
///    "timestamp":TIME,"type":"response_item"}
/// ("output_text" and "assistant" for the assistant), keys in the compact writer's order. The
/// text goes straight from the message into the line, never copied into a value.
void append_response_item(const Message& message, std::string_view time,
                          JsonLinesWriter::Line& out) {
  const bool from_user = message.role == Role::User;
  out.append(R"({"payload":{"content":[{"text":)");
  out.append_escaped_string(message.text);
  out.append(from_user
                 ? R"(,"type":"input_text"}],"role":"user","type":"message"},"timestamp":)"
                 : R"(,"type":"output_text"}],"role":"assistant","type":"message"},"timestamp":)");
  out.append_escaped_string(time);
  out.append(R"(,"type":"response_item"})");
}

/// The event line that follows a message's response item, written as the compact JSON of
///   {"payload":{"message":TEXT,"type":"user_message"},"timestamp":TIME,"type":"event_msg"}
/// ("agent_message" for the assistant). Codex feeds its model the response items but shows the
/// user only events: its screen replays them when the session is resumed, and its picker lists
/// a rollout only once a user message event gives it a title (the import notice, as the first).
void append_message_event(const Message& message, std::string_view time,
                          JsonLinesWriter::Line& out) {
  out.append(R"({"payload":{"message":)");
  out.append_escaped_string(message.text);
  out.append(message.role == Role::User ? R"(,"type":"user_message"},"timestamp":)"
                                        : R"(,"type":"agent_message"},"timestamp":)");
  out.append_escaped_string(time);
  out.append(R"(,"type":"event_msg"})");
}

/// A new rollout being written: the session meta line when it begins, then for each message as
/// the messages come its response item line and its event line.
class CodexSession final : public LinesSession {
 public:
  explicit CodexSession(fs::path root) : root_(std::move(root)) {}

  Result<Written> finish(const Transcript& transcript) override {
    if (Status written = add(transcript); !written) return written.take_error();
    return Written{file_, "codex resume " + id_};
  }

  Status publish() override { return commit_lines(); }

 private:
  // Draws the identifier, takes the settings over, makes the date folder and writes the
  // session meta line.
  Status begin(const Transcript& transcript) override {
    id_ = new_uuid();
    // One clock reading names the date folder and the file and times the session meta line, so
    // they agree even at midnight.
    const struct timespec now = now_time();
    std::tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    now_.clear();
    append_timestamp(now, now_);

    json::Object session;
    session.insert("cli_version", DEFAULT_CLI_VERSION);
    session.insert("cwd", transcript.cwd);
    session.insert("id", id_);
    session.insert("originator", DEFAULT_ORIGINATOR);
    session.insert("session_id", id_);
    session.insert("source", DEFAULT_SOURCE);
    session.insert("timestamp", now_);
    // The user's own settings make the rollout resumable by their Codex installation (a carried
    // provider is the only one that can resume it); null values are carried like any other.
    Result<std::optional<json::Value>> found = find_template_payload(root_);
    if (!found) return found.take_error();
    if (*found) {
      const json::Object& template_payload = *found->value().as_object();
      for (std::string_view key : CARRIED_KEYS) {
        if (const json::Value* value = template_payload.find(key)) {
          session.insert(std::string(key), *value);
        }
      }
    }

    json::Object meta;
    meta.insert("payload", std::move(session));
    meta.insert("timestamp", now_);
    meta.insert("type", "session_meta");

    const fs::path folder = join_path(root_, format_time(utc, "%Y/%m/%d"));
    if (Status made = make_folders(folder); !made) return made.take_error();
    remove_stale_temporaries(folder);
    file_ = join_path(folder,
                      "rollout-" + format_time(utc, "%Y-%m-%dT%H-%M-%S") + "-" + id_ + ".jsonl");
    // Lines are built one at a time and streamed, so the transcript is never held twice.
    start_lines(file_).add(json::Value(std::move(meta)));
    return ok();
  }

  void write_message(const Message& message, JsonLinesWriter& lines) override {
    // A made time needs no escape: it is its own written form.
    const std::string_view time =
        message.timestamp.empty() ? std::string_view(now_) : message.timestamp;
    lines.add_text([&](JsonLinesWriter::Line& out) { append_response_item(message, time, out); });
    lines.add_text([&](JsonLinesWriter::Line& out) { append_message_event(message, time, out); });
  }

  fs::path root_;
  std::string id_;
  std::string now_;
  fs::path file_;
};

}  // namespace

std::unique_ptr<SessionWriter> CodexTool::start_session() const {
  return std::make_unique<CodexSession>(sessions_root());
}

}  // namespace driftbox
