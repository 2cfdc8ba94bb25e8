// orrindal: parse, initialise, run one mode, tear down.
#include <unistd.h>
#include <csignal>
#include <exception>

#include "modes/dispatch.h"
#include "platform/log.h"

namespace {
// An internal abort ends the run with exit code 3, whatever raised it.
[[noreturn]] void internalAbort() {
  orrindal::logLine("error: internal error");
  _exit(3);
}
void onAbortSignal(int) { _exit(3); }
}  // namespace

int main(int argc, char** argv) {
  orrindal::ignoreSigpipe();
  std::set_terminate(internalAbort);
  std::signal(SIGABRT, onAbortSignal);
  return orrindal::runProgram(argc, argv);
}
