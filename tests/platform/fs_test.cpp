// Whole and capped file reads: the bytes come back intact, and the buffer holds no more memory
// than what was read, whatever the cap.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <unistd.h>

#include "platform/fs.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

std::string patterned(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

TEST(FsRead, CappedReadsKeepOnlyWhatTheyRead) {
  test::TempDir dir;
  struct Case {
    std::size_t size;
    std::size_t cap;
  };
  // A short transcript under a large cap, sizes around the growth steps, a cap below the size.
  for (Case c : {Case{0, 1 << 20}, Case{38, 1 << 20}, Case{4096, 1 << 20},
                 Case{(64 << 10) + 1, SIZE_MAX}, Case{(1 << 20) + 3, 1 << 22},
                 Case{100000, 70000}}) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " cap " << c.cap);
    const std::string content = patterned(c.size);
    const std::string path = dir.path() + "/f";
    test::writeFile(path, content);
    const std::string want = content.substr(0, std::min(c.size, c.cap));

    auto got = readFileCapped(path, c.cap);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want);
    if (want.size() > 15) {
      EXPECT_EQ(got->capacity(), want.size());
    }

    auto whole = openForReading(path);
    ASSERT_TRUE(whole);
    auto all = readWholeFd(whole->get(), c.cap);
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, want);
    if (want.size() > 15) {
      EXPECT_EQ(all->capacity(), want.size());
    }
  }
}

TEST(FsRead, PipeOfUnknownLengthIsReadWholeAndTrimmed) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string content = patterned(300000);
  std::thread writer([&] {
    EXPECT_TRUE(writeAllFd(fds[1], content));
    ::close(fds[1]);
  });
  auto got = readFdCapped(fds[0], SIZE_MAX);
  writer.join();
  ::close(fds[0]);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, content);
  EXPECT_EQ(got->capacity(), content.size());
}

TEST(FsRead, FloatFileHoldsWholeSamplesOnly) {
  test::TempDir dir;
  const std::string path = dir.path() + "/s.pcm";
  const std::vector<float> samples = {0.5f, -1.0f, 0.25f, 3.0f};
  std::string bytes(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
  struct Case {
    std::string content;
    std::size_t cap;
    std::vector<float> want;
  };
  for (const Case& c : {Case{bytes, SIZE_MAX, samples}, Case{bytes + "xy", SIZE_MAX, samples},
                        Case{bytes, 9, {0.5f, -1.0f}}, Case{"abc", SIZE_MAX, {}},
                        Case{"", SIZE_MAX, {}}}) {
    SCOPED_TRACE(c.content.size());
    test::writeFile(path, c.content);
    auto got = readFloatFile(path, c.cap);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
    EXPECT_EQ(got->capacity(), got->size());
  }
  auto folder = readFloatFile(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), Error::IsDir);
  EXPECT_FALSE(readFloatFile(dir.path() + "/missing"));
}

}  // namespace
}  // namespace orrindal
