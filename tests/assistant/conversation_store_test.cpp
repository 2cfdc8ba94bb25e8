// The conversation store on a real data folder: id rules, the active file, log lines written
// and read back, FIFOs in the files' places, the 2 MiB tail window and concurrent appends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include "assistant/conversation_store.h"
#include "platform/log.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

// Points HOME at a fresh folder holding an empty data folder ".orrindal".
class ConversationStore : public ::testing::Test {
 protected:
  void SetUp() override { ::mkdir(data().c_str(), 0700); }
  std::string data() const { return home.file(".orrindal"); }
  std::string convDir() const { return data() + "/conversations"; }
  std::string logOf(const std::string& id) const { return convDir() + "/" + id + ".jsonl"; }
  void writeActive(const std::string& content) const {
    test::writeFile(data() + "/active-conversation", content);
  }
  void makeLog(const std::string& id, const std::string& content = "") const {
    ::mkdir(convDir().c_str(), 0700);
    test::writeFile(logOf(id), content);
  }
  test::TempDir home;
  test::ScopedEnv no_profile{"USERPROFILE", std::nullopt};
  test::ScopedEnv home_env{"HOME", home.path()};
};

TEST_F(ConversationStore, IdRulesGuardEveryPath) {
  const std::string max96(96, '7');
  const std::vector<std::pair<std::string, bool>> cases{
      {"1", true},
      {"1737000000123456789", true},
      {"12_3-4", true},
      {"-", true},
      {"_", true},
      {max96, true},
      {"", false},
      {max96 + "7", false},
      {"12a", false},
      {"1.2", false},
      {"..", false},
      {"/", false},
      {"1/2", false},
      {"../1", false},
      {" 1", false},
      {"1\n", false},
      {std::string("1\0002", 3), false},
  };
  for (const auto& [id, ok] : cases) {
    SCOPED_TRACE("id '" + id + "'");
    EXPECT_EQ(isValidConversationId(id), ok);
    auto path = conversationFilePath(id);
    auto active = writeActiveConversationId(id);
    auto append = appendConversationMessage(id, "user", "hi", "en");
    if (ok) {
      ASSERT_TRUE(path);
      EXPECT_EQ(*path, logOf(id));
      EXPECT_TRUE(active && append);
    } else {
      EXPECT_EQ(path.error(), Error::InvalidConversationId);
      EXPECT_EQ(active.error(), Error::InvalidConversationId);
      EXPECT_EQ(append.error(), Error::InvalidConversationId);
    }
  }
  // Only the valid ids left files behind, all inside the conversations folder.
  EXPECT_EQ(test::listDir(convDir()).size(), 6u);
  EXPECT_EQ(test::listDir(data()).size(), 2u);  // "conversations" and "active-conversation"
}

TEST_F(ConversationStore, EveryPathNeedsAHome) {
  ::unsetenv("HOME");
  EXPECT_EQ(activeConversationPath().error(), Error::NoHomeDir);
  EXPECT_EQ(conversationsDir().error(), Error::NoHomeDir);
  EXPECT_EQ(conversationFilePath("1").error(), Error::NoHomeDir);
  EXPECT_EQ(loadActiveConversationId().error(), Error::NoHomeDir);
  EXPECT_EQ(startNewConversation().error(), Error::NoHomeDir);
  EXPECT_EQ(appendConversationMessage("1", "user", "x", "").error(), Error::NoHomeDir);
}

TEST_F(ConversationStore, ActiveFileNamesAConversationOnlyWhileItsLogExists) {
  makeLog("123");
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"123\n", "123"},
      {"  \t123\r\n", "123"},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"12 3\n", std::nullopt},
      {"abc\n", std::nullopt},
      {"456\n", std::nullopt},  // no log for it
      {"../conversations/123\n", std::nullopt},
      // Only 128 bytes are read: 128 digits are too long for an id even though "123" exists.
      {std::string(200, '1'), std::nullopt},
  };
  for (const auto& [content, want] : cases) {
    SCOPED_TRACE("content '" + content + "'");
    writeActive(content);
    auto got = loadActiveConversationId();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want);
  }
  ::unlink((data() + "/active-conversation").c_str());
  EXPECT_EQ(loadActiveConversationId().value(), std::nullopt);

  writeActive("123\n");
  ::unlink(logOf("123").c_str());
  EXPECT_EQ(loadActiveConversationId().value(), std::nullopt);
}

TEST_F(ConversationStore, NewConversationsAreEmptyLogsAndBecomeActive) {
  auto first = startNewConversation();
  auto second = startNewConversation();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const auto& id : {*first, *second}) {
    EXPECT_TRUE(isValidConversationId(id));
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
    EXPECT_EQ(test::readFile(logOf(id)), "");
  }
  EXPECT_EQ(test::readFile(data() + "/active-conversation"), *second + "\n");
  EXPECT_EQ(loadActiveConversationId().value(), *second);

  // Selecting the first again replaces the file whole and leaves no temporary file behind.
  ASSERT_TRUE(writeActiveConversationId(*first));
  EXPECT_EQ(test::readFile(data() + "/active-conversation"), *first + "\n");
  EXPECT_EQ(test::listDir(data()).size(), 2u);
  // Logs and the marker hold the user's words: private like the history files.
  ASSERT_TRUE(appendConversationMessage(*first, "user", "a private thought", "en"));
  for (const auto& path : {logOf(*first), logOf(*second), data() + "/active-conversation"})
    EXPECT_EQ(test::fileMode(path), 0600) << path;
}

TEST_F(ConversationStore, MissingDataFolderIsNotCreatedForLogs) {
  ::rmdir(data().c_str());
  EXPECT_EQ(appendConversationMessage("1", "user", "x", "en").error(), Error::FileNotFound);
  EXPECT_EQ(startNewConversation().error(), Error::FileNotFound);
  // Selecting a conversation makes the data folder (one level).
  ASSERT_TRUE(writeActiveConversationId("1"));
  EXPECT_EQ(test::readFile(data() + "/active-conversation"), "1\n");
}

TEST_F(ConversationStore, AppendedLinesRoundTripAndStayInOrder) {
  const std::string tricky = "say \"hi\" \\ back\tslash\nnext line\r\x07 caf\xc3\xa9";
  ASSERT_TRUE(appendConversationMessage("42", "user", tricky, "fr"));
  ASSERT_TRUE(appendConversationMessage("42", "assistant", "second", "a\"b"));
  ASSERT_TRUE(appendConversationMessage("42", "assistant", std::string(65536, 'x'), "en"));
  ASSERT_TRUE(appendConversationMessage("42", "assistant", std::string(65537, 'y'), "en"));

  std::string raw = test::readFile(logOf("42"));
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(raw.back(), '\n');
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 3);  // the 65,537-byte text was dropped
  // Exact layout of one line: ts first, then role, language, text, no blanks.
  std::string first = raw.substr(0, raw.find('\n'));
  auto brace = first.find(",\"role\":");
  ASSERT_NE(brace, std::string::npos);
  EXPECT_TRUE(first.starts_with("{\"ts\":"));
  EXPECT_EQ(first.substr(brace),
            ",\"role\":\"user\",\"language\":\"fr\",\"text\":\"say \\\"hi\\\" \\\\ back\\tslash"
            "\\nnext line\\r\\u0007 caf\xc3\xa9\"}");

  auto msgs = loadConversationMessages(logOf("42"));
  ASSERT_TRUE(msgs);
  ASSERT_EQ(msgs->size(), 3u);
  EXPECT_EQ((*msgs)[0].role, "user");
  EXPECT_EQ((*msgs)[0].text, tricky);
  EXPECT_EQ((*msgs)[0].language, "fr");
  EXPECT_EQ((*msgs)[1].language, "a\"b");
  EXPECT_EQ((*msgs)[2].text.size(), 65536u);
  EXPECT_GT((*msgs)[0].ts, 1'600'000'000'000);
  EXPECT_LE((*msgs)[0].ts, (*msgs)[1].ts);
}

TEST_F(ConversationStore, BrokenLinesAreSkipped) {
  makeLog("7",
          "\n"
          "   \r\n"
          "not json\n"
          "[\"role\",\"text\"]\n"
          "{\"role\":\"user\"}\n"
          "{\"role\":1,\"text\":\"numeric role\"}\n"
          "{\"role\":\"user\",\"text\":\"cut\n"
          "\t{\"ts\":5,\"role\":\"user\",\"language\":\"de\",\"text\":\"one\",\"extra\":[1]}\r\n"
          "{\"text\":\"two\",\"language\":7,\"role\":\"assistant\",\"ts\":1.5}\n"
          "{\"role\":\"r\",\"text\":\"three\",\"ts\":\"12\"}\n"
          "{\"role\":\"r\",\"text\":\"four\",\"ts\":99999999999999999999}\n"
          "{\"role\":\"r\",\"text\":\"five\",\"ts\":-3}");  // no final LF
  auto msgs = loadConversationMessages(logOf("7"));
  ASSERT_TRUE(msgs);
  std::vector<std::tuple<std::string, std::string, std::string, std::int64_t>> got;
  for (const auto& m : *msgs) got.emplace_back(m.role, m.text, m.language, m.ts);
  EXPECT_EQ(got, (decltype(got){{"user", "one", "de", 5},
                                {"assistant", "two", "", 0},
                                {"r", "three", "", 0},
                                {"r", "four", "", 0},
                                {"r", "five", "", -3}}));

  EXPECT_EQ(loadConversationMessages(logOf("missing")).value().size(), 0u);
  EXPECT_EQ(loadConversationMessages(convDir()).error(), Error::IsDir);
}

// A log longer than the read window still shows its newest messages; the line cut at the window's
// start is dropped, and a window that starts exactly on a line boundary keeps that line.
TEST_F(ConversationStore, LongLogsAreReadFromTheirEnd) {
  struct Case {
    std::size_t line_bytes, lines, want_first;
  };
  const std::size_t win = kConversationLogReadBytes;
  const std::vector<Case> cases{
      {1024, 3000, 3000 - win / 1024},  // window starts on a line boundary
      {1000, 3000, 3000 - win / 1000},  // window starts inside a line
      {1024, win / 1024, 0},            // exactly the window: everything
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strCat(c.line_bytes, " x ", c.lines));
    std::string log;
    for (std::size_t i = 0; i < c.lines; ++i) {
      std::string line = strCat("{\"role\":\"user\",\"text\":\"", i, "\"}");
      line.append(c.line_bytes - 1 - line.size(), ' ');
      log += line + "\n";
    }
    makeLog("9", log);
    auto msgs = loadConversationMessages(logOf("9"));
    ASSERT_TRUE(msgs);
    ASSERT_EQ(msgs->size(), c.lines - c.want_first);
    EXPECT_EQ(msgs->front().text, strCat(c.want_first));
    EXPECT_EQ(msgs->back().text, strCat(c.lines - 1));
  }
  // New messages appended to a long log show up.
  ASSERT_TRUE(appendConversationMessage("9", "assistant", "newest", "en"));
  EXPECT_EQ(loadConversationMessages(logOf("9")).value().back().text, "newest");
}

// FIFOs where the active file and a log belong are refused at once, as files that cannot be read
// or written; nothing waits on them.
TEST_F(ConversationStore, FifosInPlaceOfTheFilesFailAtOnce) {
  ::mkdir(convDir().c_str(), 0700);
  const std::string active = data() + "/active-conversation";
  ASSERT_EQ(::mkfifo(active.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(logOf("5").c_str(), 0600), 0);
  EXPECT_TRUE(test::endsWhileFifoIsIdle(
      active, [] { EXPECT_EQ(loadActiveConversationId().error(), Error::NotRegularFile); }));
  EXPECT_TRUE(test::endsWhileFifoIsIdle(logOf("5"), [&] {
    EXPECT_EQ(loadConversationMessages(logOf("5")).error(), Error::NotRegularFile);
    EXPECT_EQ(appendConversationMessage("5", "user", "hi", "en"),
              Unexpected(Error::NotRegularFile));
  }));
}

TEST_F(ConversationStore, TwoWritersNeverInterleaveLines) {
  constexpr int kEach = 300;
  auto writer = [](char fill) {
    for (int i = 0; i < kEach; ++i) {
      // Big lines make a torn or overlapping write likely if appends were not single writes.
      std::string text = strCat(fill, i, std::string(20000, fill));
      ASSERT_TRUE(appendConversationMessage("5", std::string(1, fill), text, "en"));
    }
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  std::string raw = test::readFile(logOf("5"));
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 2 * kEach);
  auto msgs = parseConversationLog(raw);
  ASSERT_EQ(msgs.size(), 2u * kEach);
  int next[2] = {0, 0};
  for (const auto& m : msgs) {
    int w = m.role == "a" ? 0 : 1;
    EXPECT_EQ(m.text, strCat(m.role, next[w], std::string(20000, m.role[0])));
    ++next[w];
  }
}

TEST_F(ConversationStore, ListsOnlyLogsWithValidIds) {
  makeLog("100");
  makeLog("2_0-3");
  test::writeFile(convDir() + "/abc.jsonl", "");
  test::writeFile(convDir() + "/300.txt", "");
  test::writeFile(convDir() + "/.jsonl", "");
  ::mkdir((convDir() + "/400.jsonl").c_str(), 0700);
  auto ids = listConversationIds();
  ASSERT_TRUE(ids);
  std::sort(ids->begin(), ids->end());
  EXPECT_EQ(*ids, (std::vector<std::string>{"100", "2_0-3"}));

  ::setenv("HOME", (home.path() + "/nowhere").c_str(), 1);
  EXPECT_EQ(listConversationIds().value().size(), 0u);
}

}  // namespace
}  // namespace orrindal
