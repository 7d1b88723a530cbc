// What the terminal a stream goes to is like. POSIX: isatty and the TIOCGWINSZ request, which
// every system with terminals has.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>

namespace driftbox {

/// The width in columns of the terminal that stream writes to; nullopt when it writes elsewhere
/// (a pipe, a file) or the terminal does not say.
std::optional<std::size_t> terminal_columns(std::FILE* stream);

}  // namespace driftbox
