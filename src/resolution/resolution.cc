// Turning the first argument into a source session: newest of a tool, by id, by content.
#include "resolution/resolution.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/text.h"
#include "json/json_lines_reader.h"
#include "platform/files.h"

namespace driftbox {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t RECOGNITION_VALUES = 5;

}  // namespace

Result<fs::path> newest_session(const Tool& tool) {
  std::vector<fs::path> sessions = tool.list_sessions();
  // Newest first; among equal times the file met later first. Absent times (std::optional's
  // order) come after every present one.
  std::vector<std::pair<std::optional<ModificationTime>, std::size_t>> newest_first;
  newest_first.reserve(sessions.size());
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    newest_first.emplace_back(modification_time(sessions[i]), i);
  }
  std::sort(newest_first.begin(), newest_first.end(),
            [](const auto& a, const auto& b) { return b < a; });
  // Only the newest files are looked into, up to the first that is a session to offer.
  for (const auto& [key, index] : newest_first) {
    if (tool.is_session(sessions[index])) return std::move(sessions[index]);
  }
  return Error{"no sessions under " + path_text(tool.sessions_root())};
}

Result<SessionMatch> find_session_by_id(std::span<const Tool* const> tools, std::string_view id) {
  std::vector<SessionMatch> matches;
  for (std::size_t index = 0; index < tools.size(); ++index) {
    for (fs::path& path : tools[index]->list_sessions()) {
      // Only the files whose path holds the id are looked into.
      if (path_text(path).find(id) != std::string::npos && tools[index]->is_session(path))
        matches.push_back({index, std::move(path)});
    }
  }
  // Appended in place: GCC 12 at -O3 reports "'" + std::string(id) as an overlapping memcpy
  // (-Wrestrict), a false alarm.
  std::string quoted = "'";
  quoted.append(id).append("'");
  if (matches.empty()) return Error{"no session matching " + quoted + " in any known tool"};
  if (matches.size() > 1) {
    return Error{"ambiguous id " + quoted + ": " + std::to_string(matches.size()) +
                 " matches \xE2\x80\x94 pass a full path"};
  }
  return std::move(matches.front());
}

Result<std::size_t> detect_tool(std::span<const Tool* const> tools, const fs::path& path) {
  // Which tools one of the first values marks the file as; the first such tool wins.
  std::vector<bool> marked(tools.size(), false);
  // Only the lines that decide are read here; the reader of a recognised file reads it all and
  // reports any error further on in the same words, so a big session is not read twice.
  Status read = visit_first_json_lines(path, RECOGNITION_VALUES, [&](const json::View& value) {
    for (std::size_t index = 0; index < tools.size(); ++index) {
      if (!marked[index] && tools[index]->recognizes(value)) marked[index] = true;
    }
    // Once the first tool is marked no later line can change the answer, and the next line may
    // be a 100 MB tool result.
    return marked.empty() || !marked.front();
  });
  if (!read) return read.take_error();
  for (std::size_t index = 0; index < tools.size(); ++index) {
    if (marked[index]) return index;
  }
  if (Status whole = check_json_lines(path); !whole) return whole.take_error();
  return Error{path_text(path) + ": not a transcript of any known tool"};
}

}  // namespace driftbox
