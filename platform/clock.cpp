/*
 * Reads CLOCK_REALTIME through clock_gettime and keeps only tv_sec, so a fraction of a second is
 * dropped, not rounded.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

static_assert(sizeof(time_t) == sizeof(int64_t), "64-bit time_t required");

int64_t _time64(int64_t* timer) {
  struct timespec now;
  const int64_t seconds = clock_gettime(CLOCK_REALTIME, &now) == 0 ? static_cast<int64_t>(now.tv_sec) : -1;
  if (timer != nullptr) *timer = seconds;
  return seconds;
}

}  // namespace platform
