// What the head of a session says (its folder, its first prompt, whether driftbox wrote it), and
// the import notice that opens every session driftbox writes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace driftbox {

/// The import notice put before a ported conversation: it names the tool and session it came
/// from ("[{BANNER}] This conversation was imported from {tool} session {id}. Tool calls appear
/// flattened as text. Continue where it left off.").
std::string import_notice(std::string_view source_tool, std::string_view session_id);

/// Where a session that driftbox wrote came from, as its import notice says.
struct PortOrigin {
  std::string tool;
  std::string session_id;
};

/// The origin that text, the plain text of a message, names when it is an import notice.
std::optional<PortOrigin> parse_import_notice(std::string_view text);

/// What a listing shows of a session, from the first lines of its file.
struct SessionHead {
  /// The working directory as the tool's reader takes it; nullopt when the head read names none
  /// and the file goes on.
  std::optional<std::string> cwd;
  /// The plain text of the first user message (after the import notice in a port), cut to at most
  /// HEAD_PROMPT_BYTES on a character's start; empty when the head holds none.
  std::string prompt;
  /// Set when the first user message is an import notice.
  std::optional<PortOrigin> port;
};

/// More of a prompt than any line that shows it needs.
inline constexpr std::size_t HEAD_PROMPT_BYTES = 4096;
/// How many parsed lines, and how many bytes of the file, a head is looked for in: a session
/// whose first user message lies further on is listed without a prompt.
inline constexpr std::size_t HEAD_LINES = 256;
inline constexpr std::size_t HEAD_BYTES = std::size_t{1} << 20;

/// Fills a SessionHead's prompt and port from the user messages of a file, in the order and form
/// its reader takes them (texts in written form, blank ones left out).
class HeadPrompts {
 public:
  explicit HeadPrompts(SessionHead& head) : head_(head) {}
  /// Takes the next user message; false once the head needs no more of them.
  bool take(std::string_view written);
  /// Whether the prompt (and the port, for a port) is known.
  bool complete() const { return complete_; }

 private:
  SessionHead& head_;
  bool first_ = true;
  bool complete_ = false;
};

}  // namespace driftbox
