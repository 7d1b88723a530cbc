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

void walk(const fs::path& folder, std::string_view filter, std::vector<fs::path>& list,
          std::vector<FolderId>& open_folders) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  struct stat self;
  if (::fstat(::dirfd(dir), &self) == 0) {
    const FolderId id{self.st_dev, self.st_ino};
    // A link back to a folder being walked would walk forever: such a folder is skipped.
    for (const FolderId& open : open_folders) {
      if (open == id) {
        ::closedir(dir);
        return;
      }
    }
    open_folders.push_back(id);
  } else {
    open_folders.emplace_back(0, 0);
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
      walk(path, filter, list, open_folders);
    } else if (is_session_name(name, filter)) {
      list.push_back(std::move(path));
    }
  }
  ::closedir(dir);
  open_folders.pop_back();
}

}  // namespace

void collect_session_files(const fs::path& folder, std::string_view filter,
                           std::vector<fs::path>& list) {
  std::vector<FolderId> open_folders;
  walk(folder, filter, list, open_folders);
}

std::vector<fs::path> session_files_below(const fs::path& folder, std::string_view filter) {
  std::vector<fs::path> list;
  collect_session_files(folder, filter, list);
  return list;
}

}  // namespace driftbox
