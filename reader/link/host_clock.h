// The clock the host keystream is keyed with, read through the platform so
// that the scrambler itself stays free of it.
#pragma once

#include <cstdint>

namespace corvane::link {

// Seconds since 1970 of the system time (GetSystemTime, UTC) read as local
// time by the standard calendar conversion; 0 for a year before 1900.
uint64_t HostClockSeconds();

}  // namespace corvane::link
