// The current-time text.
#include "transcript/transcript.h"

#include <cstdio>
#include <ctime>

namespace driftbox {

std::string now_timestamp() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // A writer stamps every message of a session without times (a million of them in a big Grok
  // history): the date and time of day are formatted once per second, the milliseconds by hand.
  thread_local time_t cached_second = -1;
  thread_local char cached[64];  // "2025-03-07T09:05:02." for cached_second
  if (now.tv_sec != cached_second) {
    struct tm utc;
    gmtime_r(&now.tv_sec, &utc);
    std::snprintf(cached, sizeof cached, "%04d-%02d-%02dT%02d:%02d:%02d.", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    cached_second = now.tv_sec;
  }
  // Milliseconds are cut, not rounded.
  const int millis = static_cast<int>(now.tv_nsec / 1000000);
  std::string text(cached);
  text.push_back(static_cast<char>('0' + millis / 100));
  text.push_back(static_cast<char>('0' + millis / 10 % 10));
  text.push_back(static_cast<char>('0' + millis % 10));
  text.push_back('Z');
  return text;
}

}  // namespace driftbox
