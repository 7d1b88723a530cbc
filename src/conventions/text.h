// Text helpers shared by every module: lossy UTF-8, path display, Unicode white-space trimming.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace driftbox {

/// bytes as UTF-8, with every maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

/// A path as text for messages, matching and display (invalid UTF-8 replaced by U+FFFD).
std::string path_text(const std::filesystem::path& path);

/// text with Unicode White_Space characters removed from both ends.
std::string_view trim_white_space(std::string_view text);

/// True when text is empty or holds only Unicode White_Space characters.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace driftbox
