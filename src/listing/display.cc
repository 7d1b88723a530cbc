// Printing texts read from files without letting them steer the terminal.
#include "listing/display.h"

#include <cstdint>

#include "base/text.h"

namespace driftbox {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

// The code point of the well-formed sequence of size bytes at text[at].
std::uint32_t code_point(std::string_view text, std::size_t at, std::size_t size) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (size == 1) return byte(0);
  std::uint32_t c = byte(0) & (0x7F >> size);
  for (std::size_t i = 1; i < size; ++i) c = c << 6 | (byte(i) & 0x3F);
  return c;
}

bool is_bidi_control(std::uint32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string display_text(std::string_view raw) {
  const std::string text = lossy_utf8(raw);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t size = utf8_sequence_length(text, at);
    const std::uint32_t c = code_point(text, at, size);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out.append("\\x").push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0xF]);
    } else if (is_bidi_control(c)) {
      out.append("\\u");
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(c >> shift) & 0xF]);
    } else {
      out.append(text, at, size);
    }
    at += size;
  }
  return out;
}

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
  if (columns == 0) return std::string();
  std::string out;
  std::size_t used = 0;
  for (std::size_t at = 0; at < text.size() && used + 1 < columns; ++used) {
    std::size_t size = utf8_sequence_length(text, at);
    if (size == 0) size = 1;
    out.append(text, at, size);
    at += size;
  }
  out.append("\xE2\x80\xA6");
  return out;
}

}  // namespace driftbox
