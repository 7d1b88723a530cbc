// Portable: POSIX's CLOCK_REALTIME, which Linux's vDSO reads without a system call.
#include "platform/clock.h"

namespace driftbox {

struct timespec now_time() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace driftbox
