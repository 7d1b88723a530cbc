// Finding session files and loading them: the home directory, the store walk, JSON-lines
// loading, and the three ways the first argument becomes a source session.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conventions/json.h"
#include "transcript/result.h"
#include "transcript/tool.h"

namespace driftbox {

/// HOME, else USERPROFILE (an empty value counts); stops the program (status 101) with
/// "neither HOME nor USERPROFILE set: ..." when neither is set to valid UTF-8.
std::filesystem::path home_dir();

/// Appends to list, depth-first in the system's listing order, every non-directory entry below
/// folder whose extension is exactly "jsonl" and whose file name contains filter. Unreadable
/// folders and entries are skipped silently; links to folders are followed, cycles are not.
void collect_session_files(const std::filesystem::path& folder, std::string_view filter,
                           std::vector<std::filesystem::path>& list);

/// Calls visit with a view of every line of the file that parses as one JSON value, in file
/// order; a view lives until visit returns. Error: "{path}: {reason}" when the file cannot be
/// read as UTF-8.
Status for_each_json_line(const std::filesystem::path& path,
                          const std::function<void(const json::View&)>& visit);

/// Every line of the file that parses as one JSON value, in file order.
Result<std::vector<json::Value>> read_json_lines(const std::filesystem::path& path);

/// The most recently modified of the tool's sessions; ties go to the one listed later.
/// Error: "no sessions under {root}".
Result<std::filesystem::path> newest_session(const Tool& tool);

struct SessionMatch {
  std::size_t tool_index;
  std::filesystem::path path;
};

/// The one session file of any tool whose path text contains id.
/// Errors: "no session matching '{id}' in any known tool",
/// "ambiguous id '{id}': {n} matches — pass a full path".
Result<SessionMatch> find_session_by_id(std::span<const Tool* const> tools, std::string_view id);

/// The registry position of the first tool that recognizes the file's first five parsed values.
/// Error: the read error, or "{path}: not a transcript of any known tool". A recognised file is
/// read only as far as those values: a read or UTF-8 error after them is left to its reader
/// (which reports it in the same words) or to check_json_lines.
Result<std::size_t> detect_tool(std::span<const Tool* const> tools,
                                const std::filesystem::path& path);

/// Reads the whole file as the JSON-lines loader does, without parsing it. Error: the loader's
/// "{path}: {reason}" when it cannot be read as UTF-8.
Status check_json_lines(const std::filesystem::path& path);

}  // namespace driftbox
