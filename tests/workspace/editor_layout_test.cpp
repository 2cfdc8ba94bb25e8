// The Editor's pure layout decisions: which part of a line the text view shows, measured in the
// window's own UI font (loaded on the drawing layer's virtual window), and the document tab row
// keeping the current document in view as the window changes size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "gfx/utf8.h"
#include "workspace/editor_layout.h"
#include "workspace/gui.h"
#include "workspace/markdown.h"
#include "workspace/widgets.h"

namespace orrindal {
namespace {

constexpr std::size_t kNoCaret = std::string_view::npos;

class EditLineView : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx::useScriptedPlatform();
    InitWindow(1440, 980, "editor");
    ASSERT_TRUE(IsWindowReady());
    loadUiFont();
  }
  void TearDown() override {
    unloadUiFont();
    CloseWindow();
    gfx::useRealPlatform();
  }
  static float width(std::string_view s) { return measureUiText(s, kEditTextSize); }
};

// Where the view's first shown byte is expected: a byte, or a rule of "just enough".
enum class From {
  byte,        // exactly `first`
  caretRight,  // the caret at the right edge: one more character before it would not fit
  endRight,    // the line's end at the right edge: one more character before it would not fit
};

TEST_F(EditLineView, ShowsWholeLinesFromTheirStartAndScrollsLongOnesJustEnoughForTheCaret) {
  // The text width of the editing view in the 1440 x 980 window, without and with the preview.
  const Rectangle panel = computeLayout(1440, 980).panel;
  const float room = editorLayout(panel, false).editor.width - 2 * kEditMargin;
  const float halfRoom = editorLayout(panel, true).editor.width - 2 * kEditMargin;
  const std::string ascii = "The quick brown fox jumps over the lazy dog.";
  const std::string polish =  // 77 characters, 97 bytes
      "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85 ja\xc5\xba\xc5\x84, potem "
      "wr\xc3\xb3\xc4\x87 do \xc5\xba\x72\xc3\xb3\x64\xc5\x82\x61 i sprawd\xc5\xba, czy "
      "\xc5\xbc\xc3\xb3\xc5\x82w ju\xc5\xbc \xc5\x9bpi w cieniu.";
  const std::string draft =
      "\xc3\xbc"
      "ber die T\xc3\xbcr kommt sp\xc3\xa4ter noch ein Satz.";
  std::string longLine;
  while (longLine.size() < 600) longLine += polish + " ";
  const std::string huge(60000, 'W');

  struct Case {
    const char* name;
    std::string line;
    float room;
    std::size_t caret, kept;  // the caret's byte (kNoCaret: not on this line); the kept start
    From from;
    std::size_t first;  // for From::byte
  };
  const std::vector<Case> cases{
      {"ascii, caret at the end", ascii, room, ascii.size(), 20, From::byte, 0},
      {"polish, caret at the end", polish, room, polish.size(), 60, From::byte, 0},
      {"restored draft, caret at the end", draft, room, draft.size(), 30, From::byte, 0},
      {"polish beside the preview, caret at the end", polish, halfRoom, polish.size(), 0,
       From::endRight, 0},
      {"long, without the caret", longLine, room, kNoCaret, 300, From::byte, 0},
      {"long, caret at the start", longLine, room, 0, 300, From::byte, 0},
      {"long, caret at the end", longLine, room, longLine.size(), 0, From::endRight, 0},
      {"long, caret past the right edge", longLine, room, 300, 0, From::caretRight, 0},
      {"long, caret in view stays put", longLine, room, 300, 250, From::byte, 250},
      {"long, caret before the shown part", longLine, room, 200, 250, From::byte, 200},
      {"long, kept start inside a character", longLine, room, 300, 259, From::byte, 258},
      {"64 KiB line, caret at the end", huge, room, huge.size(), 0, From::endRight, 0},
      {"64 KiB line, caret in the middle", huge, room, 30000, 0, From::caretRight, 0},
      {"empty", "", room, 0, 5, From::byte, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view line = c.line;
    if (c.name == std::string("long, kept start inside a character")) {
      ASSERT_TRUE(gfx::isUtf8Continuation(line[259]));
    }
    const EditLineWindow w = editLineWindow(line, c.room, c.caret, c.kept, kEditTextSize, kUiText);
    ASSERT_LE(w.first + w.count, line.size());
    EXPECT_EQ(gfx::charBoundaryAtOrBefore(line, w.first), w.first);
    EXPECT_EQ(gfx::charBoundaryAtOrBefore(line, w.first + w.count), w.first + w.count);
    // Clipped at the edge: what shows fits, and the next character would not.
    const std::string_view shown = line.substr(w.first, w.count);
    EXPECT_LE(width(shown), c.room);
    if (w.first + w.count < line.size()) {
      const std::size_t next = gfx::nextCharBoundary(line, w.first + w.count);
      EXPECT_GT(width(line.substr(w.first, next - w.first)), c.room);
    }
    if (c.caret != kNoCaret) {
      EXPECT_LE(w.first, c.caret);
      EXPECT_LE(c.caret, w.first + w.count) << "the caret is out of view";
    }
    const std::size_t before = gfx::prevCharBoundary(line, w.first);
    switch (c.from) {
      case From::byte: EXPECT_EQ(w.first, c.first); break;
      case From::caretRight:
        ASSERT_GT(w.first, 0u);
        EXPECT_GT(width(line.substr(before, c.caret - before)), c.room);
        break;
      case From::endRight:
        ASSERT_GT(w.first, 0u);
        EXPECT_EQ(w.first + w.count, line.size());
        EXPECT_GT(width(line.substr(before)), c.room);
        break;
    }
    // A line that fits is shown whole, from its first character.
    if (width(line) <= c.room) {
      EXPECT_EQ(w.first, 0u);
      EXPECT_EQ(w.count, line.size());
    }
  }
}

TEST(DocTabScrollRow, TheCurrentDocumentStaysInViewAfterEveryResize) {
  // Ten tabs 100 wide (104 with the gap) and the "+": all fit a row 1200 wide, four fit 500.
  std::vector<float> widths(10, 100);
  DocTabScroll scroll;
  const std::uint64_t current = 6;
  auto layout = [&](float right) { return docTabRow(widths, 0, 8, right, scroll, current, true); };
  struct Step {
    const char* what;
    float right;
    int wheel;  // notches before the frame
    bool currentShown;
  };
  const Step steps[] = {
      {"wide: every tab", 1200, 0, true},
      {"narrower", 500, 0, true},
      {"the wheel moves the row off the current tab", 500, +3, false},
      {"and it stays there while nothing changes", 500, 0, false},
      {"narrower still", 420, 0, true},
      {"wide again", 1200, 0, true},
      {"narrow again", 430, 0, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    wheelDocTabs(scroll, s.wheel);
    const DocTabRow row = layout(s.right);
    EXPECT_EQ(row.tabs[current].shown, s.currentShown);
    ASSERT_TRUE(row.plusShown);
    for (const DocTabPlace& t : row.tabs) {
      if (t.shown) {
        EXPECT_LE(t.rect.x + t.rect.width, row.plus.x);
      }
    }
  }
  // The current label growing (its dirty mark) does not push it out of view either.
  widths[current] = 180;
  EXPECT_TRUE(layout(430).tabs[current].shown);
}

}  // namespace
}  // namespace orrindal
