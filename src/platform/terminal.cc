// Writing to a stream, and the width of the terminal it writes to.
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace driftbox {

int write_out(std::FILE* stream, std::initializer_list<std::string_view> texts) {
  errno = 0;
  bool written = true;
  for (std::string_view text : texts) {
    written = written && std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  }
  if (!written || std::fflush(stream) != 0) {
    // A stream can fail without the system saying why (one already in error): name it anyway.
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

std::optional<std::size_t> terminal_columns(std::FILE* stream) {
  const int fd = fileno(stream);
  if (fd < 0 || isatty(fd) == 0) return std::nullopt;
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

}  // namespace driftbox
