// Whole and capped file reads: the bytes come back intact, and the buffer holds no more memory
// than what was read, whatever the cap. Folder listings never follow links; path helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sys/stat.h>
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

// A folder with a file, a subfolder and a link to each.
struct LinkedFolder {
  test::TempDir dir;
  LinkedFolder() {
    dir.write("a.txt", "a");
    EXPECT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    EXPECT_EQ(::symlink("sub", dir.file("link").c_str()), 0);
    EXPECT_EQ(::symlink("a.txt", dir.file("flink").c_str()), 0);
  }
};

TEST(FsFolders, ListingTellsTypesWithoutFollowingLinks) {
  LinkedFolder f;
  auto dir = DirHandle::open(f.dir.path());
  ASSERT_TRUE(dir);
  std::map<std::string, unsigned char> seen, statted;
  while (const dirent* e = dir->next()) {
    seen[e->d_name] = dir->typeOf(*e);
    // A file system that leaves the type unknown gets it from the entry itself.
    dirent unknown = *e;
    unknown.d_type = DT_UNKNOWN;
    statted[e->d_name] = dir->typeOf(unknown);
  }
  EXPECT_FALSE(dir->error());
  const std::map<std::string, unsigned char> want{
      {".", DT_DIR}, {"..", DT_DIR}, {"a.txt", DT_REG}, {"sub", DT_DIR},
      {"link", DT_LNK}, {"flink", DT_LNK}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(statted, want);

  // Opened inside the folder, a link is refused; opened by path, it is followed.
  EXPECT_TRUE(DirHandle::openAt(dir->fd(), "sub"));
  EXPECT_FALSE(DirHandle::openAt(dir->fd(), "link"));
  EXPECT_FALSE(DirHandle::openAt(dir->fd(), "a.txt"));
  EXPECT_TRUE(DirHandle::open(f.dir.file("link")));
  auto missing = DirHandle::open(f.dir.file("gone"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::FileNotFound);
}

TEST(FsPaths, BaseNamesAndCanonicalPaths) {
  struct Case {
    std::string path, separators, base;
  } cases[] = {
      {"/m/a/b.mp3", "/", "b.mp3"},      {"b.mp3", "/", "b.mp3"},
      {"/m/a/", "/", ""},                {"C:\\m\\b.mp3", "/", "C:\\m\\b.mp3"},
      {"C:\\m\\b.mp3", "/\\", "b.mp3"}, {"/m\\a/b.mp3", "/\\", "b.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(baseName(c.path, c.separators), c.base) << c.path;

  LinkedFolder f;
  auto root = canonicalPath(f.dir.path());
  ASSERT_TRUE(root);
  EXPECT_EQ(canonicalPath(f.dir.file("sub/../link")), *root + "/sub");
  EXPECT_EQ(canonicalPath(f.dir.file("flink")), *root + "/a.txt");
  EXPECT_EQ(canonicalPath(f.dir.file("gone")), std::nullopt);
}

}  // namespace
}  // namespace orrindal
