// The clock every written time is read from.
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace driftbox {
namespace {

bool before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A clock as of its last tick gives a time earlier than a precise reading taken just before it
// nearly every time: many readings in a row show it.
TEST(Clock, NeverBehindAPreciseReadingTakenBefore) {
  for (int i = 0; i < 1000; ++i) {
    struct timespec earlier;
    clock_gettime(CLOCK_REALTIME, &earlier);
    const struct timespec now = now_time();
    ASSERT_FALSE(before(now, earlier))
        << "reading " << i << ": " << now.tv_sec << "." << now.tv_nsec << " < " << earlier.tv_sec
        << "." << earlier.tv_nsec;
    ASSERT_GE(now.tv_nsec, 0);
    ASSERT_LT(now.tv_nsec, 1000000000);
  }
}

}  // namespace
}  // namespace driftbox
