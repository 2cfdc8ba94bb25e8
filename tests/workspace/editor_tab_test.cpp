// The Editor tab's input and drawing steps in a window: scripted keyboard and mouse on the
// drawing layer's virtual window (keys, clicks, wheel, what is drawn), the real clipboard on Xvfb,
// and one flow on a real window under Xvfb that types through the X server and saves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/clipboard.h"
#include "gfx/gfx_ext.h"
#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "gfx/utf8.h"
#include "platform/process.h"
#include "tests/support/draw_trace.h"
#include "tests/support/test_support.h"
#include "tests/workspace/clipboard_wait.h"
#include "tests/workspace/keymap_addition.h"
#include "ui/text.h"
#include "workspace/editor.h"
#include "workspace/editor_layout.h"
#include "workspace/markdown.h"
#include "workspace/markdown_view.h"
#include "workspace/widgets.h"

namespace orrindal {
namespace {

using gfx::InputScript;
using test::TempDir;

// The panel of a 1440 x 980 window; the text area then starts at (276, 174), the file browser
// shows 32 rows.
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
  SetStatus sink = [this](std::string_view t, Color c) {
    statuses.emplace_back(std::string(t), c);
  };
};

TEST_F(EditorTab, ClickTypeAndSave) {
  InputScript s;
  s.at(1).mouseMove(textCell(0, 0).x, textCell(0, 0).y).click(MOUSE_BUTTON_LEFT);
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
  // All keys of a case come in one frame: each acts on what the ones before it did.
  std::vector<Case> cases{
      {"arrows and home/end in their order", "abc\ndefgh", 6,
       [](InputScript& s) { s.tap(KEY_LEFT).tap(KEY_HOME).tap(KEY_RIGHT).tap(KEY_UP); },
       "abc\ndefgh", 1},
      {"down into a shorter line", "abcdefghij\nabc", 7, [](InputScript& s) { s.tap(KEY_DOWN); },
       "abcdefghij\nabc", 14},
      {"end then delete", "ab\ncd", 0, [](InputScript& s) { s.tap(KEY_END).tap(KEY_DELETE); },
       "abcd", 2},
      {"characters and keys interleaved", "", 0,
       [](InputScript& s) { s.type("o").tap(KEY_ENTER).type("w").tap(KEY_KP_ENTER).type("ab"); },
       "o\nw\nab", 6},
      {"a key pressed twice counts twice", "abcd", 4,
       [](InputScript& s) { s.tap(KEY_BACKSPACE).tap(KEY_BACKSPACE).repeat(KEY_BACKSPACE); }, "a",
       1},
      {"beyond ASCII typed as UTF-8", "", 0,
       [](InputScript& s) {
         s.type(
             "Gr\xc3\xbc\xc3\x9f"
             "e \xe2\x80\x93 \xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\xa6");
       },
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x80\x93 \xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\xa6",
       23},
      {"whole characters: backspace, left, delete", "a\xc3\xbc\xe2\x80\xa6z", 7,
       [](InputScript& s) { s.tap(KEY_BACKSPACE).tap(KEY_LEFT).tap(KEY_LEFT).tap(KEY_DELETE); },
       "a\xe2\x80\xa6", 1},
      {"up keeps to a character's start", "ab\xc3\xbc\xc3\xbc\nabcd", 10,
       [](InputScript& s) { s.tap(KEY_UP); }, "ab\xc3\xbc\xc3\xbc\nabcd", 2},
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
  for (int more = 0; addEditorDocument(*state); ++more)
    ASSERT_LT(more, 16) << "Ctrl+N still opens documents past sixteen";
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

  // A folder longer than the column: 60 entries, 32 rows shown. Without the keyboard the wheel
  // moves the view away from the (unshown) selection; with it, Down presses past the last shown
  // row bring the selection into view at the bottom; the folder listed again with 10 entries
  // scrolls back to show them all.
  resetEditorState(*state);
  for (int i = 0; i < 60; ++i) home.write("many/f" + std::to_string(100 + i) + ".md", "");
  pointBrowserAt(state->browser, home.file("many"));
  const EditorLayout l = editorLayout(kPanel, false);
  ASSERT_EQ(l.browserRows, 32u);
  const Rectangle row = l.browserRow(4);
  InputScript w;
  w.at(1).mouseMove(row.x + 20, row.y + 5);
  for (int f = 2; f < 12; ++f) w.at(f).wheel(-1);
  run(w, 13);
  EXPECT_EQ(state->browser.selection, 0u);
  EXPECT_EQ(state->browser.scroll, 10u);
  InputScript k;
  k.at(1);
  ctrl(k, KEY_TAB);
  k.at(2);
  for (int i = 0; i < 50; ++i) k.tap(KEY_DOWN);
  gfx::startDrawTrace();
  run(k, 4);
  ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  EXPECT_EQ(state->browser.selection, 50u);
  EXPECT_EQ(state->browser.scroll, 50u - 32u + 1u);
  EXPECT_TRUE(test::has(test::textsOfFrame(ops, 2), "    f150.md"));
  for (int i = 10; i < 60; ++i) {
    ::unlink(home.file("many/f" + std::to_string(100 + i) + ".md").c_str());
  }
  state->browser.reload = true;
  state->browser_focused = false;
  run(InputScript(), 2);
  EXPECT_EQ(state->browser.entries.size(), 10u);
  EXPECT_EQ(state->browser.scroll, 0u);
}

TEST_F(EditorTab, MouseOnTabsToolbarAndText) {
  std::string path = home.write("one.md", "one");
  openEditorDocument(*state, path);  // slot 1, current
  state->current = 0;
  setText("abc\ndefgh", 1);
  // Tab 0 ("untitled", 80 wide) spans x 276..356; tab 1 starts at 360. Its close mark square
  // begins 20 px inside the tab's right edge.
  InputScript s;
  s.at(1)
      .mouseMove(textCell(1, 40).x, textCell(1, 40).y)
      .click(MOUSE_BUTTON_LEFT);                                                // right of line end
  s.at(2).mouseMove(276 + 40 * 3 + 10, 90 + 44 + 10).click(MOUSE_BUTTON_LEFT);  // toolbar "B"
  s.at(3).mouseMove(textCell(9, 0).x, textCell(9, 0).y).click(MOUSE_BUTTON_LEFT);  // below the end
  s.at(4).mouseMove(800, 50).click(MOUSE_BUTTON_LEFT);                             // outside
  run(s, 6);
  EXPECT_EQ(doc().textView(), "abc\ndefgh**text**");
  EXPECT_EQ(doc().cursor, doc().text.size());
  EXPECT_TRUE(doc().dirty);
  EXPECT_FALSE(doc().editing);

  // Closing tab 1 through its mark writes its change back first. The dirty tab has grown so that
  // its mark stays clear of the close mark: the click goes where the "x" is drawn.
  state->docs[1].dirty = true;
  state->docs[1].text.data()[0] = 'O';
  state->docs[1].text.data()[1] = 'N';
  state->docs[1].text.data()[2] = 'E';
  gfx::startDrawTrace();
  run(InputScript(), 1);
  float closeX = -1, markX = -1, markRight = -1;
  for (const auto& op : gfx::takeDrawTrace()) {
    if (op.kind != gfx::DrawKind::Text) continue;
    if (op.text == "x") closeX = op.rec.x;  // the last one: tab 1's
    if (op.text == " *") {
      markX = op.rec.x;
      markRight = op.rec.x + op.rec.width;
    }
  }
  gfx::stopDrawTrace();
  ASSERT_GT(closeX, 360);
  ASSERT_GT(markX, 360);
  EXPECT_LE(markRight, closeX - 4);  // the 16-pixel close square starts 4 left of its "x"
  InputScript t;
  t.at(1).mouseMove(closeX + 2, 90 + 8 + 6).click(MOUSE_BUTTON_LEFT);
  run(t, 3);
  EXPECT_EQ(state->count, 1u);
  EXPECT_EQ(test::readFile(path), "ONE");
}

// A key typed into a full text is dropped. In a file that opened cut (it holds more than a
// document can) that drop still counts as a change, so its close mark is refused with the reason
// instead of closing over the edit unseen; a full file held whole just ignores the key.
TEST_F(EditorTab, AKeyAFileOverTheLimitDropsIsAChangeItsCloseMarkRefuses) {
  struct Case {
    const char* name;
    std::size_t fileSize;
    bool changed;  // the key counts as a change: the close is refused
  } cases[] = {
      {"over the limit", 70'000, true},
      {"full, held whole", kEditorTextMax, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetEditorState(*state);
    statuses.clear();
    std::string content;
    for (int i = 0; content.size() < c.fileSize; ++i)
      content += "Zeile " + std::to_string(i) + " mit Text\n";
    content.resize(c.fileSize);
    const std::string path = home.write("a.md", content);
    openEditorDocument(*state, path);  // slot 1, current
    ASSERT_EQ(state->count, 2u);
    ASSERT_EQ(doc().text.size(), kEditorTextMax);
    gfx::startDrawTrace();
    InputScript s;
    s.at(1).mouseMove(textCell(0, 3).x, textCell(0, 3).y).click(MOUSE_BUTTON_LEFT);
    s.at(2).type("!").tap(KEY_ENTER);
    run(s, 4);
    float closeX = -1;
    for (const auto& op : gfx::takeDrawTrace()) {
      if (op.kind == gfx::DrawKind::Text && op.text == "x") closeX = op.rec.x;  // tab 1's
    }
    gfx::stopDrawTrace();
    EXPECT_EQ(doc().textView(), std::string_view(content).substr(0, kEditorTextMax));
    EXPECT_EQ(doc().dirty, c.changed);
    ASSERT_GT(closeX, 360);
    InputScript t;
    t.at(1).mouseMove(closeX + 2, 90 + 8 + 6).click(MOUSE_BUTTON_LEFT);
    run(t, 3);
    EXPECT_EQ(state->count, c.changed ? 2u : 1u);
    EXPECT_EQ(statuses.empty() ? "" : statuses.back().first,
              c.changed ? "Save failed: error.FileTooLarge" : "");
    EXPECT_EQ(test::readFile(path), content);
  }
}

TEST_F(EditorTab, AClickPutsTheCaretOnTheNearestCharacterBoundaryByMeasuredWidth) {
  // Wide and narrow letters and a two-byte one: a byte count would miss them all.
  const std::string line = "WiW\xc3\xbcmi";
  const std::uint64_t bounds[] = {0, 1, 2, 3, 5, 6, 7};
  std::vector<float> widths;  // of each prefix, in the window's font
  gfx::useScriptedPlatform();
  InitWindow(1440, 980, "editor");
  for (std::uint64_t b : bounds) widths.push_back(measureUiText(line.substr(0, b), kEditTextSize));
  CloseWindow();
  for (std::size_t k = 0; k + 1 < std::size(bounds); ++k) {
    const float left = widths[k], right = widths[k + 1];
    struct Click {
      float x;
      std::uint64_t cursor;
    } clicks[] = {{left + (right - left) * 0.3f, bounds[k]},
                  {left + (right - left) * 0.7f, bounds[k + 1]}};
    for (const auto& c : clicks) {
      resetEditorState(*state);
      setText(line + "\nnext", 0);
      InputScript s;
      s.at(1).mouseMove(kTextX + kEditMargin + c.x, kTextY + 20).click(MOUSE_BUTTON_LEFT);
      run(s, 2);
      EXPECT_EQ(doc().cursor, c.cursor) << "character " << k << " at x " << c.x;
    }
  }
}

// What a restored draft or a pasted paragraph looks like with the caret at its end: the lines
// that fit show whole from their first character, the long last one scrolls just enough for the
// caret and is cut at the area's edge, and a click on it lands where its shown text is.
TEST_F(EditorTab, LinesShowByMeasuredWidthWithTheCaretLineScrolledJustEnough) {
  const std::string draft =
      "\xc3\xbc"
      "ber die T\xc3\xbcr kommt sp\xc3\xa4ter noch ein Satz.";
  const std::string polish =
      "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85 ja\xc5\xba\xc5\x84, potem "
      "wr\xc3\xb3\xc4\x87 do \xc5\xba\x72\xc3\xb3\x64\xc5\x82\x61 i sprawd\xc5\xba, czy "
      "\xc5\xbc\xc3\xb3\xc5\x82w ju\xc5\xbc \xc5\x9bpi w cieniu.";
  std::string longLine;
  for (int i = 0; i < 12; ++i) longLine += "word" + std::to_string(i) + " and more words, ";
  const std::string text = draft + "\n" + polish + "\n" + longLine;
  setText(text, text.size());
  doc().editing = true;
  const float areaRight = kTextX + (1400 - 264) - kEditMargin;
  gfx::startDrawTrace();
  run(InputScript(), 2);
  std::vector<std::string> rows(3);
  float caretX = -1;
  for (const auto& op : gfx::takeDrawTrace()) {
    if (op.frame != 2 && op.frame != 1) continue;
    if (op.kind == gfx::DrawKind::Rectangle && op.rec.width == 2 && op.rec.height == 20)
      caretX = op.rec.x;
    if (op.kind != gfx::DrawKind::Text || op.rec.x != kTextX + kEditMargin) continue;
    const int row = static_cast<int>((op.rec.y - kTextY - kEditMargin) / kEditLineHeight);
    if (row < 0 || row > 2) continue;
    rows[row] = op.text;
    // The built-in font (no UI font is loaded here) measures in whole pixels, drawing up to one
    // more.
    EXPECT_LE(op.rec.x + op.rec.width, areaRight + 1) << op.text;
  }
  gfx::stopDrawTrace();
  EXPECT_EQ(rows[0], draft);
  EXPECT_EQ(rows[1], polish);
  ASSERT_FALSE(rows[2].empty());
  EXPECT_TRUE(longLine.ends_with(rows[2])) << rows[2];
  EXPECT_NE(rows[2], longLine);
  EXPECT_GT(caretX, areaRight - 20);  // just enough: the caret at the right edge
  EXPECT_LE(caretX, areaRight);

  // A click at the left edge of the scrolled line puts the caret before its first shown
  // character; a click on the first line finds that line shown from its start.
  const std::uint64_t shownFrom = text.size() - rows[2].size();
  InputScript s;
  s.at(1).mouseMove(kTextX + kEditMargin + 1, textCell(2, 0).y).click(MOUSE_BUTTON_LEFT);
  run(s, 2);
  EXPECT_EQ(doc().cursor, shownFrom);
  InputScript t;
  t.at(1).mouseMove(kTextX + kEditMargin + 1, textCell(0, 0).y).click(MOUSE_BUTTON_LEFT);
  run(t, 2);
  EXPECT_EQ(doc().cursor, 0u);
}

TEST_F(EditorTab, WheelScrollKeepsTheCursorLineInView) {
  // A panel whose text area holds exactly 20 lines (84 above it, 34 below for the hint line).
  Rectangle panel{20, 90, 1400, 84 + 34 + 28 + 26 * 20};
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

// The preview of one long line shows what wrapping the whole line shows, though it measures only
// what can show; the layout it keeps follows every change of the text (also one that keeps the
// length) and of the pane.
TEST_F(EditorTab, PreviewOfALongLineWrapsAsTheWholeLineAndFollowsChanges) {
  std::string line;
  for (int i = 0; line.size() < kEditorTextMax - 16; ++i) line += "wort" + std::to_string(i) + " ";
  setText(line, line.size() / 2);
  using Shown = std::vector<std::tuple<std::string, float, float>>;
  auto shown = [](const std::function<void()>& draw) {
    Shown out;
    for (const auto& op : test::traceOneFrame({}, draw, 1440, 980, "preview")) {
      if (op.kind == gfx::DrawKind::Text) out.emplace_back(op.text, op.rec.x, op.rec.y);
    }
    return out;
  };
  // The whole line wrapped by the kit: from 14 px inside, a line every 24 px while one fits above
  // the pane's bottom border, the last ending in "...".
  auto whole = [&](std::string_view text, Rectangle a) {
    const int lines = static_cast<int>((a.y + a.height - 4 - 17 - (a.y + 14)) / 24) + 1;
    return shown([&] {
      drawWrappedUiText(text, a.x + 14, a.y + 14, a.width - 28, lines, 24, 17, kTextPrimary);
    });
  };
  PreviewLayout kept;
  auto preview = [&](Rectangle a) { return shown([&] { drawMarkdownPreview(doc(), a, kept); }); };

  const Rectangle pane{300, 100, 500, 400};
  const Shown first = preview(pane);
  ASSERT_GT(first.size(), 10u);
  EXPECT_EQ(std::get<0>(first.back()).substr(std::get<0>(first.back()).size() - 3), "...");
  EXPECT_EQ(first, whole(line, pane));
  EXPECT_EQ(preview(pane), first);

  doc().text.data()[0] = 'W';  // the same length
  const Shown changed = preview(pane);
  ASSERT_FALSE(changed.empty());
  EXPECT_TRUE(std::get<0>(changed[0]).starts_with("Wort0 wort1")) << std::get<0>(changed[0]);
  EXPECT_EQ(changed, whole(doc().textView(), pane));

  const Rectangle narrower{300, 100, 360, 400};
  EXPECT_EQ(preview(narrower), whole(doc().textView(), narrower));

  // Blanks at a break that run on far past it are skipped as the whole line's wrap skips them.
  const std::string blanks = "eins" + std::string(3000, ' ') + "zwei drei";
  setText(blanks, 0);
  EXPECT_EQ(preview(pane), whole(blanks, pane));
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

  // Without a display both fail; the characters typed after the failed paste still go in.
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
  EXPECT_EQ(doc().textView(), "[a b\nczz]");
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
    const RunOptions opts = test::toolRun({.timeout_seconds = 30});
    while (!stop.load() && !focused.load()) {
      (void)runQuiet({"xdotool", "windowfocus", "--sync", *win}, opts);
    }
    (void)runQuiet({"xdotool", "type", "--window", *win, "--delay", "30", "hello"}, opts);
    test::waitFor([&] { return stop.load() || typed.load() >= 5; }, test::kStartSeconds);
    // Saving is repeated until the file is there, so a save key lost on a busy machine costs a
    // retry and not the test.
    while (!stop.load() && !test::fileExists(saved)) {
      (void)runQuiet({"xdotool", "key", "--window", *win, "ctrl+s"}, opts);
    }
  });
  const test::Deadline deadline(120);
  while (!test::fileExists(saved) && !deadline.passed()) {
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

// Runs the tab in a real window (Xvfb) at `fps` frames a second while `typist` runs on its own
// thread with the window's X id; frames go on until the file `saved` exists (or two minutes
// pass, within the test's time). Returns the most key and character events one frame held.
std::size_t typeIntoRealWindow(const std::function<void()>& frame, const char* title, int fps,
                               const std::string& saved,
                               const std::function<void(const std::string&)>& typist) {
  InitWindow(1440, 980, title);
  if (!IsWindowReady()) return 0;
  SetTargetFPS(fps);
  std::atomic<bool> stop{false}, focused{false};
  std::thread typing([&] {
    auto win = test::waitForWindow(title);
    if (!win) return;
    const RunOptions opts = test::toolRun({.timeout_seconds = 30});
    while (!stop.load() && !focused.load()) {
      (void)runQuiet({"xdotool", "windowfocus", "--sync", *win}, opts);
    }
    if (stop.load()) return;
    typist(*win);
    // Saving is repeated until the file is there, so a save key lost on a busy machine costs a
    // retry and not the test. It reaches the window after every key typed before it.
    while (!stop.load() && !test::fileExists(saved)) {
      (void)runQuiet({"xdotool", "key", "--window", *win, "ctrl+s"}, opts);
    }
  });
  std::size_t most = 0;
  const test::Deadline deadline(120);
  while (!test::fileExists(saved) && !deadline.passed()) {
    most = std::max(most, GetInputEvents().size());
    frame();
    focused = gfx::windowState().focused;
  }
  stop = true;
  typing.join();
  return most;
}

TEST_F(EditorTab, AFastBurstWithinOneFrameSavesExactlyWhatWasTyped) {
  test::ensureXvfb();
  gfx::useRealPlatform();
  doc().editing = true;
  const std::string saved = home.file(".orrindal/untitled.md");
  // At the idle rate of 8 frames a second a burst typed 2 ms apart lands in one or two frames:
  // characters, Enter, a key pressed twice (BackSpace) and characters after it.
  auto oneFrame = [&] { frame(); };
  const std::size_t most =
      typeIntoRealWindow(oneFrame, "Orrindal burst test", 8, saved, [&](const std::string&) {
        const RunOptions opts = test::toolRun({.timeout_seconds = 30});
        (void)runQuiet({"xdotool", "type", "--delay", "2", "Friday evening.\n1. Book\n2. Calxx"},
                       opts);
        (void)runQuiet({"xdotool", "key", "--delay", "2", "BackSpace", "BackSpace", "l"}, opts);
      });
  CloseWindow();
  ASSERT_TRUE(test::fileExists(saved));
  EXPECT_EQ(test::readFile(saved), "Friday evening.\n1. Book\n2. Call");
  EXPECT_GE(most, 8u) << "the keys never shared a frame";
}

TEST_F(EditorTab, TextBeyondAsciiTypedSavedAndLoadedDrawsItsOwnGlyphs) {
  test::ensureXvfb();
  gfx::useRealPlatform();
  doc().editing = true;
  const std::string saved = home.file(".orrindal/untitled.md");
  const std::string text =
      "Gr\xc3\xbc\xc3\x9f"
      "e \xe2\x80\x93 \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\xa6";
  const char* title = "Orrindal glyph test";
  // Keys for the characters the server's keymap lacks, as a keyboard layout that has them would
  // give; xdotool would otherwise remap one key for each character while it types.
  test::KeymapAddition keys({0xdf, 0x2013, 0x201c, 0x201d, 0x2026, 0xfc});
  auto oneFrame = [&] { frame(); };
  typeIntoRealWindow(oneFrame, title, 60, saved, [&](const std::string&) {
    (void)runQuiet({"xdotool", "type", "--delay", "20", text},
                   test::toolRun({.timeout_seconds = 30}));
  });
  ASSERT_TRUE(test::fileExists(saved));
  EXPECT_EQ(test::readFile(saved), text);  // byte for byte
  CloseWindow();

  // Loaded again and drawn in the UI font: each character beyond ASCII is drawn with its own
  // glyph, not as the "?" drawn, for comparison, at the same pen position five lines lower.
  resetEditorState(*state);
  openEditorDocument(*state, saved);
  ASSERT_EQ(doc().textView(), text);
  InitWindow(1440, 980, title);
  ASSERT_TRUE(IsWindowReady());
  loadUiFont();
  const float x0 = kTextX + kEditMargin, y0 = kTextY + kEditMargin, below = 5.0f * kEditLineHeight;
  const Color ink = editLineColor(EditLineKind::Plain);
  const float spacing = ui::letterSpacing(kEditTextSize, kUiText);
  std::vector<std::pair<float, float>> cells;  // pen x and width of each character beyond ASCII
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = gfx::utf8CharSize(text, i);
    if (n > 1) {
      cells.push_back({x0 + measureUiText(text.substr(0, i), kEditTextSize) + spacing,
                       measureUiText(text.substr(i, n), kEditTextSize)});
    }
    i += n;
  }
  ASSERT_EQ(cells.size(), 6u);
  gfx::Screenshot shot;
  gfx::setFrameHook([&](long) { shot = gfx::readScreenPixels(); });
  for (int f = 0; f < 2; ++f) {
    BeginDrawing();
    drawEditorTab(*state, kPanel, sink);
    for (const auto& [x, w] : cells) drawUiText("?", x, y0 + below, kEditTextSize, ink);
    EndDrawing();
  }
  gfx::setFrameHook(nullptr);
  unloadUiFont();
  CloseWindow();
  ASSERT_GT(shot.width, 0);
  auto lum = [&](int x, int y) {
    Color c = shot.at(x, y);
    return (c.r + c.g + c.b) / 3;
  };
  for (const auto& [x, w] : cells) {
    int differ = 0, questionInk = 0;
    for (int y = static_cast<int>(y0) - 2; y < static_cast<int>(y0) + 24; ++y) {
      for (int px = static_cast<int>(x) - 1; px < static_cast<int>(x + std::max(w, 10.0f)) + 2;
           ++px) {
        const int a = lum(px, y), q = lum(px, y + static_cast<int>(below));
        if (std::abs(a - q) > 60) ++differ;
        if (q > 120) ++questionInk;
      }
    }
    EXPECT_GT(questionInk, 5) << "no \"?\" drawn at " << x;
    EXPECT_GT(differ, 5) << "the character at x " << x << " is drawn as \"?\"";
  }
}

}  // namespace
}  // namespace orrindal
