// The system error texts the program prints.
#include "base/result.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace driftbox {
namespace {

// The errors the program reports, in the words and numbers of the system it ships for. A number
// the system does not know gets the C library's "Unknown error" text (below 4096, the range of
// errors Linux gives; libc++ has a text of its own above it).
TEST(Result, OsErrorTextIsTheSystemsDescriptionAndNumber) {
  const struct {
    int error;
    const char* text;
  } cases[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {ENOMEM, "Cannot allocate memory (os error 12)"},
      {EEXIST, "File exists (os error 17)"},
      {ENOTDIR, "Not a directory (os error 20)"},
      {EISDIR, "Is a directory (os error 21)"},
      {EINVAL, "Invalid argument (os error 22)"},
      {ENOSPC, "No space left on device (os error 28)"},
      {ENAMETOOLONG, "File name too long (os error 36)"},
      {ENOSYS, "Function not implemented (os error 38)"},
      {1000, "Unknown error 1000 (os error 1000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(os_error_text(c.error), c.text);
  }
}

}  // namespace
}  // namespace driftbox
