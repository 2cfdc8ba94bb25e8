// Clipboard reads for the workspace tests: xclip takes the selection in a child it leaves behind,
// so a read right after a write can still see the previous owner on a loaded machine.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "app/clipboard.h"

namespace orrindal::test {

// Reads the clipboard until it holds `want` or a minute has passed; returns the last text read
// (or the error's text).
inline std::string clipboardOnceItHolds(const std::string& want) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto r = clipboardReadText();
    std::string got = r ? *r : errorText(r.error());
    if (got == want || std::chrono::steady_clock::now() > deadline) return got;
    std::this_thread::yield();
  }
}

}  // namespace orrindal::test
