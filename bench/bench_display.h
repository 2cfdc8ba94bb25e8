// Private X servers for the benchmarks that draw on a real window or run the program on a display.
#pragma once
#include <signal.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/log.h"
#include "platform/process.h"
#include "tests/support/server_start.h"

namespace orrindal::bench {

// An Xvfb server on a display it picks itself (-displayfd), so it never meets another server on
// the machine, started as the tests start theirs: waited for up to test::kStartSeconds. Stopped
// with SIGTERM when the object goes, so it removes its lock file and socket.
class PrivateDisplay {
 public:
  // Starts the server, `screen` as Xvfb's WxHxD; ok() tells whether it runs, why() why not.
  explicit PrivateDisplay(const char* screen = "1280x1024x24") {
    auto started = test::startXvfb(screen);
    if (!started) {
      why_ = started.error();
      return;
    }
    server_ = std::move(started->server);
    name_ = std::move(started->display);
  }
  ~PrivateDisplay() {
    if (!server_.running()) return;
    ::kill(server_.pid(), SIGTERM);
    (void)server_.wait(10);  // killed after that
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  // The display's name for DISPLAY, ":" and its number.
  const std::string& name() const { return name_; }
  // Why the server did not start, a line naming Xvfb ("" when it runs).
  const std::string& why() const { return why_; }

 private:
  Child server_;
  std::string name_;
  std::string why_;
};

// Starts a PrivateDisplay for the rest of the process (once; `screen` as Xvfb's WxHxD) and sets
// DISPLAY to it. When the server does not start the benchmark ends (exit 1) with an error line
// saying why: a benchmark without a display means nothing.
inline void ensureDisplay(const char* screen = "1280x1024x24") {
  static PrivateDisplay* display = nullptr;
  if (display) return;
  display = new PrivateDisplay(screen);
  if (!display->ok()) {
    logError("benchmark: ", display->why());
    std::exit(1);
  }
  ::setenv("DISPLAY", display->name().c_str(), 1);
  std::atexit([] { delete display; });
}

}  // namespace orrindal::bench
