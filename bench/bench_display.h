// Private X servers for the benchmarks that draw on a real window or run the program on a display.
#pragma once
#include <signal.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/process.h"

namespace orrindal::bench {

// An Xvfb server on a display it picks itself (-displayfd), so it never meets another server on
// the machine. Stopped with SIGTERM when the object goes, so it removes its lock file and socket.
class PrivateDisplay {
 public:
  // Starts the server, `screen` as Xvfb's WxHxD; ok() tells whether it runs.
  explicit PrivateDisplay(const char* screen = "1280x1024x24") {
    // -noreset: without it the server resets whenever its last client leaves.
    auto child = Child::spawn(
        {"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        Child::Pipes{.stdin_pipe = false, .stdout_pipe = true, .stderr_null = true});
    if (!child) return;
    auto line = child->readLine(20);
    if (!line || line->empty()) return;  // the child is killed on the way out
    server_ = std::move(*child);
    name_ = ":" + *line;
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

 private:
  Child server_;
  std::string name_;
};

// Starts a PrivateDisplay for the rest of the process (once; `screen` as Xvfb's WxHxD) and sets
// DISPLAY to it. Aborts when the server cannot start: a benchmark without a display means nothing.
inline void ensureDisplay(const char* screen = "1280x1024x24") {
  static PrivateDisplay* display = nullptr;
  if (display) return;
  display = new PrivateDisplay(screen);
  if (!display->ok()) std::abort();
  ::setenv("DISPLAY", display->name().c_str(), 1);
  std::atexit([] { delete display; });
}

}  // namespace orrindal::bench
