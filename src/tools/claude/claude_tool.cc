// The small operations of the Claude Code tool.
#include "tools/claude/claude_tool.h"

#include "base/text.h"
#include "discovery/home.h"
#include "discovery/session_files.h"
#include "platform/files.h"

namespace driftbox {

namespace {

// Claude Code writes the transcript of each subagent a session runs (the Task tool, background
// agents) to <project>/<session id>/subagents/agent-<hex>.jsonl beside the session's own file.
// Such a file is part of that session, not one of its own: Claude Code does not offer it to
// resume, every line of it is a side-chain line (which the reader skips), and its path holds
// the session's id, which would make that id ambiguous. So the files right inside a folder
// named "subagents" at depth 3 or deeper (project, session, subagents) are not sessions. Nearer
// the store such a folder is not where subagents go (a project, or a folder in one), and a
// folder may be named anything: its files stay sessions.
bool may_hold_sessions(std::string_view folder_name, int depth) {
  return depth < 3 || folder_name != "subagents";
}

}  // namespace

std::filesystem::path ClaudeTool::sessions_root() const {
  return join_path(home_dir(), ".claude/projects");
}

std::string ClaudeTool::id_in_path(const std::filesystem::path& path) const {
  return lossy_utf8(file_stem_of(path).value_or(std::string()));
}

bool ClaudeTool::recognizes(const json::View& value) const { return value.has_key("sessionId"); }

std::vector<std::filesystem::path> ClaudeTool::list_sessions() const {
  return session_files_below(sessions_root(), "", may_hold_sessions);
}

}  // namespace driftbox
