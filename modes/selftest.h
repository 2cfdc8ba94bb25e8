// `--selftest`: checks, without user interaction, what a dictation needs on this machine (the
// settings, the clipboard, the microphone, the cloud service) and prints one section per check.
#pragma once
#include "app/config.h"

namespace orrindal {

// Runs the six checks in order on the calling thread and prints the closing count of passed and
// failed checks. Never fails: every problem is a FAIL line and a count. Each clipboard check puts
// back the text the clipboard held before it (a clipboard without text keeps the test text); the
// cloud check goes through the retries of transcribeCloud (seconds).
void runSelfTest(const Config& config);

}  // namespace orrindal
