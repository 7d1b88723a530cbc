// The three ways the first argument becomes a source session: the newest of a tool, the one
// whose path holds an id, or a file recognised by its content.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"
#include "transcript/tool.h"

namespace driftbox {

/// The most recently modified of the tool's sessions; ties go to the one listed later. A listed
/// file that is no session to offer (Tool::is_session) is passed over for the next newest.
/// Error: "no sessions under {root}".
Result<std::filesystem::path> newest_session(const Tool& tool);

struct SessionMatch {
  std::size_t tool_index;
  std::filesystem::path path;
};

/// The one session file of any tool whose path text contains id, of those that are sessions to
/// offer (Tool::is_session, asked only of the paths that contain id).
/// Errors: "no session matching '{id}' in any known tool",
/// "ambiguous id '{id}': {n} matches — pass a full path".
Result<SessionMatch> find_session_by_id(std::span<const Tool* const> tools, std::string_view id);

/// The position in tools of the first tool that recognizes the file's first five parsed values.
/// Error: the read error, or "{path}: not a transcript of any known tool". A recognised file is
/// read only as far as those values: a read or UTF-8 error after them is left to its reader
/// (which reports it in the same words) or to check_json_lines.
Result<std::size_t> detect_tool(std::span<const Tool* const> tools,
                                const std::filesystem::path& path);

}  // namespace driftbox
