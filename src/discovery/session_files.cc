// The depth-first walk that lists a tool's session files.
#include "discovery/session_files.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/files.h"

namespace driftbox {

namespace fs = std::filesystem;

namespace {

bool is_session_name(std::string_view name, std::string_view filter) {
  // Extension exactly "jsonl"; a name whose only dot starts it has none.
  const std::optional<std::string_view> extension = file_extension(name);
  if (!extension || *extension != "jsonl") return false;
  if (filter.empty()) return true;
  return lossy_utf8(name).find(filter) != std::string::npos;
}

struct Walk {
  std::string_view filter;
  FolderFilesRule files_rule;
  std::vector<fs::path>& list;
  std::vector<FolderIdentity> open_folders;
};

// keep_files: whether the folder's own files may be listed; depth: the folder's, 0 for the root.
void walk(const fs::path& folder, int depth, bool keep_files, Walk& walk_state) {
  std::optional<FolderListing> listing = FolderListing::open(folder);
  if (!listing) return;
  // A folder whose identity is unknown is walked; it cannot be told apart from any other.
  const FolderIdentity id = listing->identity().value_or(FolderIdentity{});
  if (id != FolderIdentity{}) {
    // A link back to a folder being walked would walk forever: such a folder is skipped.
    for (const FolderIdentity& open : walk_state.open_folders) {
      if (open == id) return;
    }
  }
  walk_state.open_folders.push_back(id);
  while (const std::optional<FolderListing::Entry> entry = listing->next()) {
    fs::path path = join_path(folder, entry->name);
    if (entry->is_folder) {
      const bool keep =
          walk_state.files_rule == nullptr || walk_state.files_rule(entry->name, depth + 1);
      walk(path, depth + 1, keep, walk_state);
    } else if (keep_files && is_session_name(entry->name, walk_state.filter)) {
      walk_state.list.push_back(std::move(path));
    }
  }
  walk_state.open_folders.pop_back();
}

}  // namespace

void collect_session_files(const fs::path& folder, std::string_view filter,
                           std::vector<fs::path>& list, FolderFilesRule files_rule) {
  Walk walk_state{filter, files_rule, list, {}};
  walk(folder, 0, true, walk_state);
}

std::vector<fs::path> session_files_below(const fs::path& folder, std::string_view filter,
                                          FolderFilesRule files_rule) {
  std::vector<fs::path> list;
  collect_session_files(folder, filter, list, files_rule);
  return list;
}

}  // namespace driftbox
