// The paste keystroke and local dictation's paste: a stub xdotool on PATH records its arguments
// and chooses its exit code, or never ends; the clipboard is the real one under Xvfb.
#include "app/paste.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>

#include "app/clipboard.h"
#include "tests/support/hanging_tool.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::ScopedEnv;
using test::StderrCapture;

std::string systemPath() {
  const char* p = std::getenv("PATH");
  return p ? p : "/usr/bin:/bin";
}

// A folder holding a stub xdotool whose every call appends its arguments to "calls", then runs
// `body`; with `hangs`, a call that `body` does not end waits until it is killed.
struct XdotoolStub {
  test::TempDir dir;
  std::optional<test::HangingTool> hang;
  explicit XdotoolStub(const std::string& body, bool hangs = false) {
    const std::string record = "printf '%s\\n' \"$*\" >> '" + dir.file("calls") + "'\n";
    if (hangs)
      hang.emplace(dir.path(), "xdotool", record + body);
    else
      test::writeStub(dir.path(), "xdotool", record + body);
  }
  std::string calls() const { return test::readFile(dir.file("calls")); }
  std::string path() const { return dir.path() + ":" + systemPath(); }
  // Runs `call`, which must end by itself: with a hanging stub, its waiting calls must have been
  // ended by the code under test (the test ends them when the call does not, and fails).
  void expectEnds(const std::function<void()>& call) const {
    if (!hang) return call();
    EXPECT_TRUE(test::endsWhileToolHangs(*hang, call)) << "a hanging xdotool held the call";
    EXPECT_TRUE(test::waitFor([&] { return !hang->anyWaiting(); }, test::kStartSeconds))
        << "a hanging xdotool was left running";
  }
};

// An exit code other than 0 fails the keystroke; one that does not end is killed and fails it.
TEST(PasteKeystroke, ExitCodeDecidesAndAHangIsEnded) {
  struct Case {
    std::string stub;
    bool hangs;
    std::optional<Error> error;
    std::string text;  // pasteFailureText of the error
  };
  const std::vector<Case> cases{
      {"exit 0", false, std::nullopt, ""},
      {"echo 'failed' >&2; exit 1", false, Error::PasteFailed,
       "error.PasteFailed (xdotool failed)"},
      {"exit 255", false, Error::PasteFailed, "error.PasteFailed (xdotool failed)"},
      {"", true, Error::Timeout, "error.Timeout (xdotool did not finish)"},
  };
  for (auto& c : cases) {
    XdotoolStub stub(c.stub, c.hangs);
    ScopedEnv path("PATH", stub.path());
    Result<> r;
    stub.expectEnds([&] { r = sendPasteKeystroke(); });
    EXPECT_EQ(r ? std::nullopt : std::optional(r.error()), c.error) << c.stub;
    if (!r) {
      EXPECT_EQ(pasteFailureText(PasteStep::keystroke, r.error()), c.text);
    }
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
    bool hangs = false;
  };
  const std::vector<Case> cases{
      {"printf '4194311\\n'", "4194311\n"},
      {"printf ' 0x42 \\r\\n'", " 0x42 \r\n"},
      {"printf ' \\r\\n \\n'", std::nullopt},
      {"true", std::nullopt},
      {"echo 'XGetWindowProperty failed' >&2; printf '12\\n'; exit 1", std::nullopt},
      {"printf '12\\n'", std::nullopt, true},  // the id printed, but xdotool never ends
  };
  for (auto& c : cases) {
    XdotoolStub stub(c.stub, c.hangs);
    ScopedEnv path("PATH", stub.path());
    StderrCapture err;
    std::optional<std::string> id;
    stub.expectEnds([&] { id = probeActiveWindow(); });
    EXPECT_EQ(id, c.id) << c.stub;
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
// The window's activation is not looked at: refused (as without a window manager) or never
// ending, the keystroke still goes out.
TEST(PasteWithXdotool, TargetGetsTheTranscriptThenTheEarlierTextReturns) {
  test::ensureXvfb();
  struct Case {
    std::string earlier;
    std::optional<std::string> window;
    bool fetches;
    bool activation_hangs;
    std::string calls;
  };
  const std::vector<Case> cases{
      {"earlier text", "4194311 \r\n", true, false,
       "windowactivate --sync 4194311\nkey --clearmodifiers ctrl+v\n"},
      {"", std::nullopt, true, false, "key --clearmodifiers ctrl+v\n"},
      {"earlier text", std::nullopt, false, false, "key --clearmodifiers ctrl+v\n"},
      {"earlier text", "77\n", true, true,
       "windowactivate --sync 77\nkey --clearmodifiers ctrl+v\n"},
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
    // The keystroke succeeds; every other call fails, or with a hanging stub never ends.
    XdotoolStub stub("if [ \"$1\" = key ]; then\n" + fetch + "  exit 0\nfi\n" +
                         (c.activation_hangs ? "" : "exit 1"),
                     c.activation_hangs);
    ScopedEnv path("PATH", stub.path());
    ASSERT_TRUE(clipboardWriteText(c.earlier));
    StderrCapture err;
    Result<> r;
    stub.expectEnds([&] { r = pasteWithXdotool("the transcript \xc3\xa9", c.window); });
    EXPECT_TRUE(r);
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

// A keystroke that fails, never ends or cannot be found may not have reached the application:
// the warning names xdotool and the transcript stays on the clipboard, the earlier text is not
// put back over it. A clipboard that cannot be written fails the paste with one line.
TEST(PasteWithXdotool, AFailedKeystrokeWarnsAndLeavesTheTranscriptOnTheClipboard) {
  test::ensureXvfb();
  // A PATH with xclip but without xdotool.
  test::TempDir onlyXclip;
  ASSERT_EQ(::symlink("/usr/bin/xclip", onlyXclip.file("xclip").c_str()), 0);
  struct Case {
    const char* name;
    std::optional<std::string> stub;  // nullopt: no xdotool on PATH
    bool hangs;
    std::string warning;
  };
  const std::vector<Case> cases{
      {"exits 1", "[ \"$1\" = key ] && echo \"Can't open display\" >&2; exit 1", false,
       "warning: paste failed: error.PasteFailed (xdotool failed), copying to clipboard\n"},
      {"never ends", "[ \"$1\" = key ] || exit 1", true,
       "warning: paste failed: error.Timeout (xdotool did not finish), copying to clipboard\n"},
      {"not found", std::nullopt, false,
       "warning: paste failed: error.FileNotFound (xdotool not found), copying to clipboard\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<XdotoolStub> stub;
    if (c.stub) stub.emplace(*c.stub, c.hangs);
    ScopedEnv path("PATH", stub ? stub->path() : onlyXclip.path());
    ASSERT_TRUE(clipboardWriteText("earlier"));
    StderrCapture err;
    Result<> r;
    auto paste = [&] { r = pasteWithXdotool("transcript", "77\n"); };
    if (stub)
      stub->expectEnds(paste);
    else
      paste();
    EXPECT_TRUE(r);
    EXPECT_EQ(err.text(), c.warning);
    if (stub) {
      EXPECT_EQ(stub->calls(), "windowactivate --sync 77\nkey --clearmodifiers ctrl+v\n");
    }
    auto now = clipboardReadText();
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, "transcript");
  }
  XdotoolStub stub("exit 0");
  ScopedEnv path("PATH", stub.path());
  ScopedEnv noDisplay("DISPLAY", std::nullopt);
  StderrCapture err;
  auto r = pasteWithXdotool("transcript", "77\n");
  EXPECT_EQ(err.text(),
            "error: nothing pasted or copied: error.ClipboardOpenFailed (no X display)\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::ClipboardOpenFailed);
  EXPECT_EQ(stub.calls(), "");
}

// The paste with its clipboard fallback, over stub clipboard and keystroke programs (the only
// programs on PATH; -1: not there, -2: never ends), by the words of each route: the snippets
// window, the listening daemon's actions, a route without a warning, and local dictation's
// paste. The text is pasted, or copied after a warning naming the tool that is missing, failed
// or did not finish, or (the clipboard failing too) reported as neither. A clipboard that cannot
// be written at all (no xclip, no display) is not tried twice, and no line promises a copy.
TEST(PasteOrCopy, FallsBackToTheClipboardAndFailsOnlyWhenThatFailsToo) {
  enum Route { snippets, daemon, silent, local };
  struct Case {
    const char* name;
    int xclip_exit, xdotool_exit;
    bool display;
    Route route;
    std::string log, keys, clipboard;
    std::optional<Error> error;
  } cases[] = {
      {"pasted", 0, 0, true, snippets, "", "key --clearmodifiers ctrl+v\n", "text", std::nullopt},
      {"keystroke failed", 0, 1, true, snippets,
       "warning: snippet paste failed: error.PasteFailed (xdotool failed), copying to clipboard\n",
       "key --clearmodifiers ctrl+v\n", "text", std::nullopt},
      {"keystroke never ends", 0, -2, true, daemon,
       "warning: paste failed: error.Timeout (xdotool did not finish), falling back to clipboard "
       "only\n",
       "key --clearmodifiers ctrl+v\n", "text", std::nullopt},
      {"no xdotool", 0, -1, true, snippets,
       "warning: snippet paste failed: error.FileNotFound (xdotool not found), copying to "
       "clipboard\n",
       "", "text", std::nullopt},
      {"keystroke failed, silent fallback", 0, 1, true, silent, "", "key --clearmodifiers ctrl+v\n",
       "text", std::nullopt},
      {"clipboard failed", 1, 0, true, snippets,
       "warning: snippet paste failed: error.ClipboardOpenFailed (xclip failed), copying to "
       "clipboard\n"
       "error: nothing pasted or copied: error.ClipboardOpenFailed (xclip failed)\n",
       "", "", Error::ClipboardOpenFailed},
      {"clipboard failed, silent fallback", 1, 0, true, silent,
       "error: nothing pasted or copied: error.ClipboardOpenFailed (xclip failed)\n", "", "",
       Error::ClipboardOpenFailed},
      {"no display", 1, 0, false, snippets,
       "error: nothing pasted or copied: error.ClipboardOpenFailed (no X display)\n", "", "",
       Error::ClipboardOpenFailed},
      {"no xclip: snippets", -1, 0, true, snippets,
       "error: nothing pasted or copied: error.ClipboardOpenFailed (xclip not found)\n", "", "",
       Error::ClipboardOpenFailed},
      {"no xclip: daemon", -1, 0, true, daemon,
       "error: nothing pasted or copied: error.ClipboardOpenFailed (xclip not found)\n", "", "",
       Error::ClipboardOpenFailed},
      {"no xclip: silent", -1, 0, true, silent,
       "error: nothing pasted or copied: error.ClipboardOpenFailed (xclip not found)\n", "", "",
       Error::ClipboardOpenFailed},
      {"no xclip: local dictation", -1, 0, true, local,
       "error: nothing pasted or copied: error.ClipboardOpenFailed (xclip not found)\n", "", "",
       Error::ClipboardOpenFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir bin;
    const std::string calls = bin.file("calls"), clip = bin.file("clipboard");
    const std::string record = "printf '%s\\n' \"$*\" >> '" + calls + "'\n";
    std::optional<test::HangingTool> hang;
    if (c.xdotool_exit == -2) hang.emplace(bin.path(), "xdotool", record);
    if (c.xdotool_exit >= 0)
      test::writeStub(bin.path(), "xdotool", record + "exit " + std::to_string(c.xdotool_exit));
    if (c.xclip_exit >= 0)
      test::writeStub(bin.path(), "xclip",
                      "[ " + std::to_string(c.xclip_exit) +
                          " = 0 ] || exit 1\nif [ \"$3\" = -i ]; then /bin/cat > '" + clip +
                          "'; else /bin/cat '" + clip + "'; fi");
    ScopedEnv path("PATH", bin.path());
    // The stubs never connect: any display name will do.
    ScopedEnv display("DISPLAY", c.display ? std::optional<std::string>(":0") : std::nullopt);
    StderrCapture err;
    Result<> r;
    auto paste = [&] {
      switch (c.route) {
        case snippets: r = pasteOrCopy("text", "snippet paste", "copying to clipboard"); break;
        case daemon: r = pasteOrCopy("text", "paste", "falling back to clipboard only"); break;
        case silent: r = pasteOrCopy("text", {}, {}); break;
        case local: r = pasteWithXdotool("text", std::nullopt); break;
      }
    };
    if (hang) {
      EXPECT_TRUE(test::endsWhileToolHangs(*hang, paste)) << "a hanging xdotool held the paste";
      EXPECT_TRUE(test::waitFor([&] { return !hang->anyWaiting(); }, test::kStartSeconds));
    } else {
      paste();
    }
    EXPECT_EQ(err.text(), c.log);
    EXPECT_EQ(r ? std::nullopt : std::optional(r.error()), c.error);
    EXPECT_EQ(test::fileExists(calls) ? test::readFile(calls) : "", c.keys);
    EXPECT_EQ(test::fileExists(clip) ? test::readFile(clip) : "", c.clipboard);
  }
}

}  // namespace
}  // namespace orrindal
