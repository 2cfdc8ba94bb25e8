// One private X server per benchmark run, for the benchmarks that draw on a real window.
#pragma once
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/process.h"

namespace orrindal::bench {

// Starts Xvfb on a display it picks itself (once per process; `screen` as Xvfb's WxHxD) and
// sets DISPLAY. Aborts when the server cannot start: a benchmark without a display means nothing.
inline void ensureDisplay(const char* screen = "1280x1024x24") {
  static Child* xvfb = nullptr;
  if (xvfb) return;
  auto child = Child::spawn(
      {"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
      Child::Pipes{.stdin_pipe = false, .stdout_pipe = true, .stderr_null = true});
  if (!child) std::abort();
  auto line = child->readLine(20);
  if (!line || line->empty()) std::abort();
  xvfb = new Child(std::move(*child));
  std::string display = ":" + *line;
  ::setenv("DISPLAY", display.c_str(), 1);
  std::atexit([] { delete xvfb; });
}

}  // namespace orrindal::bench
