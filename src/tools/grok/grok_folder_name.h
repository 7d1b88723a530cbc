// How a working directory becomes the name of a Grok project folder, and how the name is read
// back: the writer encodes, the reader decodes.
#pragma once

#include <string>
#include <string_view>

namespace driftbox::grok {

/// The project folder name for a working directory. Every byte other than an ASCII letter, an
/// ASCII digit, "-", ".", "_" or "~" becomes "%" and two uppercase hex digits
/// ("/home/user/my app" gives "%2Fhome%2Fuser%2Fmy%20app"). A name that would be "." or ".."
/// becomes "%2E" or "%2E%2E" instead; an empty cwd gives the empty name.
std::string encode_project_folder_name(std::string_view cwd);

/// The working directory a project folder name stands for. The name is read as UTF-8 first
/// (invalid sequences become U+FFFD); then each "%" followed by two hex digits of either case
/// becomes the byte they give, and every other byte, a "%" without two hex digits included, stays;
/// the bytes are read as UTF-8 again ("%FF" gives U+FFFD, "100%" and "%zz1" stay, "%%41" gives
/// "%A").
std::string decode_project_folder_name(std::string_view name);

}  // namespace driftbox::grok
