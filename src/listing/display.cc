// Printing texts read from files without letting them steer the terminal.
#include "listing/display.h"

#include "base/text.h"

namespace driftbox {

// A blank only sets a flag, and the space is written when the next other character comes, so
// blanks at either end leave nothing: " a\t\nb " gives "a b".
std::string one_line(std::string_view text) {
  const std::string valid = lossy_utf8(text);
  std::string joined;
  bool space = false;
  for (std::size_t at = 0; at < valid.size();) {
    const std::size_t size = utf8_sequence_length(valid, at);
    const std::string_view character = std::string_view(valid).substr(at, size);
    at += size;
    if (is_blank(character)) {
      space = !joined.empty();
      continue;
    }
    if (space) joined.push_back(' ');
    space = false;
    joined.append(character);
  }
  return display_text(joined);
}

std::size_t columns_of(std::string_view text) {
  std::size_t columns = 0;
  for (char c : text) {
    // Every byte but a continuation byte starts a character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

std::string cut_to_columns(std::string_view text, std::size_t columns) {
  if (columns_of(text) <= columns) return std::string(text);
  // Not even the "…" fits in zero columns.
  if (columns == 0) return std::string();
  std::string out;
  std::size_t used = 0;
  // Stops one column short to leave room for the "…": "abcd" cut to 3 gives "ab…".
  for (std::size_t at = 0; at < text.size() && used + 1 < columns; ++used) {
    std::size_t size = utf8_sequence_length(text, at);
    // With a size of 0, at would stay put and the remaining columns would be used up with nothing
    // appended, so one byte is taken as a character.
    if (size == 0) size = 1;
    out.append(text, at, size);
    at += size;
  }
  out.append("\xE2\x80\xA6");
  return out;
}

}  // namespace driftbox
