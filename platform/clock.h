// The host's 64-bit calendar clock.
#ifndef DORV_PLATFORM_CLOCK_H
#define DORV_PLATFORM_CLOCK_H

#include <cstdint>

namespace platform {

// _time64 returns the current calendar time as seconds since 1970-01-01
// 00:00:00 UTC, a 64-bit count that does not wrap in 2038 or 2106, and also
// stores it through timer when timer is not NULL. Returns -1 (and stores -1)
// when the system clock cannot be read. Keeps no state; any thread may call it.
int64_t _time64(int64_t* timer);

}  // namespace platform

#endif  // DORV_PLATFORM_CLOCK_H
