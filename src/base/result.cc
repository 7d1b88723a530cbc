// The system error text and the immediate stop.
#include "base/result.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace driftbox {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

void die(std::string_view diagnostic) {
  std::fflush(stdout);
  std::fwrite(diagnostic.data(), 1, diagnostic.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace driftbox
