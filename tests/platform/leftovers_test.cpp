// Leftovers of killed runs: names that carry an owner pid, and sweeps that remove only those of
// dead owners, never following links and never touching other names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>

#include "platform/leftovers.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

namespace fs = std::filesystem;

// A pid that no process holds any more: a child that has ended and been reaped.
pid_t deadPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  (void)test::reapChild(pid, test::kToolSeconds);
  return pid;
}

TEST(Leftovers, OwnerPidsFromNames) {
  struct Case {
    std::string name;
    std::optional<pid_t> atomic, folder;
  };
  const std::vector<Case> cases{
      {".config.json.tmp-123-1700000000000000000", 123, std::nullopt},
      {".config.json.bak.tmp-45-6", 45, std::nullopt},
      {".active-conversation.tmp-7-8", 7, std::nullopt},
      {".1700-cloud.txt.tmp-99-100", 99, std::nullopt},
      {"config.json.tmp-1-2", std::nullopt, std::nullopt},   // not hidden
      {".config.json.tmp--2", std::nullopt, std::nullopt},   // no pid
      {".config.json.tmp-0-2", std::nullopt, std::nullopt},  // pid 0 is no process
      {".config.json.tmp-12-", std::nullopt, std::nullopt},  // no stamp
      {".config.json.tmp-12-3x", std::nullopt, std::nullopt},
      {".tmp-12-3", std::nullopt, std::nullopt},  // no name before it
      {"orrindal-4242-aB3dE9", std::nullopt, 4242},
      {"orrindal-4242-aB3dE", std::nullopt, std::nullopt},  // mkdtemp makes six
      {"orrindal-aB3dE9", std::nullopt, std::nullopt},      // an older run's: owner unknown
      {"orrindal-test-aB3dE9", std::nullopt, std::nullopt},
      {"orrindal-pulse-123456", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(atomicTempOwner(c.name), c.atomic) << c.name;
    EXPECT_EQ(privateTempDirOwner(c.name), c.folder) << c.name;
  }
}

TEST(Leftovers, SweepsRemoveOnlyWhatDeadOwnersLeft) {
  test::TempDir dir, outside;
  const std::string dead = std::to_string(deadPid()), live = std::to_string(::getpid());
  dir.write(".config.json.tmp-" + dead + "-1", "{\"api_key\":\"k\"}", 0600);
  dir.write(".config.json.tmp-" + live + "-2", "in progress");
  dir.write("config.json", "{}");
  dir.write("orrindal-" + dead + "-abcdef/body.bin", "recorded audio");
  dir.write("orrindal-" + dead + "-abcdef/nested/decoded.raw", "raw");
  dir.write("orrindal-" + live + "-ghijkl/body.bin", "live");
  dir.write("orrindal-abcdef/old.bin", "owner unknown");
  // Links named like leftovers are never followed: what they point at stays.
  outside.write("keep.txt", "outside");
  fs::create_symlink(outside.path(), dir.file("orrindal-" + dead + "-linked"));
  fs::create_symlink(outside.file("keep.txt"), dir.file(".keep.txt.tmp-" + dead + "-3"));

  EXPECT_EQ(removeDeadAtomicTemps(dir.path()), 1);
  EXPECT_EQ(removeDeadPrivateTempDirs(dir.path()), 1);
  std::vector<std::string> left{
      ".config.json.tmp-" + live + "-2", ".keep.txt.tmp-" + dead + "-3", "config.json",
      "orrindal-" + dead + "-linked",    "orrindal-" + live + "-ghijkl", "orrindal-abcdef"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(test::listDir(dir.path()), left);
  EXPECT_EQ(test::readFile(outside.file("keep.txt")), "outside");
  EXPECT_EQ(removeDeadAtomicTemps(dir.file("missing")), 0);
}

// Any mode that loads the settings sweeps first: the data folder, the history folder and the
// temporary folder.
TEST(LeftoversBinary, AStartSweepsWhatKilledRunsLeft) {
  test::TempDir home, tmp;
  const std::string dead = std::to_string(deadPid());
  home.write(".orrindal/config.json", "{}");
  home.write(".orrindal/.config.json.tmp-" + dead + "-1", "{\"api_key\":\"secret\"}", 0600);
  home.write(".orrindal/audio-history/.1-cloud.txt.tmp-" + dead + "-2", "half");
  home.write(".orrindal/audio-history/1-cloud.txt", "kept");
  tmp.write("orrindal-" + dead + "-zzzzzz/orrindal-payload-1.bin", "audio");
  auto r = test::runBinary({"--test"}, {{"HOME", home.path()}, {"TMPDIR", tmp.path()}});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(test::listDir(home.file(".orrindal")),
            (std::vector<std::string>{"audio-history", "config.json"}));
  EXPECT_EQ(test::listDir(home.file(".orrindal/audio-history")),
            std::vector<std::string>{"1-cloud.txt"});
  EXPECT_EQ(test::listDir(tmp.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace orrindal
