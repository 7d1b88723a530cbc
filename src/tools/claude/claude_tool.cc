// The small operations of the Claude Code tool.
#include "tools/claude/claude_tool.h"

#include "discovery/home.h"
#include "discovery/session_files.h"
#include "platform/files.h"

namespace driftbox {

std::filesystem::path ClaudeTool::sessions_root() const {
  return join_path(home_dir(), ".claude/projects");
}

bool ClaudeTool::recognizes(const json::View& value) const { return value.has_key("sessionId"); }

std::vector<std::filesystem::path> ClaudeTool::list_sessions() const {
  return session_files_below(sessions_root(), "");
}

}  // namespace driftbox
