// The depth-first walk that lists a tool's session files.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace driftbox {

/// Whether the files right inside a folder that the walk meets may be sessions, from the
/// folder's name (the entry's name, as the listed paths show it, a link's own name for a link)
/// and its depth below the walked folder (1 for its children). Asked once per folder; the
/// folder's subfolders are walked either way. The walked folder's own files are always kept.
using FolderFilesRule = bool (*)(std::string_view folder_name, int depth);

/// Appends to list, depth-first in the system's listing order, every non-directory entry below
/// folder whose extension is exactly "jsonl" and whose file name contains filter, leaving out
/// the files of the folders that files_rule (when given) turns down. Unreadable folders and
/// entries are skipped silently. Links to folders are followed, and each folder (by device and
/// inode) is walked once, under the path the walk reaches it by first: that path is the one
/// listed, and its name and depth are what files_rule judges.
void collect_session_files(const std::filesystem::path& folder, std::string_view filter,
                           std::vector<std::filesystem::path>& list,
                           FolderFilesRule files_rule = nullptr);

/// What collect_session_files appends to an empty list: a tool's sessions, for example.
std::vector<std::filesystem::path> session_files_below(const std::filesystem::path& folder,
                                                       std::string_view filter,
                                                       FolderFilesRule files_rule = nullptr);

}  // namespace driftbox
