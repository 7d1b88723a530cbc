// The whole control flow of one run: arguments in, one conversion, exit status out.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace driftbox {

/// The usage text, ending with the registry's tool names and a newline.
std::string usage_text();

/// Runs one conversion for the arguments (without the program name): the two result lines go
/// to out, the usage text or the "error: " line to err; returns the exit status (0, 1 or 2).
/// When the result cannot be written to out, the status is 1 and err gets
/// "error: {path} was written, but the result could not be printed: {reason}".
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace driftbox
