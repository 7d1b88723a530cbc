// The depth-first walk that lists a tool's session files.
#include "discovery/session_files.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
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

struct IdentityHash {
  std::size_t operator()(const FolderIdentity& id) const {
    return std::hash<std::uint64_t>()(id.number ^ (id.device * 0x9E3779B97F4A7C15ULL));
  }
};

struct Walk {
  std::string_view filter;
  FolderFilesRule files_rule;
  std::vector<fs::path>& list;
  // Every folder walked so far, by identity: links can reach one folder by many paths (two
  // links to the next folder at each of 18 levels are 2^18 paths; a link to "/" reaches every
  // folder of the system, /proc's through endless paths), and each is walked once, under the
  // path the walk reached it by first.
  std::unordered_set<FolderIdentity, IdentityHash> walked;
};

// keep_files: whether the folder's own files may be listed; depth: the folder's, 0 for the root.
void walk(const fs::path& folder, int depth, bool keep_files, Walk& walk_state) {
  std::optional<FolderListing> listing = FolderListing::open(folder);
  if (!listing) return;
  // A folder whose identity is unknown is walked; it cannot be told apart from any other.
  if (const std::optional<FolderIdentity> id = listing->identity()) {
    if (!walk_state.walked.insert(*id).second) return;
  }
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
