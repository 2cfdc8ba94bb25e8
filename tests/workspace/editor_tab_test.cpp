// The Editor tab's input and drawing steps in a window: scripted keyboard and mouse on the
// drawing layer's virtual window (keys, clicks, wheel, what is drawn), the real clipboard on Xvfb,
// and one flow on a real window under Xvfb that types through the X server and saves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/clipboard.h"
#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "platform/process.h"
#include "tests/support/test_support.h"
#include "tests/workspace/clipboard_wait.h"
#include "workspace/editor.h"
#include "workspace/markdown.h"

namespace orrindal {
namespace {

using gfx::InputScript;
using test::TempDir;

// The panel of a 1440 x 980 window; the text area then starts at (276, 174).
constexpr Rectangle kPanel{20, 90, 1400, 850};
constexpr float kTextX = 276, kTextY = 174;

Vector2 textCell(int line, int column) {
  return {kTextX + 14 + 10.0f * column + 5, kTextY + 14 + 26.0f * line + 5};
}

bool sameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

InputScript& ctrl(InputScript& s, int key) {
  return s.keyDown(KEY_LEFT_CONTROL).tap(key).keyUp(KEY_LEFT_CONTROL);
}

class EditorTab : public ::testing::Test {
 protected:
  void SetUp() override { resetEditorState(*state); }
  void TearDown() override { gfx::useRealPlatform(); }

  // Runs `frames` frames of the tab (input step, then drawing) on a scripted window.
  void run(InputScript script, int frames, Rectangle panel = kPanel) {
    gfx::useScriptedPlatform(std::move(script));
    InitWindow(1440, 980, "editor");
    ASSERT_TRUE(IsWindowReady());
    for (int f = 0; f < frames; ++f) frame(panel);
    CloseWindow();
  }
  void frame(Rectangle panel = kPanel) {
    editorInputStep(*state, sink);
    BeginDrawing();
    drawEditorTab(*state, panel, sink);
    EndDrawing();
  }
  EditorDoc& doc() { return state->docs[state->current]; }
  void setText(std::string_view text, std::uint64_t cursor) {
    doc().text.assign(text);
    doc().cursor = cursor;
  }

  TempDir home;
  test::ScopedEnv profile{"USERPROFILE", std::nullopt};
  test::ScopedEnv homeVar{"HOME", home.path()};
  std::unique_ptr<EditorState> state = std::make_unique<EditorState>();
  std::vector<std::pair<std::string, Color>> statuses;
  SetStatus sink = [this](std::string_view t, Color c) { statuses.emplace_back(std::string(t), c); };
};

TEST_F(EditorTab, ClickTypeAndSave) {
  InputScript s;
  s.at(1).mouseMove(textCell(0, 0).x, textCell(0, 0).y).click(MOUSE_BUTTON_LEFT);
  // Within one frame Enter goes in before the typed characters.
  s.at(2).type("# Title");
  s.at(3).tap(KEY_ENTER).type("bodx");
  s.at(4).tap(KEY_BACKSPACE).type("y");
  s.at(5);
  ctrl(s, KEY_S);
  run(s, 7);
  EXPECT_EQ(doc().textView(), "# Title\nbody");
  EXPECT_EQ(test::readFile(home.file(".orrindal/untitled.md")), "# Title\nbody");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().first, "Saved");
  EXPECT_TRUE(sameColor(statuses.back().second, kStatusSuccess));
  EXPECT_FALSE(doc().dirty);

  // A deletion and an insertion in one frame still mark the document.
  InputScript t;
  t.at(1).tap(KEY_BACKSPACE).type("Y");
  run(t, 3);
  EXPECT_EQ(doc().textView(), "# Title\nbodY");
  EXPECT_TRUE(doc().dirty);
}

TEST_F(EditorTab, KeysOfTheTextArea) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t cursor;
    std::function<void(InputScript&)> keys;
    std::string expectText;
    std::uint64_t expectCursor;
  };
  std::vector<Case> cases{
      {"arrows and home/end", "abc\ndefgh", 6,
       [](InputScript& s) { s.tap(KEY_LEFT).tap(KEY_HOME).tap(KEY_RIGHT).tap(KEY_UP); }, "abc\ndefgh", 0},
      {"left then up", "abc\ndefgh", 6, [](InputScript& s) { s.tap(KEY_LEFT).tap(KEY_UP); }, "abc\ndefgh", 1},
      {"down into a shorter line", "abcdefghij\nabc", 7, [](InputScript& s) { s.tap(KEY_DOWN); },
       "abcdefghij\nabc", 14},
      {"end then delete", "ab\ncd", 0, [](InputScript& s) { s.tap(KEY_END).tap(KEY_DELETE); }, "abcd", 2},
      {"keypad enter and non-ASCII dropped", "", 0,
       [](InputScript& s) { s.tap(KEY_KP_ENTER).type("a\xc3\xa9" "b"); }, "\nab", 3},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetEditorState(*state);
    setText(c.text, c.cursor);
    doc().editing = true;
    InputScript s;
    s.at(1);
    c.keys(s);
    run(s, 3);
    EXPECT_EQ(doc().textView(), c.expectText);
    EXPECT_EQ(doc().cursor, c.expectCursor);
  }
}

TEST_F(EditorTab, NewPreviewAndBrowserKeys) {
  home.write("notes/a.md", "A file");
  home.write("notes/sub/b.md", "B file");
  pointBrowserAt(state->browser, home.file("notes"));
  InputScript s;
  s.at(1);
  ctrl(s, KEY_N);
  s.at(2);
  ctrl(s, KEY_P);
  s.at(3);
  ctrl(s, KEY_TAB);
  s.at(4).tap(KEY_DOWN);   // "sub" first, then "a.md"
  s.at(5).tap(KEY_ENTER);  // opens a.md, the browser lets go
  run(s, 7);
  EXPECT_EQ(state->count, 3u);
  EXPECT_TRUE(state->preview);
  EXPECT_FALSE(state->browser_focused);
  EXPECT_EQ(doc().textView(), "A file");
  EXPECT_FALSE(doc().editing);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].first, "New file");
  EXPECT_TRUE(sameColor(statuses[0].second, kStatusInfo));

  state->browser.selection = 0;
  InputScript t;
  t.at(1);
  ctrl(t, KEY_TAB);
  t.at(2).tap(KEY_ENTER);      // into "sub"
  t.at(3).tap(KEY_BACKSPACE);  // back to "notes"
  t.at(4).tap(KEY_ESCAPE);     // the text gets the keyboard
  run(t, 6);
  EXPECT_EQ(state->browser.folderView(), home.file("notes"));
  EXPECT_FALSE(state->browser_focused);
  EXPECT_TRUE(doc().editing);

  // Sixteen open: Ctrl+N adds nothing, shows nothing, and no "+" is drawn.
  while (addEditorDocument(*state)) {
  }
  statuses.clear();
  InputScript u;
  u.at(1);
  ctrl(u, KEY_N);
  gfx::startDrawTrace();
  run(u, 3);
  auto ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  EXPECT_EQ(state->count, kEditorMaxDocs);
  EXPECT_TRUE(statuses.empty());
  for (const auto& op : ops) EXPECT_NE(op.text, "+");
}

TEST_F(EditorTab, MouseOnTabsToolbarAndText) {
  std::string path = home.write("one.md", "one");
  openEditorDocument(*state, path);  // slot 1, current
  state->current = 0;
  setText("abc\ndefgh", 1);
  // Tab 0 ("untitled", 80 wide) spans x 276..356; tab 1 starts at 360. Its close mark square
  // begins 20 px inside the tab's right edge.
  InputScript s;
  s.at(1).mouseMove(textCell(1, 40).x, textCell(1, 40).y).click(MOUSE_BUTTON_LEFT);  // right of line end
  s.at(2).mouseMove(276 + 40 * 3 + 10, 90 + 44 + 10).click(MOUSE_BUTTON_LEFT);      // toolbar "B"
  s.at(3).mouseMove(textCell(9, 0).x, textCell(9, 0).y).click(MOUSE_BUTTON_LEFT);   // below the end
  s.at(4).mouseMove(800, 50).click(MOUSE_BUTTON_LEFT);                              // outside
  run(s, 6);
  EXPECT_EQ(doc().textView(), "abc\ndefgh**text**");
  EXPECT_EQ(doc().cursor, doc().text.size());
  EXPECT_TRUE(doc().dirty);
  EXPECT_FALSE(doc().editing);

  // Closing tab 1 through its mark writes its change back first.
  state->docs[1].dirty = true;
  state->docs[1].text.data()[0] = 'O';
  state->docs[1].text.data()[1] = 'N';
  state->docs[1].text.data()[2] = 'E';
  float tab1Right = 360 + 80;
  InputScript t;
  t.at(1).mouseMove(tab1Right - 12, 90 + 8 + 6).click(MOUSE_BUTTON_LEFT);
  run(t, 3);
  EXPECT_EQ(state->count, 1u);
  EXPECT_EQ(test::readFile(path), "ONE");
}

TEST_F(EditorTab, WheelScrollKeepsTheCursorLineInView) {
  // A panel whose text area holds exactly 20 lines.
  Rectangle panel{20, 90, 1400, 96 + 28 + 26 * 20};
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + (i < 100 ? "\n" : "");
  struct Case {
    int cursorLine;
    float wheel;
    std::uint64_t first;
  } cases[] = {
      {90, -1, 80},  // down until line 100 is the last visible one
      {50, -1, 50},  // down until the cursor's line is the first visible one
      {50, +1, 31},  // up: the cursor's line stays the last visible one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cursorLine) + " " + std::to_string(c.wheel));
    setText(text, lineStartOf(text, static_cast<std::uint64_t>(c.cursorLine)));
    doc().first_line = 0;
    InputScript s;
    s.at(1).mouseMove(textCell(3, 3).x, textCell(3, 3).y);
    for (int f = 2; f < 50; ++f) s.at(f).wheel(c.wheel);
    run(s, 52, panel);
    EXPECT_EQ(doc().first_line, c.first);
  }
}

TEST_F(EditorTab, ViewsDrawPlaceholderCaretCodeAndPreview) {
  doc().editing = true;
  gfx::startDrawTrace();
  run(InputScript(), 1);
  auto ops = gfx::takeDrawTrace();
  bool placeholder = false, caret = false;
  for (const auto& op : ops) {
    if (op.kind == gfx::DrawKind::Text &&
        op.text.starts_with("Start typing, or send a recent transcript")) {
      placeholder = op.rec.x == kTextX + 14 && op.rec.y == kTextY + 14 && op.fontSize == 16;
    }
    if (op.kind == gfx::DrawKind::Rectangle && op.rec.width == 2 && op.rec.height == 20) {
      caret = op.rec.x == kTextX + 14 && op.rec.y == kTextY + 16;
    }
  }
  EXPECT_TRUE(placeholder);
  EXPECT_TRUE(caret);

  // A fence opened above the first visible line colours the visible lines as code; the preview
  // shows a done task and a rule.
  Rectangle panel{20, 90, 1400, 96 + 28 + 26 * 3};
  setText("```\na\nb\nc\nd\ne", 0);
  doc().first_line = 2;
  doc().cursor = 6;  // on line 2
  doc().editing = false;
  run(InputScript(), 1, panel);
  gfx::startDrawTrace();
  run(InputScript(), 1, panel);
  ops = gfx::takeDrawTrace();
  int codeLines = 0;
  for (const auto& op : ops) {
    if (op.kind == gfx::DrawKind::Text && (op.text == "b" || op.text == "c" || op.text == "d") &&
        sameColor(op.color, {99, 214, 139, 255}))
      ++codeLines;
  }
  EXPECT_EQ(codeLines, 3);

  setText("- [x] word\n---", 0);
  state->preview = true;
  gfx::startDrawTrace();
  run(InputScript(), 1);
  ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  float half = (1400 - 264) / 2.0f;
  float px = kTextX + half + 4;
  bool box = false, word = false, rule = false;
  for (const auto& op : ops) {
    if (op.kind == gfx::DrawKind::Text && op.text == "[x]" && op.rec.x == px + 14)
      box = sameColor(op.color, {99, 214, 139, 255});
    if (op.kind == gfx::DrawKind::Text && op.text == "word" && op.rec.x == px + 44) word = true;
    if (op.kind == gfx::DrawKind::Rectangle && op.rec.height == 1 && op.rec.x == px + 14 &&
        op.rec.width == half - 4 - 28)
      rule = true;
  }
  EXPECT_TRUE(box);
  EXPECT_TRUE(word);
  EXPECT_TRUE(rule);
}

TEST_F(EditorTab, ClipboardKeysOnTheRealClipboard) {
  test::ensureXvfb();
  ASSERT_TRUE(clipboardWriteText("a\tb\r\nc"));
  ASSERT_EQ(test::clipboardOnceItHolds("a\tb\r\nc"), "a\tb\r\nc");
  setText("[]", 1);
  doc().editing = true;
  InputScript s;
  s.at(1);
  ctrl(s, KEY_V);
  run(s, 3);
  EXPECT_EQ(doc().textView(), "[a b\nc]");
  EXPECT_TRUE(doc().dirty);

  statuses.clear();
  InputScript c;
  c.at(1);
  ctrl(c, KEY_C);
  run(c, 3);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].first, "Copied to clipboard");
  EXPECT_EQ(test::clipboardOnceItHolds("[a b\nc]"), "[a b\nc]");

  // Without a display both fail, and the rest of the frame's keys are skipped.
  test::ScopedEnv noDisplay("DISPLAY", std::nullopt);
  statuses.clear();
  InputScript f;
  f.at(1);
  f.keyDown(KEY_LEFT_CONTROL).tap(KEY_V).keyUp(KEY_LEFT_CONTROL).type("zz");
  f.at(2);
  ctrl(f, KEY_C);
  run(f, 4);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].first, "Paste failed: error.ClipboardOpenFailed");
  EXPECT_EQ(statuses[1].first, "Copy failed: error.ClipboardOpenFailed");
  EXPECT_TRUE(sameColor(statuses[0].second, kStatusFailure));
  EXPECT_EQ(doc().textView(), "[a b\nc]");
}

// A real window on Xvfb: keys typed through the X server reach the text, Ctrl+S saves it.
TEST_F(EditorTab, TypingAndSavingInARealWindow) {
  test::ensureXvfb();
  gfx::useRealPlatform();
  InitWindow(1440, 980, "Orrindal editor test");
  ASSERT_TRUE(IsWindowReady());
  SetTargetFPS(60);
  doc().editing = true;
  const std::string saved = home.file(".orrindal/untitled.md");

  // What the window thread has seen, for the typist to wait on.
  std::atomic<bool> stop{false}, focused{false};
  std::atomic<std::uint64_t> typed{0};
  std::thread typist([&] {
    auto win = test::waitForWindow("Orrindal editor test");
    if (!win) return;
    RunOptions opts;
    opts.timeout_seconds = 30;
    while (!stop.load() && !focused.load()) {
      (void)runQuiet({"xdotool", "windowfocus", "--sync", *win}, opts);
    }
    (void)runQuiet({"xdotool", "type", "--window", *win, "--delay", "30", "hello"}, opts);
    while (!stop.load() && typed.load() < 5) std::this_thread::yield();
    // Saving is repeated until the file is there, so a save key lost on a busy machine costs a
    // retry and not the test.
    while (!stop.load() && !test::fileExists(saved)) {
      (void)runQuiet({"xdotool", "key", "--window", *win, "ctrl+s"}, opts);
    }
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!test::fileExists(saved) && std::chrono::steady_clock::now() < deadline) {
    frame();
    focused = gfx::windowState().focused;
    typed = doc().text.size();
  }
  stop = true;
  typist.join();
  CloseWindow();
  ASSERT_TRUE(test::fileExists(saved));
  EXPECT_EQ(test::readFile(saved), "hello");
  EXPECT_EQ(doc().textView(), "hello");
}

}  // namespace
}  // namespace orrindal
