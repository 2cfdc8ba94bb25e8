// Clipboard text on a real X server (Xvfb) through the real xclip.
#include "app/clipboard.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <optional>

#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::ScopedEnv;

TEST(Clipboard, TextReadsBackByteForByte) {
  test::ensureXvfb();
  const std::vector<std::string> texts{
      "plain ASCII text",
      "caf\xc3\xa9 na\xc3\xafve \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
      "",
      "two\nlines\twith a tab and a trailing line break\n",
  };
  for (auto& text : texts) {
    ASSERT_TRUE(clipboardWriteText(text)) << text;
    auto back = clipboardReadText();
    ASSERT_TRUE(back) << errorName(back.error());
    EXPECT_EQ(*back, text);
  }
}

// The writer plays Orrindal: a process whose standard output and error are a pipe someone
// reads to the end, which writes the clipboard and exits. The reader must see the end of the
// pipe at once, and the text must outlive the writer.
TEST(Clipboard, TextOutlivesTheWriterWhoseOutputPipeStillCloses) {
  test::ensureXvfb();
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string text = "kept after exit \xc3\xa9";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(p[1], STDOUT_FILENO);
    ::dup2(p[1], STDERR_FILENO);
    ::close(p[0]);
    ::close(p[1]);
    ::_exit(clipboardWriteText(text) ? 0 : 1);
  }
  ::close(p[1]);
  bool ended = false;
  const test::Deadline deadline(test::kToolSeconds);
  while (!ended && !deadline.passed()) {
    pollfd fd{p[0], POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(p[0], buf, sizeof buf);
    if (n == 0) ended = true;
  }
  ::close(p[0]);
  const auto status = test::reapChild(pid, test::kToolSeconds);
  EXPECT_TRUE(ended) << "the writer's output pipe stayed open after it exited";
  ASSERT_TRUE(status) << "the writer did not end within " << test::kToolSeconds << " s";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  auto back = clipboardReadText();
  ASSERT_TRUE(back) << errorName(back.error());
  EXPECT_EQ(*back, text);
}

TEST(Clipboard, NothingOnAFreshDisplayIsEmpty) {
  // A display of our own, so no earlier test has put anything on its clipboard.
  auto xvfb = test::startXvfb("320x240x24", test::withinTest(test::kStartSeconds));
  ASSERT_TRUE(xvfb) << xvfb.error();
  ScopedEnv display("DISPLAY", xvfb->display);
  auto r = clipboardReadText();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::ClipboardEmpty);
}

TEST(Clipboard, NoDisplayOrNoXclipCannotOpen) {
  test::ensureXvfb();
  test::TempDir empty;
  struct Case {
    const char* name;
    std::optional<std::string> display, path;
  };
  const char* path = std::getenv("PATH");
  const std::vector<Case> cases{
      {"no DISPLAY", std::nullopt, std::string(path ? path : "")},
      {"display not running", ":4093", std::string(path ? path : "")},
      {"no xclip", std::string(std::getenv("DISPLAY")), empty.path()},
  };
  for (auto& c : cases) {
    ScopedEnv d("DISPLAY", c.display);
    ScopedEnv p("PATH", c.path);
    auto r = clipboardReadText();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), Error::ClipboardOpenFailed) << c.name;
    auto w = clipboardWriteText("x");
    ASSERT_FALSE(w) << c.name;
    EXPECT_EQ(w.error(), Error::ClipboardOpenFailed) << c.name;
  }
}

}  // namespace
}  // namespace orrindal
