// The small operations of the Codex tool.
#include "tools/codex/codex_tool.h"

#include <string>
#include <string_view>

#include "base/text.h"
#include "discovery/home.h"
#include "discovery/session_files.h"
#include "json/json_lines_reader.h"
#include "platform/files.h"

namespace driftbox {

namespace {

constexpr std::string_view SUBAGENT = "subagent";

}  // namespace

// Sessions live under the home directory's .codex/sessions, the root that listing walks and that
// start_session() hands to the writer; content is recognized by a "payload" key alone.
std::filesystem::path CodexTool::sessions_root() const {
  return join_path(home_dir(), ".codex/sessions");
}

std::string CodexTool::id_in_path(const std::filesystem::path& path) const {
  // rollout-{time}-{id}.jsonl, the id a UUID: a shorter stem holds none.
  constexpr std::size_t ID_SIZE = 36;
  std::string stem = lossy_utf8(file_stem_of(path).value_or(std::string()));
  if (stem.size() < ID_SIZE) return std::string();
  return stem.substr(stem.size() - ID_SIZE);
}

bool CodexTool::recognizes(const json::View& value) const { return value.has_key("payload"); }

std::vector<std::filesystem::path> CodexTool::list_sessions() const {
  return session_files_below(sessions_root(), "");
}

bool CodexTool::is_session(const std::filesystem::path& path) const {
  bool subagent = false;
  // Codex writes the session meta line first. What the read meets after it (or instead of it:
  // a file that cannot be opened) does not matter: only a rollout that says it is a sub-agent's
  // is passed over.
  (void)visit_first_json_lines(path, 1, [&](const json::View& line) {
    subagent = line.string_at("type") == "session_meta" &&
               codex::is_subagent_payload(line.find("payload"));
    return false;
  });
  return !subagent;
}

namespace codex {

bool is_subagent_payload(const json::View& payload) {
  return payload.string_at("thread_source") == SUBAGENT || payload.find("source").has_key(SUBAGENT);
}

bool is_subagent_payload(const json::Value& payload) {
  const std::string* thread_source = payload.string_at("thread_source");
  const json::Value* source = payload.find("source");
  return (thread_source != nullptr && *thread_source == SUBAGENT) ||
         (source != nullptr && source->has_key(SUBAGENT));
}

}  // namespace codex

}  // namespace driftbox
