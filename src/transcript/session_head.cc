// The import notice, and the prompt and origin of a session read from its first user messages.
#include "transcript/session_head.h"

#include "base/text.h"
#include "json/json.h"
#include "transcript/transcript.h"

namespace driftbox {

namespace {

constexpr std::string_view NOTICE_ORIGIN = "] This conversation was imported from ";
constexpr std::string_view NOTICE_SESSION = " session ";
constexpr std::string_view NOTICE_END =
    ". Tool calls appear flattened as text. Continue where it left off.";

// The plain text of the first HEAD_PROMPT_BYTES bytes that written stands for, cut on the
// start of a character; whole tells whether that is all of it.
std::string plain_head(std::string_view written, bool& whole) {
  const std::size_t prefix = json::written_prefix_size(written, HEAD_PROMPT_BYTES);
  whole = prefix == written.size();
  std::string text;
  json::append_unescaped(written.substr(0, prefix), text);
  if (!whole) text.resize(utf8_character_start(text, text.size() - 1));
  return text;
}

}  // namespace

std::string import_notice(std::string_view source_tool, std::string_view session_id) {
  std::string text = "[";
  text.append(BANNER)
      .append(NOTICE_ORIGIN)
      .append(source_tool)
      .append(NOTICE_SESSION)
      .append(session_id)
      .append(NOTICE_END);
  return text;
}

std::optional<PortOrigin> parse_import_notice(std::string_view text) {
  std::string start = "[";
  start.append(BANNER).append(NOTICE_ORIGIN);
  if (!text.starts_with(start) || !text.ends_with(NOTICE_END)) return std::nullopt;
  text.remove_prefix(start.size());
  text.remove_suffix(NOTICE_END.size());
  // A tool's name holds no space; the session id may hold anything.
  const std::size_t session = text.find(NOTICE_SESSION);
  if (session == std::string_view::npos || session == 0) return std::nullopt;
  return PortOrigin{std::string(text.substr(0, session)),
                    std::string(text.substr(session + NOTICE_SESSION.size()))};
}

bool HeadPrompts::take(std::string_view written) {
  if (complete_) return false;
  bool whole = false;
  std::string text = plain_head(written, whole);
  if (first_) {
    first_ = false;
    // A notice is short; a text cut here is none.
    std::optional<PortOrigin> origin = whole ? parse_import_notice(text) : std::nullopt;
    if (origin) {
      head_.port = std::move(origin);
      return true;
    }
  }
  head_.prompt = std::move(text);
  complete_ = true;
  return false;
}

}  // namespace driftbox
