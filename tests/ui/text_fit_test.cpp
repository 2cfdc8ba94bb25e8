// The text-fit helper with the built-in font (whose widths the test can reason about): cuts with
// "..." at character boundaries, word wrapping, byte lines and flattening.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "tests/support/draw_trace.h"
#include "ui/text_edit.h"
#include "ui/text_fit.h"

namespace orrindal::ui {
namespace {

// The default style, which loads no font, so every width in these tests comes from the built-in
// font.
constexpr TextStyle kBuiltIn{};

class TextFit : public ::testing::Test {
 protected:
  // Each test gets its own window on the scripted platform, and TearDown switches back to the real
  // platform so no later test runs on this script.
  void SetUp() override {
    gfx::useScriptedPlatform();
    InitWindow(400, 300, "fit");
    ASSERT_TRUE(IsWindowReady());
  }
  void TearDown() override {
    CloseWindow();
    gfx::useRealPlatform();
  }
  // Every call below uses size 10, so the expected cuts are worked out from the same widths the
  // helpers measure.
  static float w(std::string_view s) { return measureText(s, 10, kBuiltIn); }
};

TEST_F(TextFit, CutsWithAnEllipsisAtACharacterBoundary) {
  const std::string text = "hello world";
  EXPECT_EQ(fitWithEllipsis(text, w(text), 10, kBuiltIn).ellipsis, false);
  // Just enough room for "hello", the one-pixel gap and "...", so the cut keeps exactly 5 bytes.
  const float room = w("hello") + 1 + w("...");  // one pixel of spacing at size 10
  FitCut cut = fitWithEllipsis(text, room, 10, kBuiltIn);
  EXPECT_TRUE(cut.ellipsis);
  EXPECT_EQ(cut.keep, 5u);
  // A two-byte character is kept whole or left out whole.
  const std::string umlaut = "ab\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc";
  // Bytes 0 and 1 are ASCII and each ü takes two bytes from byte 2, so a whole-character keep is
  // 0, 1, 2 or an even count up to 10.
  for (float width = 0; width < w(umlaut); width += 1) {
    cut = fitWithEllipsis(umlaut, width, 10, kBuiltIn);
    EXPECT_TRUE(cut.keep <= 2 || cut.keep % 2 == 0) << width << " kept " << cut.keep;
  }

  gfx::startDrawTrace();
  BeginDrawing();
  drawFittedText(text, 10, 20, room, 10, WHITE, kBuiltIn);
  EndDrawing();
  auto texts = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  // The fitted text draws as two pieces, the kept prefix and then the ellipsis one pixel after it,
  // which must still end inside room.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "hello");
  EXPECT_EQ(texts[1].text, "...");
  EXPECT_EQ(texts[1].rec.x, 10 + w("hello") + 1);
  EXPECT_LE(texts[1].rec.x + texts[1].rec.width, 10 + room);
}

TEST_F(TextFit, WrapsAtWordsAndSplitsOnlyWordsWiderThanTheBox) {
  auto wrap = [&](std::string_view text, float width) {
    std::vector<std::string> lines;
    while (!text.empty()) {
      std::size_t next = 0;
      std::size_t n = wrapLine(text, width, 10, kBuiltIn, &next);
      lines.emplace_back(text.substr(0, n));
      // A next of 0 would loop forever and one past the text would overrun it, so the helper fails
      // the test and stops.
      if (next == 0 || next > text.size()) {
        ADD_FAILURE() << "a wrapped line did not go on past \"" << text << "\" (next " << next
                      << ")";
        break;
      }
      text.remove_prefix(next);
    }
    return lines;
  };
  EXPECT_EQ(wrap("one two three", w("one two")), (std::vector<std::string>{"one two", "three"}));
  // The run of two blanks is dropped at the break: the second line starts at "two", not at a
  // blank.
  EXPECT_EQ(wrap("one  two", w("one")), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(wrap("a\nb c", 400), (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(wrap("abcdef", w("abc")), (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(wrap("\xc3\xbc\xc3\xbc", 1), (std::vector<std::string>{"\xc3\xbc", "\xc3\xbc"}));
}

TEST_F(TextFit, FlattensAndDrawsLinesOfAByteCount) {
  char buf[16];
  const std::size_t n = flattenText(
      "a\tb\nc\rd\x01"
      "e\xc3\xa9",
      buf, sizeof buf);
  // Tab, newline and carriage return each become one space and \x01 is dropped: "c\rd\x01e" gives
  // "c de".
  EXPECT_EQ(std::string(buf, n), "a b c de\xc3\xa9");
  EXPECT_EQ(flattenText("abcdef", buf, 3), 3u);
  // The cap never ends inside a character of the flattened text.
  struct Cut {
    std::string text;
    std::size_t cap;
    std::string kept;
  };
  // In "ab\xc3\xa9" a cap of 3 would split the é, so only "ab" is kept; a blank between the lead
  // byte and its continuation leaves \xc3 a stray byte that may be kept alone.
  const std::vector<Cut> cuts{
      {"ab\xc3\xa9", 3, "ab"},       {"a\xf0\x9f\x98\x80", 4, "a"},
      {"ab\xc3\x01\xa9", 3, "ab"},    // joined where a dropped byte stood
      {"ab\xc3\t\xa9", 3, "ab\xc3"},  // parted by a blank
      {"a\x80\x80\x80", 2, "a\x80"},  // stray bytes count one by one
      {"ab\x01\x02", 2, "ab"},
  };
  for (const auto& c : cuts) {
    EXPECT_EQ(std::string(buf, flattenText(c.text, buf, c.cap)), c.kept) << c.text;
  }

  gfx::startDrawTrace();
  BeginDrawing();
  drawByteLines("abcdefghij", 5, 7, 4, 3, 2, 12, 10, WHITE, kBuiltIn);
  EndDrawing();
  auto lines = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  // Worked from the expectations: four-byte lines from x 5, y 7, three bytes shown per line, two
  // lines, 12 pixels apart; "ij" is past the two-line limit and the second line sits at 7 + 12 =
  // 19.
  ASSERT_EQ(lines.size(), 2u);  // at most two lines, each at most three bytes of its four
  EXPECT_EQ(lines[0].text, "abc");
  EXPECT_EQ(lines[1].text, "efg");
  EXPECT_EQ(lines[1].rec.y, 19);
}

TEST_F(TextFit, TailsThatFitAndWrappedLinesEndingInAnEllipsis) {
  EXPECT_EQ(fitSuffixStart("hello world", w("hello world"), 10, kBuiltIn), 0u);
  // "world" fits exactly, so the tail starts at byte 6, after "hello ".
  EXPECT_EQ(fitSuffixStart("hello world", w("world"), 10, kBuiltIn), 6u);
  // The tail starts on a character boundary.
  const std::string umlaut = "\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc";
  for (float width = 0; width < w(umlaut); width += 1) {
    EXPECT_EQ(fitSuffixStart(umlaut, width, 10, kBuiltIn) % 2, 0u) << width;
  }

  // Draws one wrapped block, checks that every piece ends inside the box and returns each piece as
  // text@y.
  auto lines = [&](std::string_view text, float width, int maxLines) {
    gfx::startDrawTrace();
    BeginDrawing();
    const int n = drawWrappedLines(text, 10, 20, width, maxLines, 12, 10, WHITE, kBuiltIn);
    EndDrawing();
    auto ops = gfx::takeDrawTrace();
    gfx::stopDrawTrace();
    std::vector<std::string> out;
    for (const auto& op : ops) {
      EXPECT_LE(op.rec.x + op.rec.width, 10 + width) << op.text;
      out.push_back(op.text + "@" + std::to_string(static_cast<int>(op.rec.y)));
    }
    EXPECT_EQ(n, maxLines < 1 ? 1 : std::min<int>(maxLines, n));
    return out;
  };
  // One pixel more than "one two", so that pair shares a line and "three" goes to the next, 12
  // pixels lower at y 32.
  const float width = w("one two") + 1;
  EXPECT_EQ(lines("one two three", width, 3), (std::vector<std::string>{"one two@20", "three@32"}));
  // Text left after the last line: as much as fits, then "...".
  auto cut = lines("one two three four", width, 2);
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[0], "one two@20");
  // The second line holds some prefix of "three four"; its "..." is a separate draw on the same y.
  EXPECT_EQ(std::string("three four").rfind(cut[1].substr(0, cut[1].find('@')), 0), 0u) << cut[1];
  EXPECT_EQ(cut[2], "...@32");
}

TEST_F(TextFit, AClickFindsTheNearestCharacterBoundary) {
  const std::string text = "Wi\xc3\xa9m";
  // Byte offsets where each character starts: W at 0, i at 1, the two-byte é at 2, m at 4, and the
  // end at 5.
  const std::size_t bounds[] = {0, 1, 2, 4, 5};
  for (std::size_t k = 0; k + 1 < std::size(bounds); ++k) {
    const float left = w(std::string_view(text).substr(0, bounds[k]));
    const float right = w(std::string_view(text).substr(0, bounds[k + 1]));
    // A click 30% of the way across a character snaps to its left boundary, and one at 70% snaps
    // to its right.
    EXPECT_EQ(caretAtX(text, left + (right - left) * 0.3f, 10, kBuiltIn), bounds[k]) << k;
    EXPECT_EQ(caretAtX(text, left + (right - left) * 0.7f, 10, kBuiltIn), bounds[k + 1]) << k;
  }
  EXPECT_EQ(caretAtX(text, -5, 10, kBuiltIn), 0u);
  EXPECT_EQ(caretAtX(text, 999, 10, kBuiltIn), text.size());
}

}  // namespace
}  // namespace orrindal::ui
