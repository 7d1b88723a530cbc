// The plain, slow JSON string escaping that the fast writer is checked against, by the tests and
// by the fuzz targets (so no GoogleTest here: the fuzz targets cannot link it).
#pragma once

#include <string>
#include <string_view>

namespace driftbox::reference {

/// Appends text to out as a quoted JSON string, one byte at a time: `"` and `\` escaped,
/// \b \t \n \f \r by their short escapes, the other bytes below 0x20 as \u00XX (lowercase hex),
/// every other byte as it is.
void append_json_string(std::string_view text, std::string& out);

/// text as a quoted JSON string, as append_json_string writes it.
std::string json_string(std::string_view text);

}  // namespace driftbox::reference
