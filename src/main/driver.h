// The whole control flow of one run: arguments in, one conversion, exit status out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace driftbox {

/// The usage text, ending with the registry's tool names and a newline.
std::string usage_text();

/// Runs one conversion for the arguments (without the program name); writes to standard output
/// and standard error and returns the exit status (0, 1 or 2).
int run(const std::vector<std::string>& args);

}  // namespace driftbox
