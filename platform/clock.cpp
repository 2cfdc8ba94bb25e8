/*
 * Reads the system clock for stamps since 1970 and the steady clock for spans; nowMillis divides
 * one nowNanos reading, truncating toward zero.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace orrindal {

std::int64_t nowNanos() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t nowMillis() { return nowNanos() / 1'000'000; }

double monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t steadyNanos() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleepMillis(std::int64_t ms) {
  // A zero or negative count returns at once without sleeping.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace orrindal
