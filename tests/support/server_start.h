// Starting the private servers of the tests and the benchmarks: how long a start may take, and a
// private Xvfb. Header-only on the platform layer, so the benchmarks (which have no GoogleTest)
// start their display and fail as the tests' machinery does.
#pragma once
#include <expected>
#include <string>
#include <utility>

#include "platform/process.h"

namespace orrindal::test {

// How long a test or benchmark waits for a server of its own to start (Xvfb, PulseAudio, the fake
// service) and for other slow evidence of the machinery: minutes, as a heavily loaded machine may
// need (Xvfb has taken 36 s at a load of 120). A test's waits together stay inside CTest's limit
// for it (kTestSeconds in test_support.h).
inline constexpr double kStartSeconds = 180;

struct StartedXvfb {
  Child server;         // killed (SIGKILL) and reaped when it goes
  std::string display;  // ":N", for DISPLAY
};

// Starts Xvfb with `screen` (WIDTHxHEIGHTxDEPTH; the depth must be 24) on a display it picks
// itself (-displayfd), so it never meets another server on the machine, and waits at most
// `seconds` for it to name the display. The server, or a line saying why it did not start.
// -noreset: without it the server resets whenever its last client leaves, and a window opened
// right after another one closed can find the display refusing connections.
inline std::expected<StartedXvfb, std::string> startXvfb(const std::string& screen,
                                                         double seconds = kStartSeconds) {
  // Xvfb writes the display number it chose to the descriptor given by -displayfd: its standard
  // output, a pipe of ours.
  auto child = Child::spawn(
      {"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
      Child::Pipes{.stdin_pipe = false, .stdout_pipe = true, .stderr_null = true});
  if (!child) return std::unexpected("Xvfb could not be started: " + errorText(child.error()));
  auto line = child->readLine(seconds);
  if (!line && line.error() == Error::Timeout)
    return std::unexpected("Xvfb did not give a display within " +
                           std::to_string(static_cast<int>(seconds)) + " s");
  if (!line || line->empty()) return std::unexpected("Xvfb ended without giving a display");
  return StartedXvfb{std::move(*child), ":" + *line};
}

}  // namespace orrindal::test
