// Splitting a text into lines the way session files are read: at each "\n", with one "\r"
// directly before it belonging to the line end.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/text.h"

namespace driftbox {

/// One line of a text, without its line end, and where the line after it starts.
struct Line {
  std::string_view text;
  /// The start of the next line; the text's size after the last line.
  std::size_t next;
};

/// The line that starts at start, its "\n" searched for from search_from on (start <=
/// search_from <= text.size(), and no "\n" between the two). A line ends at a "\n", and one "\r"
/// directly before that "\n" belongs to the line end; the last line needs no "\n", and a "\r" at
/// its end stays part of it. A text that ends with "\n" has no empty line after it.
inline Line line_from(std::string_view text, std::size_t start, std::size_t search_from) {
  const char* const data = text.data();
  const void* newline = std::memchr(data + search_from, '\n', text.size() - search_from);
  if (newline == nullptr) return {std::string_view(data + start, text.size() - start), text.size()};
  const auto end = static_cast<std::size_t>(static_cast<const char*>(newline) - data);
  std::size_t length = end - start;
  if (length > 0 && data[end - 1] == '\r') --length;
  return {std::string_view(data + start, length), end + 1};
}

/// The line that starts at start (start <= text.size()).
inline Line line_from(std::string_view text, std::size_t start) {
  return line_from(text, start, start);
}

/// The line that holds position at, found without looking before from: from is the start of a
/// line at or before at (from <= at <= text.size()). Only the bytes between from and at are
/// searched back for the line's start, and only those from at on forward for its end, so a hit
/// in a long text costs no more than its own line.
inline Line line_around(std::string_view text, std::size_t from, std::size_t at) {
  const char* const data = text.data();
  const std::size_t before = find_last_byte(std::string_view(data + from, at - from), '\n');
  const std::size_t start = before == std::string_view::npos ? from : from + before + 1;
  return line_from(text, start, at);
}

}  // namespace driftbox
