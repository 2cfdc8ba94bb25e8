// The snippets window: the query, results and selection rules, the row texts, the window driven
// by scripted input (with stub clipboard and keystroke programs recording what they got), and
// the real binary under Xvfb with the real clipboard and a stub keystroke program.
#include "listen/snippets_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/clipboard.h"
#include "gfx/gfx_test_support.h"
#include "platform/process.h"
#include "tests/support/draw_trace.h"
#include "tests/support/hanging_tool.h"
#include "tests/support/test_support.h"
#include "tests/support/window_program.h"

namespace orrindal {
namespace {

using test::has;
using test::textsOfFrame;

using gfx::DrawKind;
using gfx::InputScript;
using test::contains;

std::vector<Snippet> entriesOf(std::vector<std::string> texts) {
  std::vector<Snippet> out;
  for (auto& t : texts) out.push_back({.ts = 0, .text = std::move(t)});
  return out;
}

// Case and accents fold on both sides, by the library search's rule.
TEST(SnippetsView, QueryMatchesAsACaseAndAccentFoldedSubsequence) {
  struct Case {
    std::string text, query;
    bool match;
  } cases[] = {
      {"hello", "hlo", true},
      {"HELLO", "hlo", true},
      {"hello", "olh", false},
      {"a", "A", true},
      {"", "", true},
      {"", "a", false},
      {"caf\xc3\xa9", "cf", true},
      {"x1-y", "1y", true},
      {"ab", "abc", false},
      {"Łódź Kaliska → Kraków Główny", "lodz", true},
      {"Łódź Kaliska → Kraków Główny", "→ GLOWNY", true},
      {"lodz", "ŁÓDŹ", true},
      {"Straße", "STRASSE", true},
      {"Crème brûlée", "CREME BRULEE", true},
      {"Łódź", "ldzo", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(subsequenceMatch(c.text, c.query), c.match) << c.text << " / " << c.query;

  SnippetsView view(entriesOf({"hello", "", "HELLO", "world"}));
  EXPECT_EQ(view.results, (std::vector<std::size_t>{0, 1, 2, 3}));  // the empty text too
  for (char c : std::string("hlo")) EXPECT_TRUE(view.typeChar(c));
  view.recompute();
  EXPECT_EQ(view.results, (std::vector<std::size_t>{0, 2}));
}

TEST(SnippetsView, TypingLimitsAndBackspace) {
  SnippetsView view(entriesOf({"a"}));
  EXPECT_FALSE(view.typeChar(31));
  EXPECT_FALSE(view.typeChar(127));
  EXPECT_TRUE(view.typeChar(0xe9));  // as UTF-8
  EXPECT_EQ(view.query, "\xc3\xa9");
  EXPECT_TRUE(view.backspace());  // the whole character
  EXPECT_EQ(view.query, "");
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(view.typeChar('x'));
  EXPECT_FALSE(view.typeChar(0xe9));  // two bytes do not fit the 256th
  EXPECT_TRUE(view.typeChar('y'));
  EXPECT_FALSE(view.typeChar('y'));
  EXPECT_EQ(view.query.size(), 256u);
  view.clearQuery();
  EXPECT_FALSE(view.backspace());
}

TEST(SnippetsView, SelectionAndScrollOverTwentyResults) {
  std::vector<std::string> texts;
  for (int i = 0; i < 20; ++i) texts.push_back("t" + std::to_string(i));
  struct Case {
    const char* keys;  // d down, u up, D page down, U page up
    std::size_t selected, scroll;
  } cases[] = {
      {"dddddddd", 8, 1},                    // the ninth row scrolls by one
      {"D", 8, 1},        {"DDDD", 19, 12},  // stops at the last result
      {"dddU", 0, 0},     {"DDu", 15, 9},   {"ddddddddduuuuuuuuu", 0, 0}, {"u", 0, 0},
  };
  for (const auto& c : cases) {
    SnippetsView view(entriesOf(texts));
    for (const char* k = c.keys; *k; ++k) {
      if (*k == 'd') view.down();
      if (*k == 'u') view.up();
      if (*k == 'D') view.pageDown();
      if (*k == 'U') view.pageUp();
    }
    EXPECT_EQ(view.rows.selected, c.selected) << c.keys;
    EXPECT_EQ(view.rows.first, c.scroll) << c.keys;
  }
}

TEST(SnippetsView, AgeAndRowTexts) {
  const std::int64_t now = 1'800'000'000'000;
  struct Case {
    std::int64_t ts;
    std::string text;
  } ages[] = {
      {0, ""},
      {-3, ""},
      {now + 5, "now"},
      {now, "0s ago"},
      {now - 59'999, "59s ago"},
      {now - 90'000, "1m ago"},
      {now - 3'600'000, "1h ago"},
      {now - 25 * 3'600'000LL, "1d ago"},
  };
  for (const auto& a : ages) EXPECT_EQ(snippetAgeText(now, a.ts), a.text) << a.ts;

  EXPECT_EQ(snippetDisplayText("a\tb\nc\rd\x01"
                               "e"),
            "a\xC2\xB7"
            "b\xC2\xB7"
            "c\xC2\xB7"
            "de");
  std::string shown = snippetDisplayText(std::string(600, 'z'));
  EXPECT_EQ(shown.size(), 508u);  // stops once more than 507 bytes came out
}

// A home folder with a snippets log, and stub clipboard and keystroke programs on PATH that
// record what they receive.
struct StubDesk {
  test::TempDir dir;
  test::TempDir bin;
  test::ScopedEnv home{"HOME", dir.path()};
  test::ScopedEnv profile{"USERPROFILE", std::nullopt};
  test::ScopedEnv path{"PATH", bin.path() + ":" + std::string(std::getenv("PATH"))};
  test::ScopedEnv display{"DISPLAY", ":0"};  // the stubs never connect: any name will do
  explicit StubDesk(int keystroke_exit = 0, int clipboard_exit = 0) {
    test::writeStub(bin.path(), "xclip",
                    "[ " + std::to_string(clipboard_exit) +
                        " = 0 ] || exit 1\nif [ \"$3\" = -i ]; then cat > '" +
                        bin.file("clipboard") + "'; else cat '" + bin.file("clipboard") + "'; fi");
    test::writeStub(
        bin.path(), "xdotool",
        "echo \"$@\" >> '" + bin.file("keys") + "'; exit " + std::to_string(keystroke_exit));
  }
  std::string log() const { return dir.file(".orrindal/snippets.jsonl"); }
  std::string clipboard() const {
    return test::fileExists(bin.file("clipboard")) ? test::readFile(bin.file("clipboard"))
                                                   : "<none>";
  }
  std::string keys() const {
    return test::fileExists(bin.file("keys")) ? test::readFile(bin.file("keys")) : "";
  }
};

const std::string kLog = snippetLine(1000, SnippetKind::transcribe, "alpha one") +
                         snippetLine(2000, SnippetKind::command, "beta two") +
                         snippetLine(0, SnippetKind::clipboard, "gamma\tthree");

TEST(SnippetsWindow, TypingNarrowsAndEnterPastesTheChosenEntry) {
  StubDesk desk;
  desk.dir.write(".orrindal/snippets.jsonl", kLog);
  gfx::useScriptedPlatform(InputScript().at(2).type("bt").at(3).tap(KEY_ENTER));
  gfx::startDrawTrace();
  test::StderrCapture err;
  auto r = runSnippetsOverlay();
  std::string log = err.text();
  auto ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  EXPECT_TRUE(r) << log;

  // Frame 1 is the first of the loop: every entry, newest first, the kind and the flattened text.
  auto first = textsOfFrame(ops, 1);
  EXPECT_TRUE(has(first, "3/3"));
  EXPECT_TRUE(has(first, "_"));
  EXPECT_TRUE(has(first, "gamma\xC2\xB7three"));
  EXPECT_TRUE(has(first, "command"));
  EXPECT_TRUE(has(first, "Snippets"));
  auto typed = textsOfFrame(ops, 2);
  EXPECT_TRUE(has(typed, "bt_"));
  EXPECT_TRUE(has(typed, "1/3"));
  EXPECT_FALSE(has(typed, "alpha one"));

  EXPECT_EQ(desk.clipboard(), "beta two");
  EXPECT_EQ(desk.keys(), "key --clearmodifiers ctrl+v\n");
  EXPECT_TRUE(contains(log, "info: snippet pasted (8 bytes)\n")) << log;
  std::string after = test::readFile(desk.log());
  ASSERT_GT(after.size(), kLog.size());
  EXPECT_EQ(after.substr(0, kLog.size()), kLog);
  auto added =
      parseSnippetLine(std::string_view(after).substr(kLog.size(), after.size() - kLog.size() - 1));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->kind, SnippetKind::paste);
  EXPECT_EQ(added->text, "beta two");
}

TEST(SnippetsWindow, ALongEntryIsCutAtACharacterWithAnEllipsisInsideItsRow) {
  StubDesk desk;
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += "\xc3\xa9";  // two bytes each
  desk.dir.write(".orrindal/snippets.jsonl", snippetLine(1000, SnippetKind::transcribe, longText));
  gfx::useScriptedPlatform(InputScript().at(2).tap(KEY_ESCAPE));
  gfx::startDrawTrace();
  EXPECT_TRUE(runSnippetsOverlay());
  auto ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  const gfx::DrawOp* kept = nullptr;
  const gfx::DrawOp* mark = nullptr;
  for (const auto& op : ops) {
    if (op.frame != 1 || op.kind != DrawKind::Text) continue;
    if (op.text.starts_with("\xc3\xa9")) kept = &op;
    if (op.text == "..." && kept) mark = &op;
  }
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(kept->text.size() % 2, 0u) << "cut inside a character";
  EXPECT_LE(mark->rec.x + mark->rec.width, 30 + 820);
}

// Enter on the newest entry with the keystroke or the clipboard failing: a failed keystroke
// leaves the text on the clipboard, and the mode ends well saying so; a clipboard that fails too
// pastes nothing, logs no paste and fails the mode.
TEST(SnippetsWindow, AFailedPasteFallsBackToTheClipboardOrFailsWhenThatFailsToo) {
  struct Case {
    const char* name;
    int keystroke_exit, clipboard_exit;
    std::string log, clipboard;
    std::optional<Error> error;
  } cases[] = {
      {"keystroke failed", 1, 0,
       "warning: snippet paste failed: error.PasteFailed (xdotool failed), copying to clipboard\n"
       "info: snippet is on the clipboard, not pasted (11 bytes)\n",
       "gamma\tthree", std::nullopt},
      {"clipboard failed", 0, 1,
       "warning: snippet paste failed: error.ClipboardOpenFailed (xclip failed), copying to "
       "clipboard\n"
       "error: nothing pasted or copied: error.ClipboardOpenFailed (xclip failed)\n",
       "<none>", Error::ClipboardOpenFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubDesk desk(c.keystroke_exit, c.clipboard_exit);
    desk.dir.write(".orrindal/snippets.jsonl", kLog);
    gfx::useScriptedPlatform(InputScript().at(2).tap(KEY_ENTER));
    test::StderrCapture err;
    auto r = runSnippetsOverlay();
    std::string log = err.text();
    EXPECT_TRUE(log.ends_with(c.log)) << log;
    EXPECT_EQ(r ? std::nullopt : std::optional(r.error()), c.error);
    EXPECT_EQ(desk.clipboard(), c.clipboard);
    EXPECT_EQ(test::readFile(desk.log()), kLog);  // no paste entry, nor the newest one twice
  }
}

TEST(SnippetsWindow, EscapeAndAnEmptyLogPasteNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> log;
    std::string empty_text, counter;
  } cases[] = {
      {"no log", std::nullopt, "No snippets yet. Dictate, type or copy something to get started.",
       "0/0"},
      {"no match", kLog, "No matches.", "0/3"},
  };
  for (const auto& c : cases) {
    StubDesk desk;
    if (c.log) desk.dir.write(".orrindal/snippets.jsonl", *c.log);
    gfx::useScriptedPlatform(
        InputScript().at(2).type("qqq").at(3).tap(KEY_ENTER).at(5).tap(KEY_ESCAPE));
    gfx::startDrawTrace();
    test::StderrCapture err;
    auto r = runSnippetsOverlay();
    std::string log = err.text();
    auto ops = gfx::takeDrawTrace();
    gfx::stopDrawTrace();
    EXPECT_TRUE(r) << c.name << log;
    auto shown = textsOfFrame(ops, 4);
    EXPECT_TRUE(has(shown, c.empty_text)) << c.name;
    EXPECT_TRUE(has(shown, c.counter)) << c.name;
    EXPECT_FALSE(contains(log, "pasted")) << c.name << log;
    EXPECT_EQ(desk.clipboard(), "<none>") << c.name;
    EXPECT_EQ(desk.keys(), "") << c.name;
    EXPECT_EQ(test::fileExists(desk.log()), c.log.has_value()) << c.name;
  }
}

TEST(SnippetsWindow, AnUnreadableLogOpensNoWindow) {
  test::TempDir dir, loop;
  test::ScopedEnv profile("USERPROFILE", std::nullopt);
  std::filesystem::create_directories(dir.file(".orrindal/snippets.jsonl"));
  std::filesystem::create_directories(loop.file(".orrindal"));
  std::filesystem::create_symlink("snippets.jsonl", loop.file(".orrindal/snippets.jsonl"));
  struct Case {
    std::optional<std::string> home;
    Error error;
  } cases[] = {
      {std::nullopt, Error::NoHomeDir},
      {dir.path(), Error::IsDir},
      {loop.path(), Error::Unexpected},  // a link that loops to itself
  };
  for (const auto& c : cases) {
    test::ScopedEnv home("HOME", c.home);
    gfx::useScriptedPlatform(InputScript().at(1).requestClose());
    test::StderrCapture err;
    auto r = runSnippetsOverlay();
    std::string log = err.text();
    EXPECT_EQ(log, "error: snippets load failed: " + errorText(c.error) + "\n");
    EXPECT_EQ(r ? std::nullopt : std::optional(r.error()), c.error) << log;
  }
  // The mode fails with them.
  test::BinaryRun run = test::runBinary({"--snippets"}, {{"HOME", loop.path()}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "error: snippets load failed: error.Unexpected\n"
            "error: Unexpected\n");
}

// The real program: the window under Xvfb, the real clipboard (or a failing stand-in), a stub
// keystroke program (or none on PATH). Down and Enter paste the second entry; a keystroke that
// fails, is missing or never ends (the program ends it) leaves it on the clipboard and the lines
// say so, naming the tool; with no clipboard nothing is pasted and the mode fails.
TEST(SnippetsWindowProgram, SelectsAndPastesUnderXOrSaysWhereTheTextWent) {
  test::ensureXvfb();
  struct Case {
    const char* name;
    std::optional<std::string> xdotool;  // the stub's body; nullopt: no xdotool on PATH
    bool clipboard_fails;
    int exit_code;
    std::string lines;
    bool hangs = false;  // the stub waits for ever once its body has run
  } cases[] = {
      {"pasted", "", false, 0, "info: snippet pasted (8 bytes)\n"},
      {"keystroke failed", "exit 1", false, 0,
       "warning: snippet paste failed: error.PasteFailed (xdotool failed), copying to clipboard\n"
       "info: snippet is on the clipboard, not pasted (8 bytes)\n"},
      {"keystroke never ends", "", false, 0,
       "warning: snippet paste failed: error.Timeout (xdotool did not finish), copying to "
       "clipboard\n"
       "info: snippet is on the clipboard, not pasted (8 bytes)\n",
       true},
      {"no xdotool", std::nullopt, false, 0,
       "warning: snippet paste failed: error.FileNotFound (xdotool not found), copying to "
       "clipboard\n"
       "info: snippet is on the clipboard, not pasted (8 bytes)\n"},
      {"no clipboard", "", true, 1,
       "error: nothing pasted or copied: error.ClipboardOpenFailed (xclip failed)\n"
       "error: ClipboardOpenFailed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home, bin;
    home.write(".orrindal/snippets.jsonl", kLog);
    ASSERT_TRUE(clipboardWriteText("earlier"));  // so that each case shows its own copy
    std::string path = bin.path();
    std::optional<test::HangingTool> hang;
    if (c.hangs) {
      hang.emplace(bin.path(), "xdotool", "echo \"$@\" >> '" + bin.file("keys") + "'\n");
      path += ":" + std::string(std::getenv("PATH"));
    } else if (c.xdotool) {
      test::writeStub(bin.path(), "xdotool",
                      "echo \"$@\" >> '" + bin.file("keys") + "'\n" + *c.xdotool);
      path += ":" + std::string(std::getenv("PATH"));
    } else {
      // Only the clipboard tool: the system's folders hold xdotool.
      std::filesystem::create_symlink("/usr/bin/xclip", bin.file("xclip"));
    }
    if (c.clipboard_fails) test::writeStub(bin.path(), "xclip", "exit 1");
    test::ProgramRun run({"--snippets"}, {{"HOME", home.path()}, {"PATH", path}});
    auto window = test::waitForWindow("Orrindal Snippets");
    EXPECT_TRUE(window) << "no snippets window";
    if (window && test::waitViewable(*window)) {
      EXPECT_TRUE(test::pressKey(*window, "Down"));
      test::repeatUntil([&] { test::pressKey(*window, "Return"); }, [&] { return run.done(); });
    }
    const test::BinaryRun& r = run.wait();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.lines)) << r.err;
    if (hang) {
      EXPECT_TRUE(test::waitFor([&] { return !hang->anyWaiting(); }, test::kStartSeconds))
          << "the program left xdotool running";
    }
    const bool chosen = c.exit_code == 0;
    EXPECT_EQ(contains(test::readFile(home.file(".orrindal/snippets.jsonl")),
                       "\"src\":\"paste\",\"text\":\"beta two\"}\n"),
              chosen);
    if (!chosen) continue;
    if (c.xdotool) {
      EXPECT_TRUE(contains(test::readFile(bin.file("keys")), "key --clearmodifiers ctrl+v\n"));
    }
    auto clip = runCollect({"xclip", "-selection", "clipboard", "-o"}, test::toolRun());
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->out, "beta two");
  }
}

}  // namespace
}  // namespace orrindal
