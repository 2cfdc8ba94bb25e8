// Driving the built program's small windows under Xvfb: the program on a thread of its own, and
// what the X server knows of its window (mapped, where and how large).
#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace orrindal::test {

// True once the window is mapped and viewable, so keys sent to it are not lost; false when it is
// not within kStartSeconds.
inline bool waitViewable(const std::string& window) {
  return waitFor(
      [&] {
        auto info = runCollect({"xwininfo", "-id", window}, toolRun());
        return info && contains(info->out, "Map State: IsViewable");
      },
      kStartSeconds);
}

// The window's place and size on the X screen (x, y, width, height), as the server holds them.
inline std::optional<std::array<int, 4>> windowGeometry(const std::string& window) {
  auto info = runCollect({"xwininfo", "-id", window}, toolRun());
  if (!info || info->exit_code != 0) return std::nullopt;
  std::array<int, 4> g{};
  const char* keys[] = {"Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    std::smatch m;
    if (!std::regex_search(info->out, m, std::regex(std::string(keys[i]) + ":\\s+(-?\\d+)")))
      return std::nullopt;
    g[i] = std::stoi(m[1]);
  }
  return g;
}

// The built program run with `args` and `env` (see runBinary) on a thread of its own, killed
// after three minutes; waited for at the latest when the run goes out of scope.
class ProgramRun {
 public:
  ProgramRun(std::vector<std::string> args, EnvChanges env)
      : thread_([this, args = std::move(args), env = std::move(env)] {
          result_ = runBinary(args, env, 180);
          done_ = true;
        }) {}
  ~ProgramRun() {
    if (thread_.joinable()) thread_.join();
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  bool done() const { return done_; }
  // Waits for the program to end; its outcome.
  const BinaryRun& wait() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  BinaryRun result_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace orrindal::test
