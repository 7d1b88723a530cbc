// The home directory that anchors every tool's store.
#pragma once

#include <filesystem>

namespace driftbox {

/// HOME, else USERPROFILE (an empty value counts); stops the program (status 101) with
/// "neither HOME nor USERPROFILE set: ..." when neither is set to valid UTF-8.
std::filesystem::path home_dir();

}  // namespace driftbox
