// The small operations of the Grok tool.
#include "tools/grok/grok_tool.h"

#include <optional>
#include <string_view>

#include "base/text.h"
#include "discovery/home.h"
#include "discovery/session_files.h"
#include "platform/files.h"

namespace driftbox {

std::filesystem::path GrokTool::sessions_root() const {
  return join_path(home_dir(), ".grok/sessions");
}

std::string GrokTool::id_in_path(const std::filesystem::path& path) const {
  const std::optional<std::filesystem::path> folder = parent_of(path);
  return lossy_utf8(folder ? file_name_of(*folder).value_or(std::string()) : std::string());
}

bool GrokTool::recognizes(const json::View& value) const {
  const std::optional<std::string_view> type = value.string_at("type");
  if (!type) return false;
  const bool known =
      *type == "user" || *type == "system" || *type == "assistant" || *type == "tool_result";
  // Claude Code and Codex lines carry a "type" too; their marker keys rule them out.
  return known && !value.has_key("sessionId") && !value.has_key("payload");
}

std::vector<std::filesystem::path> GrokTool::list_sessions() const {
  // A session folder still being written sits under a temporary name until it is whole.
  return session_files_below(sessions_root(), "chat_history", [](std::string_view folder, int) {
    return !is_temporary_name(folder);
  });
}

}  // namespace driftbox
