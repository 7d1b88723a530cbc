// OS-specific: the coarse real-time clock (CLOCK_REALTIME_COARSE, Linux's own). Portable form:
// POSIX's CLOCK_REALTIME.
#include "platform/clock.h"

namespace driftbox {

struct timespec now_time() {
  struct timespec now;
#ifdef CLOCK_REALTIME_COARSE
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
  clock_gettime(CLOCK_REALTIME, &now);
#endif
  return now;
}

}  // namespace driftbox
