// The depth-first walk that lists a tool's session files.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace driftbox {

/// Appends to list, depth-first in the system's listing order, every non-directory entry below
/// folder whose extension is exactly "jsonl" and whose file name contains filter. Unreadable
/// folders and entries are skipped silently; links to folders are followed, cycles are not.
void collect_session_files(const std::filesystem::path& folder, std::string_view filter,
                           std::vector<std::filesystem::path>& list);

/// What collect_session_files appends to an empty list: a tool's sessions, for example.
std::vector<std::filesystem::path> session_files_below(const std::filesystem::path& folder,
                                                       std::string_view filter);

}  // namespace driftbox
