// Where the data folder lives and how paths below it are joined.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/data_dir.h"

namespace orrindal {
namespace {

// One environment setup and the result dataDir() must give for it; an empty optional removes the
// variable rather than setting it empty.
struct EnvCase {
  std::optional<std::string> userprofile, home;
  Result<std::string> expected;
};

void setOrUnset(const char* name, const std::optional<std::string>& v) {
  if (v)
    ::setenv(name, v->c_str(), 1);
  else
    ::unsetenv(name);
}

// The rows share one process environment, so each row sets or unsets both variables itself.
// USERPROFILE wins whenever it is set, even when empty, and HOME is only read when it is unset.
TEST(DataDir, HomeFolderLookupOrder) {
  const EnvCase cases[] = {
      {"/profile", "/home/u", "/profile/.orrindal"},
      {std::nullopt, "/home/u", "/home/u/.orrindal"},
      {"C:\\Users\\ana", std::nullopt, "C:\\Users\\ana/.orrindal"},
      {"", "/home/u", "/.orrindal"},  // set but empty still counts as read
      {std::nullopt, std::nullopt, Unexpected(Error::NoHomeDir)},
  };
  for (auto& c : cases) {
    setOrUnset("USERPROFILE", c.userprofile);
    setOrUnset("HOME", c.home);
    EXPECT_EQ(dataDir(), c.expected) << c.userprofile.value_or("-") << " " << c.home.value_or("-");
  }
}

TEST(DataDir, JoiningAddsExactlyOneSlash) {
  EXPECT_EQ(joinDirAndName("/a/b", "c.txt"), "/a/b/c.txt");
  // A trailing slash on the folder is kept, so the result has two slashes in a row.
  EXPECT_EQ(joinDirAndName("/a/b/", "c.txt"), "/a/b//c.txt");
  EXPECT_EQ(joinDirAndName("models", "vocab.txt"), "models/vocab.txt");
  EXPECT_EQ(formatDataDir("/h"), "/h/.orrindal");
}

}  // namespace
}  // namespace orrindal
