// The snippets log: the exact line format, reading lines back, the append rules (trim, size,
// duplicate of the newest entry, a cut last line), a FIFO in the log's place, a lock another
// process never releases, a log past the read cap, and two processes appending at once.
#include "listen/snippets_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/json.h"
#include "tests/listen/lock_holder.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

// A temporary home folder for the log.
struct LogHome {
  test::TempDir dir;
  test::ScopedEnv home{"HOME", dir.path()};
  test::ScopedEnv profile{"USERPROFILE", std::nullopt};
  std::string log() const { return dir.file(".orrindal/snippets.jsonl"); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    if (!test::fileExists(log())) return out;
    std::string all = test::readFile(log());
    for (std::size_t at = 0; at < all.size();) {
      std::size_t lf = all.find('\n', at);
      out.push_back(all.substr(at, lf - at));
      at = lf == std::string::npos ? all.size() : lf + 1;
    }
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& l : lines()) out.push_back(parseSnippetLine(l).value().text);
    return out;
  }
};

TEST(SnippetsLog, LineFormatEscapesOnlyWhatJsonNeeds) {
  struct Case {
    std::string text, body;
  } cases[] = {
      {"a\tb\"c\x01", "a\\tb\\\"c\\u0001"},
      {"\b\f\n\r\\/", "\\b\\f\\n\\r\\\\/"},
      {"\x1f\x7f", "\\u001f\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad \xff\xc3 utf8", "bad \xff\xc3 utf8"},
  };
  for (const auto& c : cases) {
    std::string line = snippetLine(42, SnippetKind::clipboard, c.text);
    EXPECT_EQ(line, "{\"ts\":42,\"src\":\"clipboard\",\"text\":\"" + c.body + "\"}\n");
    // Every text reads back byte for byte, invalid UTF-8 included.
    auto back = parseSnippetLine(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(back) << c.body;
    EXPECT_EQ(back->text, c.text);
    EXPECT_EQ(back->ts, 42);
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string line = snippetLine(-5, SnippetKind::paste, all);
  line.pop_back();
  auto back = parseSnippetLine(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, all);
  EXPECT_EQ(back->ts, -5);
  EXPECT_EQ(back->kind, SnippetKind::paste);
}

TEST(SnippetsLog, ReadingALine) {
  struct Case {
    std::string line;
    std::int64_t ts;
    SnippetKind kind;
  } good[] = {
      {"{\"text\":\"x\"}", 0, SnippetKind::clipboard},
      {"{\"ts\":1.5,\"src\":\"paste\",\"text\":\"x\"}", 0, SnippetKind::paste},
      {"{\"ts\":5,\"src\":\"PASTE\",\"text\":\"x\"}", 5, SnippetKind::clipboard},
      {" {\"text\":\"x\",\"src\":\"research\",\"ts\":7,\"other\":[1]} ", 7, SnippetKind::research},
      {"{\"ts\":1e3,\"src\":3,\"text\":\"x\"}", 0, SnippetKind::clipboard},
      {"{\"ts\":99999999999999999999,\"src\":\"command\",\"text\":\"x\"}", 0, SnippetKind::command},
      {"{\"ts\":\"5\",\"src\":\"transcribe\",\"text\":\"x\"}", 0, SnippetKind::transcribe},
  };
  for (const auto& c : good) {
    auto s = parseSnippetLine(c.line);
    ASSERT_TRUE(s) << c.line;
    EXPECT_EQ(s->ts, c.ts) << c.line;
    EXPECT_EQ(s->kind, c.kind) << c.line;
    EXPECT_EQ(s->text, "x");
  }
  struct Bad {
    std::string line;
    std::optional<Error> error;  // nullopt: any error
  } bad[] = {
      {"{\"ts\":5,\"src\":\"paste\"}", Error::MissingText},
      {"{\"ts\":5,\"text\":5}", Error::InvalidText},
      {"[\"x\"]", std::nullopt},
      {"\"x\"", std::nullopt},
      {"{\"text\":\"x\"} {}", std::nullopt},
      {"{\"text\":\"x\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& b : bad) {
    auto s = parseSnippetLine(b.line);
    EXPECT_FALSE(s) << b.line;
    if (!s && b.error) {
      EXPECT_EQ(s.error(), *b.error) << b.line;
    }
  }
}

TEST(SnippetsLog, AppendTrimsSkipsAndDropsRepeatsOfTheNewest) {
  LogHome home;
  ASSERT_TRUE(appendSnippet(SnippetKind::clipboard, " \t\r\n"));
  EXPECT_FALSE(test::fileExists(home.log()));  // nothing written, not even the folder's file
  ASSERT_TRUE(appendSnippet(SnippetKind::clipboard, "  hello\r\n"));
  ASSERT_TRUE(appendSnippet(SnippetKind::paste, "hello"));  // the kind plays no part
  ASSERT_TRUE(appendSnippet(SnippetKind::clipboard, "abc"));
  ASSERT_TRUE(appendSnippet(SnippetKind::clipboard, "abc"));
  ASSERT_TRUE(appendSnippet(SnippetKind::command, "x"));
  ASSERT_TRUE(appendSnippet(SnippetKind::transcribe, "abc"));
  ASSERT_TRUE(appendSnippet(SnippetKind::clipboard, std::string(16'384, 'k')));
  ASSERT_TRUE(appendSnippet(SnippetKind::clipboard, std::string(16'385, 'l')));
  EXPECT_EQ(home.texts(),
            (std::vector<std::string>{"hello", "abc", "x", "abc", std::string(16'384, 'k')}));
  auto first = home.lines().front();
  EXPECT_TRUE(first.starts_with("{\"ts\":")) << first;
  EXPECT_TRUE(first.ends_with(",\"src\":\"clipboard\",\"text\":\"hello\"}")) << first;
  auto s = parseSnippetLine(first);
  ASSERT_TRUE(s);
  EXPECT_GT(s->ts, 1'700'000'000'000);
  // The log holds whatever the user copied: private to the user, as is the folder it made.
  struct stat st {};
  ASSERT_EQ(::stat(home.log().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(home.dir.file(".orrindal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SnippetsLog, AnUnreadableLastLineNeverBlocksTheAppend) {
  const std::string abc = "{\"ts\":1,\"src\":\"clipboard\",\"text\":\"abc\"}\n";
  // A line of 16,384 control bytes is escaped to 98,304 bytes, past the 64 KiB tail read.
  std::string controls(16'384, '\x01');
  struct Case {
    const char* name;
    std::string log;
  } cases[] = {
      {"blank last line", abc + "\n"},
      {"malformed last line", abc + "{\"ts\":2,\"text\":\n"},
      // A write cut part way: the new entry must not join the cut line.
      {"last line cut short", abc + "{\"ts\":2,\"src\":\"clipboard\",\"te"},
      {"last line past the tail", snippetLine(3, SnippetKind::clipboard, "abc") +
                                      snippetLine(4, SnippetKind::clipboard, controls)},
  };
  for (const auto& c : cases) {
    LogHome home;
    home.dir.write(".orrindal/snippets.jsonl", c.log);
    std::string repeat = c.name == std::string("last line past the tail") ? controls : "abc";
    std::size_t before = home.lines().size();
    ASSERT_TRUE(appendSnippet(SnippetKind::clipboard, repeat)) << c.name;
    EXPECT_EQ(home.lines().size(), before + 1) << c.name;
    EXPECT_EQ(parseSnippetLine(home.lines().back()).value().text, repeat) << c.name;
  }
}

// A FIFO at the log's path is never waited on: the append and the window's load fail as for a
// file that cannot be read.
TEST(SnippetsLog, AFifoAtTheLogsPathFailsAtOnce) {
  LogHome home;
  home.dir.write(".orrindal/other", "");
  ASSERT_EQ(::mkfifo(home.log().c_str(), 0600), 0);
  EXPECT_TRUE(test::endsWhileFifoIsIdle(home.log(), [&] {
    EXPECT_EQ(appendSnippet(SnippetKind::clipboard, "abc"), Unexpected(Error::NotRegularFile));
    EXPECT_EQ(loadSnippets(home.log()).error(), Error::NotRegularFile);
  }));
}

// A stopped process holding the log's lock costs the entry, never the caller: the append gives
// up after its bounded wait, and appends go on once the lock is free.
TEST(SnippetsLog, AnAppendGivesUpOnALockThatIsNeverReleased) {
  LogHome home;
  ASSERT_TRUE(appendSnippet(SnippetKind::clipboard, "first"));
  test::StoppedLockHolder holder(home.log());
  ASSERT_TRUE(holder.holding());
  EXPECT_TRUE(holder.endsWhileHeld([&] {
    EXPECT_EQ(appendSnippet(SnippetKind::transcribe, "second"), Unexpected(Error::LockFailed));
  }));
  EXPECT_EQ(home.texts(), std::vector<std::string>{"first"});
  ASSERT_TRUE(appendSnippet(SnippetKind::clipboard, "third"));
  EXPECT_EQ(home.texts(), (std::vector<std::string>{"first", "third"}));
}

TEST(SnippetsLog, WithoutAHomeFolderNothingCanBeFound) {
  test::ScopedEnv home("HOME", std::nullopt);
  test::ScopedEnv profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(snippetsPath().error(), Error::NoHomeDir);
  EXPECT_EQ(appendSnippet(SnippetKind::clipboard, "x").error(), Error::NoHomeDir);
}

TEST(SnippetsLog, LoadingGivesTheNewestEntriesFromTheEndOfALongLog) {
  test::TempDir dir;
  std::string path = dir.file("snippets.jsonl");
  // Past 16 MiB: the oldest lines fall outside the read, the newest must all be there.
  std::string log;
  const std::string filler(1000, 'f');
  int n = 0;
  while (log.size() < kSnippetsReadCap + 200'000) {
    ++n;
    log += snippetLine(n, SnippetKind::clipboard, filler + std::to_string(n));
  }
  log += "\n   \n{broken\n";
  log += snippetLine(++n, SnippetKind::paste, "newest");
  test::writeFile(path, log);
  auto loaded = loadSnippets(path);
  ASSERT_TRUE(loaded) << errorName(loaded.error());
  ASSERT_EQ(loaded->size(), kSnippetsMaxEntries);
  EXPECT_EQ(loaded->front().text, "newest");
  EXPECT_EQ(loaded->front().kind, SnippetKind::paste);
  EXPECT_EQ((*loaded)[1].ts, n - 1);
  EXPECT_EQ(loaded->back().ts, n - 4095);

  // A small cap shows the cut line at the start of the window is dropped, not misread.
  test::writeFile(path, snippetLine(1, SnippetKind::clipboard, "older") +
                            snippetLine(2, SnippetKind::clipboard, "newer"));
  auto cut = loadSnippets(path, snippetLine(2, SnippetKind::clipboard, "newer").size() + 5);
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->size(), 1u);
  EXPECT_EQ(cut->front().text, "newer");
  auto exact = loadSnippets(path, snippetLine(2, SnippetKind::clipboard, "newer").size());
  ASSERT_TRUE(exact);
  ASSERT_EQ(exact->size(), 1u);

  EXPECT_TRUE(loadSnippets(dir.file("missing.jsonl")).value().empty());
  EXPECT_FALSE(loadSnippets(dir.path()));  // a folder is an error, not an empty log
}

TEST(SnippetsLog, TwoProcessesAppendingNeverMixTheirLines) {
  LogHome home;
  constexpr int kEach = 300;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = ::fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      std::string big(3000, static_cast<char>('a' + k));
      for (int i = 0; i < kEach; ++i)
        if (!appendSnippet(SnippetKind::clipboard, big + std::to_string(i))) ::_exit(1);
      ::_exit(0);
    }
  }
  for (pid_t kid : kids) {
    const std::optional<int> status = test::reapChild(kid, test::kStartSeconds);
    ASSERT_TRUE(status) << "a writer did not end within " << test::kStartSeconds << " s";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }
  auto lines = home.lines();
  ASSERT_EQ(lines.size(), 2u * kEach);
  for (const auto& l : lines) ASSERT_TRUE(parseSnippetLine(l)) << l.substr(0, 80);
}

}  // namespace
}  // namespace orrindal
