// Holding the program under test while input goes into its X queue: stopped with SIGSTOP, sent
// keys, clicks or a close request, then continued with SIGCONT, it takes all of that in one poll,
// as a window does that could not draw for a while (a busy machine, a window held up).
#pragma once

#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace orrindal::test {

// The process id of the program that owns X window `window` (xdotool getwindowpid); 0 when none
// is known.
inline int windowPid(const std::string& window) {
  auto pid = runCollect({"xdotool", "getwindowpid", window}, toolRun());
  return pid && pid->exit_code == 0 ? std::stoi(pid->out) : 0;
}

// Whether process `pid` is stopped (state T).
inline bool processStopped(int pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// Runs xdotool with `args`; true when it ended with 0.
inline bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto sent = runQuiet(argv, toolRun());
  return sent && *sent == 0;
}

// Stops process `pid`, runs `send` once it is stopped and lets it go on: what `send` gave its
// window waits in the X queue and arrives in one poll. False when the process could not be held
// or `send` failed.
inline bool sendWhileHeld(int pid, const std::function<bool()>& send) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  const bool held = waitFor([&] { return processStopped(pid); }, kStartSeconds);
  const bool sent = held && send();
  ::kill(pid, SIGCONT);
  return sent;
}

}  // namespace orrindal::test
