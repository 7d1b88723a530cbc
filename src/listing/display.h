// Texts from session files and paths made safe to print on a terminal: nothing they hold can
// move the cursor, change colours or turn the direction of the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace driftbox {

/// A prompt on one line: runs of white space (line breaks and tabs included) as one space, none
/// at either end, then display_text (base/text.h).
std::string one_line(std::string_view text);

/// How many columns text (UTF-8) takes: one per character.
std::size_t columns_of(std::string_view text);

/// text cut to at most columns columns, its last kept column "…" when anything was cut.
std::string cut_to_columns(std::string_view text, std::size_t columns);

}  // namespace driftbox
