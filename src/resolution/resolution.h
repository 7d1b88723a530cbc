// The three ways the first argument becomes a source session: the newest of a tool, the one
// whose path holds an id, or a file recognised by its content.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/files.h"
#include "transcript/tool.h"

namespace driftbox {

/// One listed session with its modification time (nullopt when there is none to read).
struct DatedSession {
  std::size_t tool_index;  // the tool's position in the tools given
  std::size_t position;    // its place in the tool's walk
  std::filesystem::path path;
  std::optional<ModificationTime> time;
};

/// The listed sessions (list_sessions) of every tool given, newest first: the later modification
/// time first, a file without one after every file with one; among equal times a tool before the
/// tools after it, and within one tool the file listed later first. Nothing is read of the files:
/// a caller asks Tool::is_session of those it takes, in this order, so that the newest session of
/// a tool is its first one that is a session to offer.
std::vector<DatedSession> sessions_newest_first(std::span<const Tool* const> tools);

/// The most recently modified of the tool's sessions; ties go to the one listed later. A listed
/// file that is no session to offer (Tool::is_session) is passed over for the next newest.
/// Error: "no sessions under {root}".
Result<std::filesystem::path> newest_session(const Tool& tool);

struct SessionMatch {
  std::size_t tool_index;
  std::filesystem::path path;
};

/// For each session that wanted names (positions in texts), the size of the shortest prefix of
/// ids[i] that driftbox's first argument resolves to session i alone: held by texts[i] and by no
/// other text of a session to offer (texts: path_text of every listed file of every tool that
/// find_session_by_id searches; ids[i]: a part of texts[i]; offered(j): whether texts[j]'s file
/// is a session to offer, asked only of the few files that hold a prefix besides texts[i]; empty
/// when every text of a file that is none is empty already, so that all are known), and
/// not a tool's name, which would mean the tool's newest session; it ends where a character of
/// the id ends. nullopt when not even the whole id does.
std::vector<std::optional<std::size_t>> shortest_unique_prefixes(
    std::span<const Tool* const> tools, std::span<const std::string> texts,
    std::span<const std::string> ids, std::span<const std::size_t> wanted,
    const std::function<bool(std::size_t)>& offered);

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
