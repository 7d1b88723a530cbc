// The small operations of the Codex tool.
#include "tools/codex/codex_tool.h"

#include "discovery/home.h"
#include "discovery/session_files.h"
#include "platform/files.h"

namespace driftbox {

// Sessions live under the home directory's .codex/sessions, the root that listing walks and that
// start_session() hands to the writer; content is recognized by a "payload" key alone.
std::filesystem::path CodexTool::sessions_root() const {
  return join_path(home_dir(), ".codex/sessions");
}

bool CodexTool::recognizes(const json::View& value) const { return value.has_key("payload"); }

std::vector<std::filesystem::path> CodexTool::list_sessions() const {
  return session_files_below(sessions_root(), "");
}

}  // namespace driftbox
