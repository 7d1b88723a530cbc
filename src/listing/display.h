// Texts from session files and paths made safe to print on a terminal: nothing they hold can
// move the cursor, change colours or turn the direction of the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace driftbox {

/// text as UTF-8 (invalid sequences as U+FFFD) with each C0 control, DEL and C1 control spelled
/// "\xHH" and each bidirectional control (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069)
/// spelled "\uHHHH", hex digits in uppercase.
std::string display_text(std::string_view text);

/// A prompt on one line: runs of white space (line breaks and tabs included) as one space, none
/// at either end, then display_text.
std::string one_line(std::string_view text);

/// How many columns text (UTF-8) takes: one per character.
std::size_t columns_of(std::string_view text);

/// text cut to at most columns columns, its last kept column "…" when anything was cut.
std::string cut_to_columns(std::string_view text, std::size_t columns);

}  // namespace driftbox
