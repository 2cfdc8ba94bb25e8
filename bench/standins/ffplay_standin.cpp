// A stand-in ffplay for the relaunch benchmark: appends the steady clock's nanoseconds at its
// start and its pid to the file ORRINDAL_STANDIN_LOG (one write, one line), then "plays" for
// ORRINDAL_STANDIN_SECONDS, or until it is stopped when that is not set. Small and quick to start,
// so that the figures are the player's, not the stand-in's.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

int main() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  if (const char* log = std::getenv("ORRINDAL_STANDIN_LOG")) {
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%lld %d\n",
                                static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec,
                                static_cast<int>(::getpid()));
    if (fd >= 0 && n > 0) (void)!::write(fd, line, static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
  }
  if (const char* seconds = std::getenv("ORRINDAL_STANDIN_SECONDS")) {
    const double s = std::atof(seconds);
    timespec span{static_cast<time_t>(s), static_cast<long>((s - static_cast<time_t>(s)) * 1e9)};
    while (::nanosleep(&span, &span) != 0) {
    }
    return 0;
  }
  for (;;) ::pause();
}
