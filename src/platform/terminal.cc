// The width of the terminal a stream writes to.
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace driftbox {

std::optional<std::size_t> terminal_columns(std::FILE* stream) {
  const int fd = fileno(stream);
  if (fd < 0 || isatty(fd) == 0) return std::nullopt;
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

}  // namespace driftbox
