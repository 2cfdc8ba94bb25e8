// Running the library search step by step, as the Player tab's frames do, with a bound: a search
// that never settles fails the test with a message instead of hanging it.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "player/library_search.h"

namespace orrindal::test {

// Calls updateSearch until `done` holds (`what` says what that means: "the search settles"),
// calling `each` after every step (a check of the state between frames; false ends the run as a
// failure). Fails, naming `what` and where the search stood, when `done` does not hold after
// twice as many steps as the library has items, and a few more: a step examines at least 16
// items, places at least a chunk of hits or, with no search and no key worker, builds at least
// 16 keys, so a working search needs far fewer.
template <typename Done, typename Each>
testing::AssertionResult stepSearchUntil(PlayerState& s, std::string_view what, Done done,
                                         Each each) {
  const std::size_t bound = 2 * s.libraryPaths.size() + 64;
  for (std::size_t step = 0; !done(); ++step) {
    if (step == bound)
      return testing::AssertionFailure()
             << "gave up waiting until " << what << " after " << bound << " search steps (at item "
             << s.searchCursor << " of " << s.libraryPaths.size() << ", "
             << s.librarySearchKeys.size() << " keys built, "
             << (s.searchDirty ? "still searching" : "not searching") << ")";
    updateSearch(s);
    if (!each())
      return testing::AssertionFailure()
             << "a check failed after search step " << step + 1 << " while waiting until " << what;
  }
  return testing::AssertionSuccess();
}

template <typename Done>
testing::AssertionResult stepSearchUntil(PlayerState& s, std::string_view what, Done done) {
  return stepSearchUntil(s, what, done, [] { return true; });
}

// Steps the search until it has settled (searchDirty clear), calling `each` after every step;
// see stepSearchUntil.
template <typename Each>
testing::AssertionResult settleSearch(PlayerState& s, Each each) {
  return stepSearchUntil(
      s, "the search settles", [&s] { return !s.searchDirty; }, each);
}
inline testing::AssertionResult settleSearch(PlayerState& s) {
  return settleSearch(s, [] { return true; });
}

}  // namespace orrindal::test
