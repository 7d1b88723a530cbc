// The time of day.
#pragma once

#include <ctime>

namespace driftbox {

/// The current time, as every time the program makes is read: the system's real-time clock at
/// full precision. Not the clock as of its last tick (CLOCK_REALTIME_COARSE), though that is
/// read in a tenth of the time: its ticks are milliseconds apart, so what it gives is earlier
/// than the moment the run began often enough, and a written time must never be. A precise
/// reading costs some 20 ns (the vDSO's), where a writer stamps every message of a history
/// without times (a million of them in a big Grok history).
struct timespec now_time();

}  // namespace driftbox
