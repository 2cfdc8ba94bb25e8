// Wall-clock and steady-clock stamps, and sleeping.
#pragma once
#include <cstdint>

namespace orrindal {

// Nanoseconds since 1970 from the precise system clock (file and id names use it in decimal).
std::int64_t nowNanos();
// Milliseconds since 1970 (stored records).
std::int64_t nowMillis();
// Seconds from a steady clock, for timeouts and frame pacing.
double monotonicSeconds();
// Nanoseconds from the same steady clock (CLOCK_MONOTONIC, one for every process of the
// machine), for spans that a step of the wall clock must not change.
std::int64_t steadyNanos();
void sleepMillis(std::int64_t ms);

}  // namespace orrindal
