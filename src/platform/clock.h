// The time of day.
#pragma once

#include <ctime>

namespace driftbox {

/// The current time, as every time the program makes is read: the system's real-time clock as
/// of its last tick (a few milliseconds) where the system keeps one, which is read at a tenth
/// of the cost of a precise reading on a virtual machine (a writer stamps every message of a
/// history without times, a million of them in a big Grok history).
struct timespec now_time();

}  // namespace driftbox
