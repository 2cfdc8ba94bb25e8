// Whole and capped file reads: the bytes come back intact, and the buffer holds no more memory
// than what was read, whatever the cap. Data files open only as regular files and never block;
// log lines mend a cut last line; atomic creates never replace and atomic replaces keep the
// file's mode and links. Folder listings never follow links; path helpers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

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
  for (Case c :
       {Case{0, 1 << 20}, Case{38, 1 << 20}, Case{4096, 1 << 20}, Case{(64 << 10) + 1, SIZE_MAX},
        Case{(1 << 20) + 3, 1 << 22}, Case{100000, 70000}}) {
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
  for (const Case& c :
       {Case{bytes, SIZE_MAX, samples}, Case{bytes + "xy", SIZE_MAX, samples},
        Case{bytes, 9, {0.5f, -1.0f}}, Case{"abc", SIZE_MAX, {}}, Case{"", SIZE_MAX, {}}}) {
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
  const std::map<std::string, unsigned char> want{{".", DT_DIR},     {"..", DT_DIR},
                                                  {"a.txt", DT_REG}, {"sub", DT_DIR},
                                                  {"link", DT_LNK},  {"flink", DT_LNK}};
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
      {"/m/a/b.mp3", "/", "b.mp3"},
      {"b.mp3", "/", "b.mp3"},
      {"/m/a/", "/", ""},
      {"C:\\m\\b.mp3", "/", "C:\\m\\b.mp3"},
      {"C:\\m\\b.mp3", "/\\", "b.mp3"},
      {"/m\\a/b.mp3", "/\\", "b.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(baseName(c.path, c.separators), c.base) << c.path;

  LinkedFolder f;
  auto root = canonicalPath(f.dir.path());
  ASSERT_TRUE(root);
  EXPECT_EQ(canonicalPath(f.dir.file("sub/../link")), *root + "/sub");
  EXPECT_EQ(canonicalPath(f.dir.file("flink")), *root + "/a.txt");
  EXPECT_EQ(canonicalPath(f.dir.file("gone")), std::nullopt);
}

TEST(FsRegularFiles, AnythingButARegularFileIsRefusedAtOnce) {
  test::TempDir dir;
  const std::string file = dir.write("f", "text");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A listening socket: open() on it fails with ENXIO.
  const std::string sock = dir.file("sock");
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    std::string path;
    Result<std::string> want;
  };
  const std::vector<Case> cases{
      {file, std::string("text")},
      {dir.path(), Unexpected(Error::IsDir)},
      {fifo, Unexpected(Error::NotRegularFile)},
      {sock, Unexpected(Error::NotRegularFile)},
      {"/dev/null", Unexpected(Error::NotRegularFile)},
      {dir.file("missing"), Unexpected(Error::FileNotFound)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(test::endsWhileFifoIsIdle(fifo, [&] {
      EXPECT_EQ(readRegularFileCapped(c.path, 100), c.want);
      EXPECT_EQ(readRegularFileTail(c.path, 2),
                c.want ? Result<std::string>(c.want->substr(2)) : c.want);
      // Appends too: a FIFO opened for writing would wait for a reader.
      auto appended = appendFile(c.path, "x");
      if (c.want) {
        EXPECT_TRUE(appended);
      } else if (c.want.error() != Error::FileNotFound) {
        EXPECT_EQ(appended, Unexpected(c.want.error()));
      }
    }));
  }
  ::close(s);
  EXPECT_EQ(test::readFile(file), "textx");
}

TEST(FsAppendLine, ALineCutShortIsEndedBeforeTheNextOne) {
  test::TempDir dir;
  const std::string path = dir.file("log");
  struct Case {
    std::optional<std::string> before;  // nothing: no file yet
    std::string after;
  };
  const std::vector<Case> cases{
      {std::nullopt, "new\n"},
      {"", "new\n"},
      {"old\n", "old\nnew\n"},
      {"old\n{\"cut", "old\n{\"cut\nnew\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    if (c.before) test::writeFile(path, *c.before);
    ASSERT_TRUE(appendLine(path, "new\n", 0600));
    EXPECT_EQ(test::readFile(path), c.after);
  }
  EXPECT_EQ(test::fileMode(path), 0644);  // an existing file keeps its mode
  std::filesystem::remove(path);
  ASSERT_TRUE(appendLine(path, "new\n", 0600));
  EXPECT_EQ(test::fileMode(path), 0600);
}

TEST(FsAtomicFiles, CreatingNeverReplacesAndReplacingKeepsModeAndLinks) {
  test::TempDir dir;
  // Creating: anything already at the name stays as it was.
  const std::string taken = dir.write("taken", "theirs");
  std::filesystem::create_symlink(dir.file("nowhere"), dir.file("dangling"));
  std::filesystem::create_directory(dir.file("folder"));
  for (const char* name : {"taken", "dangling", "folder"}) {
    EXPECT_EQ(createFileAtomic(dir.file(name), "mine"), Unexpected(Error::PathAlreadyExists))
        << name;
  }
  EXPECT_EQ(test::readFile(taken), "theirs");
  EXPECT_FALSE(test::fileExists(dir.file("nowhere")));
  ASSERT_TRUE(createFileAtomic(dir.file("new"), "mine"));
  EXPECT_EQ(test::readFile(dir.file("new")), "mine");
  EXPECT_EQ(test::fileMode(dir.file("new")), 0600);

  // Replacing: the mode stays, a link stays a link to the file that changes.
  const std::string shared = dir.write("shared", "old", 0640);
  ASSERT_TRUE(replaceFileAtomic(shared, "new text"));
  EXPECT_EQ(test::readFile(shared), "new text");
  EXPECT_EQ(test::fileMode(shared), 0640);
  std::filesystem::create_symlink(shared, dir.file("link"));
  ASSERT_TRUE(replaceFileAtomic(dir.file("link"), "through the link"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
  EXPECT_EQ(test::readFile(shared), "through the link");
  ASSERT_TRUE(replaceFileAtomic(dir.file("fresh"), "x"));
  EXPECT_EQ(test::fileMode(dir.file("fresh")), 0600);
  // No temporary file is left behind.
  EXPECT_EQ(
      test::listDir(dir.path()),
      (std::vector<std::string>{"dangling", "folder", "fresh", "link", "new", "shared", "taken"}));
}

}  // namespace
}  // namespace orrindal
