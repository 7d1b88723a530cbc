// The small operations of the Codex tool.
#include "tools/codex/codex_tool.h"

#include <algorithm>

#include "conventions/files.h"
#include "discovery/home.h"
#include "discovery/session_files.h"

namespace driftbox {

std::filesystem::path CodexTool::sessions_root() const {
  return join_path(home_dir(), ".codex/sessions");
}

bool CodexTool::recognizes(std::span<const json::Value> first_values) const {
  return std::any_of(first_values.begin(), first_values.end(),
                     [](const json::Value& value) { return value.has_key("payload"); });
}

std::vector<std::filesystem::path> CodexTool::list_sessions() const {
  return session_files_below(sessions_root(), "");
}

}  // namespace driftbox
