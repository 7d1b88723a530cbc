// The small operations of the Claude Code tool.
#include "tools/claude/claude_tool.h"

#include "conventions/files.h"
#include "discovery/home.h"
#include "discovery/session_files.h"

namespace driftbox {

std::filesystem::path ClaudeTool::sessions_root() const {
  return join_path(home_dir(), ".claude/projects");
}

bool ClaudeTool::recognizes(std::span<const json::Value> first_values) const {
  for (const json::Value& value : first_values) {
    if (value.has_key("sessionId")) return true;
  }
  return false;
}

std::vector<std::filesystem::path> ClaudeTool::list_sessions() const {
  std::vector<std::filesystem::path> list;
  collect_session_files(sessions_root(), "", list);
  return list;
}

}  // namespace driftbox
