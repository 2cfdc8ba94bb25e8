// A stand-in program on PATH that never ends by itself, for the paths that must give up on a tool
// that hangs: each run records its process id and waits. The program under test is to end it;
// whatever run still waits when the stand-in goes away is ended by the test.
#pragma once

#include <signal.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace orrindal::test {

class HangingTool {
 public:
  // Writes the program `name` into `dir`: it runs `before` (shell lines that may record the
  // arguments or end some runs at once), then waits. The wait is a sleep started under a path
  // of this stand-in's own, so a recorded id is only ever taken for one of its runs.
  HangingTool(const std::string& dir, const std::string& name, const std::string& before = "")
      : pids_(dir + "/" + name + ".pids"), waiter_(dir + "/" + name + "-waits") {
    std::filesystem::remove(waiter_);  // one left by an earlier stand-in of the same name
    std::filesystem::create_symlink("/bin/sleep", waiter_);
    writeStub(dir, name, before + "\necho $$ >> '" + pids_ + "'\nexec '" + waiter_ + "' 86400");
  }
  ~HangingTool() { endWaiting(); }
  HangingTool(const HangingTool&) = delete;
  HangingTool& operator=(const HangingTool&) = delete;

  // Whether a run is waiting still (not ended by whoever started it).
  bool anyWaiting() const {
    for (int pid : pids())
      if (waiting(pid)) return true;
    return false;
  }
  // Kills every run that waits still.
  void endWaiting() const {
    for (int pid : pids())
      if (waiting(pid)) ::kill(pid, SIGKILL);
  }

 private:
  std::vector<int> pids() const {
    std::vector<int> out;
    if (!fileExists(pids_)) return out;
    std::istringstream in(readFile(pids_));
    for (int pid; in >> pid;) out.push_back(pid);
    return out;
  }
  // A run that waits has our sleep as its program; one that ended is gone, or a zombie with no
  // command line.
  bool waiting(int pid) const {
    const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
    if (!fileExists(cmdline)) return false;
    return readFile(cmdline).starts_with(waiter_ + '\0');
  }

  std::string pids_;
  std::string waiter_;
};

// Runs `fn` on a thread of its own and tells whether it ended within `limit_seconds` while the
// runs of `tool` were left waiting. When it has not, the test ends those runs so that the call
// goes on and fails the test instead of hanging it; a call that still waits after kToolSeconds
// more (on something else) fails the test and ends the test program.
inline bool endsWhileToolHangs(const HangingTool& tool, const std::function<void()>& fn,
                               double limit_seconds = 60) {
  return endsUnlessHeld(
      fn, limit_seconds, [&] { tool.endWaiting(); }, "the hanging tool");
}

}  // namespace orrindal::test
