// The small operations of the Codex tool.
#include "tools/codex/codex_tool.h"

#include "conventions/files.h"
#include "discovery/home.h"
#include "discovery/session_files.h"

namespace driftbox {

std::filesystem::path CodexTool::sessions_root() const {
  return join_path(home_dir(), ".codex/sessions");
}

bool CodexTool::recognizes(std::span<const json::Value> first_values) const {
  for (const json::Value& value : first_values) {
    if (value.has_key("payload")) return true;
  }
  return false;
}

std::vector<std::filesystem::path> CodexTool::list_sessions() const {
  std::vector<std::filesystem::path> list;
  collect_session_files(sessions_root(), "", list);
  return list;
}

}  // namespace driftbox
