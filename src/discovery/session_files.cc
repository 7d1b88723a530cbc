// The depth-first walk that lists a tool's session files.
#include "discovery/session_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/files.h"

namespace driftbox {

namespace fs = std::filesystem;

namespace {

using FolderId = std::pair<dev_t, ino_t>;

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
  std::vector<FolderId> open_folders;
};

// keep_files: whether the folder's own files may be listed; depth: the folder's, 0 for the root.
void walk(const fs::path& folder, int depth, bool keep_files, Walk& walk_state) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  struct stat self;
  if (::fstat(::dirfd(dir), &self) == 0) {
    const FolderId id{self.st_dev, self.st_ino};
    // A link back to a folder being walked would walk forever: such a folder is skipped.
    for (const FolderId& open : walk_state.open_folders) {
      if (open == id) {
        ::closedir(dir);
        return;
      }
    }
    walk_state.open_folders.push_back(id);
  } else {
    walk_state.open_folders.emplace_back(0, 0);
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    fs::path path = join_path(folder, name);
    bool directory;
    if (entry->d_type == DT_REG) {
      directory = false;
    } else if (entry->d_type == DT_DIR) {
      directory = true;
    } else {
      // Links and unknown kinds: follow links to decide.
      struct stat st;
      directory = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (directory) {
      const bool keep = walk_state.files_rule == nullptr || walk_state.files_rule(name, depth + 1);
      walk(path, depth + 1, keep, walk_state);
    } else if (keep_files && is_session_name(name, walk_state.filter)) {
      walk_state.list.push_back(std::move(path));
    }
  }
  ::closedir(dir);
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
