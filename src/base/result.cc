// The system error text and the immediate stop.
#include "base/result.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace driftbox {

std::string os_error_text(int error_number) {
  // The C library's description (strerror's text), fetched in a thread-safe way by either
  // standard C++ library; the texts are the C library's, so they are those of glibc in every
  // build we ship.
  return std::generic_category().message(error_number) + " (os error " +
         std::to_string(error_number) + ")";
}

void die(std::string_view diagnostic) {
  std::fflush(stdout);
  std::fwrite(diagnostic.data(), 1, diagnostic.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace driftbox
