// The small operations of the Codex tool.
#include "tools/codex/codex_tool.h"

#include "base/text.h"
#include "discovery/home.h"
#include "discovery/session_files.h"
#include "platform/files.h"

namespace driftbox {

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

}  // namespace driftbox
