// Clipboard reads for the workspace tests: xclip takes the selection in a child it leaves behind,
// so a read right after a write can still see the previous owner on a loaded machine.
#pragma once

#include <string>

#include "app/clipboard.h"
#include "tests/support/test_support.h"

namespace orrindal::test {

// Reads the clipboard until it holds `want` or kStartSeconds have passed; returns the last text
// read (or the error's text).
inline std::string clipboardOnceItHolds(const std::string& want) {
  std::string got;
  waitFor(
      [&] {
        auto r = clipboardReadText();
        got = r ? *r : errorText(r.error());
        return got == want;
      },
      kStartSeconds);
  return got;
}

}  // namespace orrindal::test
