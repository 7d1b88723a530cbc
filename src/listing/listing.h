// driftbox-ls: the sessions of every tool, newest first, each on one line that says what it is
// and the shortest id that driftbox takes for it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace driftbox {

/// The usage text of driftbox-ls, ending with a newline.
std::string listing_usage_text();

/// Lists the sessions as the arguments (without the program name) ask: the list to out, the usage
/// text or an "error: " line to err. Returns the exit status: 0, 1 when out cannot be written,
/// 2 for arguments it does not take. version is what --version prints after the name.
int run_listing(const std::vector<std::string>& args, std::string_view version, std::FILE* out,
                std::FILE* err);

}  // namespace driftbox
