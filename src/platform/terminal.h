// The streams a run prints to: writing to one, and what the terminal it goes to is like.
// POSIX: isatty and the TIOCGWINSZ request, which every system with terminals has.
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace driftbox {

/// Writes the texts one after the other and flushes them; the errno of a failed write or flush,
/// or 0. Pieces rather than one text joined: an error is printed without asking for memory.
int write_out(std::FILE* stream, std::initializer_list<std::string_view> texts);

/// The width in columns of the terminal that stream writes to; nullopt when it writes elsewhere
/// (a pipe, a file) or the terminal does not say.
std::optional<std::size_t> terminal_columns(std::FILE* stream);

}  // namespace driftbox
