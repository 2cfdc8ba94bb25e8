// The paste keystroke and local dictation's paste: a stub xdotool on PATH records its arguments
// and chooses its exit code; the clipboard is the real one under Xvfb.
#include "app/paste.h"

#include <gtest/gtest.h>
#include <cstdlib>

#include "app/clipboard.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::ScopedEnv;
using test::StderrCapture;

std::string systemPath() {
  const char* p = std::getenv("PATH");
  return p ? p : "/usr/bin:/bin";
}

// A folder holding a stub xdotool whose every call appends its arguments to "calls".
struct XdotoolStub {
  test::TempDir dir;
  explicit XdotoolStub(const std::string& body) {
    test::writeStub(dir.path(), "xdotool",
                    "printf '%s\\n' \"$*\" >> '" + dir.file("calls") + "'\n" + body);
  }
  std::string calls() const { return test::readFile(dir.file("calls")); }
  std::string path() const { return dir.path() + ":" + systemPath(); }
};

TEST(PasteKeystroke, ExitCodeDecides) {
  struct Case {
    std::string stub;
    std::optional<Error> error;
  };
  const std::vector<Case> cases{
      {"exit 0", std::nullopt},
      {"echo 'failed' >&2; exit 1", Error::PasteFailed},
      {"exit 255", Error::PasteFailed},
  };
  for (auto& c : cases) {
    XdotoolStub stub(c.stub);
    ScopedEnv path("PATH", stub.path());
    auto r = sendPasteKeystroke();
    EXPECT_EQ(r ? std::nullopt : std::optional(r.error()), c.error) << c.stub;
    EXPECT_EQ(stub.calls(), "key --clearmodifiers ctrl+v\n");
  }
  test::TempDir empty;
  ScopedEnv path("PATH", empty.path());
  auto r = sendPasteKeystroke();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::FileNotFound);
}

TEST(PasteKeystroke, ProbeKeepsTheWholeOutputOrGivesNothing) {
  struct Case {
    std::string stub;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases{
      {"printf '4194311\\n'", "4194311\n"},
      {"printf ' 0x42 \\r\\n'", " 0x42 \r\n"},
      {"printf ' \\r\\n \\n'", std::nullopt},
      {"true", std::nullopt},
      {"echo 'XGetWindowProperty failed' >&2; printf '12\\n'; exit 1", std::nullopt},
  };
  for (auto& c : cases) {
    XdotoolStub stub(c.stub);
    ScopedEnv path("PATH", stub.path());
    StderrCapture err;
    EXPECT_EQ(probeActiveWindow(), c.id) << c.stub;
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(stub.calls(), "getactivewindow\n");
  }
  test::TempDir empty;
  ScopedEnv path("PATH", empty.path());
  EXPECT_EQ(probeActiveWindow(), std::nullopt);
}

// The stub plays the focused application too: like a real one it fetches the clipboard some time
// after the keystroke, when xdotool has long returned, here 0.7 s later (later than a fixed
// half-second restore would allow). That fetch must get the transcript, and the earlier text must
// be back on the clipboard afterwards. An application that never fetches gets it back as well.
TEST(PasteWithXdotool, TargetGetsTheTranscriptThenTheEarlierTextReturns) {
  test::ensureXvfb();
  struct Case {
    std::string earlier;
    std::optional<std::string> window;
    bool fetches;
    std::string calls;
  };
  const std::vector<Case> cases{
      {"earlier text", "4194311 \r\n", true,
       "windowactivate --sync 4194311\nkey --clearmodifiers ctrl+v\n"},
      {"", std::nullopt, true, "key --clearmodifiers ctrl+v\n"},
      {"earlier text", std::nullopt, false, "key --clearmodifiers ctrl+v\n"},
  };
  for (auto& c : cases) {
    test::TempDir app;
    std::string pasted = app.file("pasted");
    const std::string fetch =
        c.fetches ? "  (sleep 0.7; xclip -selection clipboard -o > '" + pasted +
                        ".tmp';"
                        " mv '" +
                        pasted + ".tmp' '" + pasted + "') </dev/null >/dev/null 2>&1 &\n"
                  : "  :\n";
    // Exit codes other than 0 are ignored on this route.
    XdotoolStub stub("if [ \"$1\" = key ]; then\n" + fetch + "fi\nexit 1");
    ScopedEnv path("PATH", stub.path());
    ASSERT_TRUE(clipboardWriteText(c.earlier));
    StderrCapture err;
    EXPECT_TRUE(pasteWithXdotool("the transcript \xc3\xa9", c.window));
    EXPECT_EQ(err.text(), "");
    if (c.fetches) {
      // The restore waited for the fetch, so the file is (nearly) there already.
      test::waitFor([&] { return test::fileExists(pasted); }, test::kStartSeconds);
      EXPECT_EQ(test::readFile(pasted), "the transcript \xc3\xa9");
    }
    EXPECT_EQ(stub.calls(), c.calls);
    auto now = clipboardReadText();
    ASSERT_TRUE(now) << errorName(now.error());
    EXPECT_EQ(*now, c.earlier);
  }
}

TEST(PasteWithXdotool, FailuresWarnAndLeaveTheTranscriptOrFailWhenTheCopyFailsToo) {
  test::ensureXvfb();
  // A PATH with xclip but without xdotool.
  test::TempDir onlyXclip;
  ASSERT_EQ(::symlink("/usr/bin/xclip", onlyXclip.file("xclip").c_str()), 0);
  {
    ScopedEnv path("PATH", onlyXclip.path());
    ASSERT_TRUE(clipboardWriteText("earlier"));
    StderrCapture err;
    EXPECT_TRUE(pasteWithXdotool("transcript", "77\n"));
    EXPECT_EQ(
        err.text(),
        "warning: paste failed: error.FileNotFound (xdotool not found), copying to clipboard\n");
    auto now = clipboardReadText();
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, "transcript");
  }
  {
    XdotoolStub stub("exit 0");
    ScopedEnv path("PATH", stub.path());
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    StderrCapture err;
    auto r = pasteWithXdotool("transcript", "77\n");
    EXPECT_EQ(err.text(),
              "warning: paste failed: error.ClipboardOpenFailed (no X display), copying to "
              "clipboard\n"
              "error: nothing pasted or copied: error.ClipboardOpenFailed (no X display)\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::ClipboardOpenFailed);
    EXPECT_EQ(stub.calls(), "");
  }
}

// The paste with its clipboard fallback, over stub clipboard and keystroke programs (the only
// programs on PATH; -1: not there): the text is pasted, or copied after a warning naming the tool
// that is missing or failed, or (the clipboard failing too) reported as neither.
TEST(PasteOrCopy, FallsBackToTheClipboardAndFailsOnlyWhenThatFailsToo) {
  struct Case {
    const char* name;
    int xclip_exit, xdotool_exit;
    bool display;
    const char* what;
    std::string log, keys, clipboard;
    std::optional<Error> error;
  } cases[] = {
      {"pasted", 0, 0, true, "snippet paste", "", "key --clearmodifiers ctrl+v\n", "text",
       std::nullopt},
      {"keystroke failed", 0, 1, true, "snippet paste",
       "warning: snippet paste failed: error.PasteFailed (xdotool failed), copying to clipboard\n",
       "key --clearmodifiers ctrl+v\n", "text", std::nullopt},
      {"no xdotool", 0, -1, true, "snippet paste",
       "warning: snippet paste failed: error.FileNotFound (xdotool not found), copying to "
       "clipboard\n",
       "", "text", std::nullopt},
      {"keystroke failed, silent fallback", 0, 1, true, "", "", "key --clearmodifiers ctrl+v\n",
       "text", std::nullopt},
      {"clipboard failed", 1, 0, true, "snippet paste",
       "warning: snippet paste failed: error.ClipboardOpenFailed (xclip failed), copying to "
       "clipboard\n"
       "error: nothing pasted or copied: error.ClipboardOpenFailed (xclip failed)\n",
       "", "", Error::ClipboardOpenFailed},
      {"no display", 1, 0, false, "snippet paste",
       "warning: snippet paste failed: error.ClipboardOpenFailed (no X display), copying to "
       "clipboard\n"
       "error: nothing pasted or copied: error.ClipboardOpenFailed (no X display)\n",
       "", "", Error::ClipboardOpenFailed},
      {"no xclip", -1, 0, true, "snippet paste",
       "warning: snippet paste failed: error.ClipboardOpenFailed (xclip not found), copying to "
       "clipboard\n"
       "error: nothing pasted or copied: error.ClipboardOpenFailed (xclip not found)\n",
       "", "", Error::ClipboardOpenFailed},
      {"clipboard failed, silent fallback", 1, 0, true, "",
       "error: nothing pasted or copied: error.ClipboardOpenFailed (xclip failed)\n", "", "",
       Error::ClipboardOpenFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir bin;
    const std::string calls = bin.file("calls"), clip = bin.file("clipboard");
    if (c.xdotool_exit >= 0)
      test::writeStub(
          bin.path(), "xdotool",
          "printf '%s\\n' \"$*\" >> '" + calls + "'\nexit " + std::to_string(c.xdotool_exit));
    if (c.xclip_exit >= 0)
      test::writeStub(bin.path(), "xclip",
                      "[ " + std::to_string(c.xclip_exit) +
                          " = 0 ] || exit 1\nif [ \"$3\" = -i ]; then /bin/cat > '" + clip +
                          "'; else /bin/cat '" + clip + "'; fi");
    ScopedEnv path("PATH", bin.path());
    // The stubs never connect: any display name will do.
    ScopedEnv display("DISPLAY", c.display ? std::optional<std::string>(":0") : std::nullopt);
    StderrCapture err;
    auto r = pasteOrCopy("text", c.what, "copying to clipboard");
    EXPECT_EQ(err.text(), c.log);
    EXPECT_EQ(r ? std::nullopt : std::optional(r.error()), c.error);
    EXPECT_EQ(test::fileExists(calls) ? test::readFile(calls) : "", c.keys);
    EXPECT_EQ(test::fileExists(clip) ? test::readFile(clip) : "", c.clipboard);
  }
}

}  // namespace
}  // namespace orrindal
