// FIFOs where a mode's fixed data file belongs: the real binary ends as it does for a file it
// cannot read, never waiting for a writer that does not come.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace orrindal {
namespace {

TEST(FifoDataFiles, EachModeEndsAsForAFileItCannotRead) {
  struct Case {
    std::string mode;
    std::string file;  // below the data folder
    int exit_code;
    std::string line;  // a whole line of what the run prints
  };
  const std::vector<Case> cases{
      {"--player-reindex", "player_playlist.m3u", 1, "error: NotRegularFile"},
      {"--snippets", "snippets.jsonl", 1, "error: snippets load failed: error.NotRegularFile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    test::TempDir home;
    std::filesystem::create_directories(home.file(".orrindal"));
    ASSERT_EQ(::mkfifo(home.file(".orrindal/" + c.file).c_str(), 0600), 0);
    // A run that hangs is ended by the time limit and fails on its exit code.
    auto r = test::runBinary({c.mode}, {{"HOME", home.path()}});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(test::hasLine(r.err, c.line)) << r.err;
  }
}

}  // namespace
}  // namespace orrindal
