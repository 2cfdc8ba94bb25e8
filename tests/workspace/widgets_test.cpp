// The workspace widgets through the draw trace on the scripted platform: the text field's
// states, the flat button's states and clicks, and the wrapped text's words and cut.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "tests/support/draw_trace.h"
#include "workspace/widgets.h"

namespace orrindal {
namespace {

using gfx::DrawKind;
using gfx::DrawOp;
using gfx::InputScript;

bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// One frame drawn by `draw` in a window whose first poll delivers `input`; the trace of it.
std::vector<DrawOp> oneFrame(InputScript input, const std::function<void()>& draw) {
  // Every trace comes from a fresh 800x600 window.
  return test::traceOneFrame(std::move(input), draw, 800, 600, "widgets");
}

const DrawOp* find(const std::vector<DrawOp>& t, DrawKind kind, int nth = 0) {
  for (const auto& op : t) {
    // nth counts down only on ops of the wanted kind, so nth 1 is the second of that kind; the
    // result is nullptr when there are fewer.
    if (op.kind == kind && nth-- == 0) return &op;
  }
  return nullptr;
}

// Texts come back in draw order: the label first, then the field's text or placeholder.
std::vector<std::string> texts(const std::vector<DrawOp>& t) {
  std::vector<std::string> out;
  for (const auto& op : t) {
    if (op.kind == DrawKind::Text) out.push_back(op.text);
  }
  return out;
}

TEST(TextField, StatesDrawTheirFillBorderTextAndCaret) {
  struct Case {
    const char* name;
    std::string text;
    bool focused, hovered, masked;
    Color fill, border;
    std::string shown;
    Color shownColor;
  };
  // An empty field shows the placeholder; hovering changes only the border; a masked value shows
  // one star per character, so "key" becomes "***".
  std::vector<Case> cases{
      {"empty", "", false, false, false, kFieldFill, kCardBorder, "Type here", kPlaceholder},
      {"empty focused", "", true, false, false, kFieldFocusedFill, kAccent, "Type here",
       kPlaceholder},
      {"hovered", "en", false, true, false, kFieldFill, kAccent, "en", kTextPrimary},
      {"masked focused", "key", true, false, true, kFieldFocusedFill, kAccent, "***", kTextPrimary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextField f;
    f.assign(c.text);
    // The field's id is 3, so a focus of 3 makes it focused and -1 leaves it unfocused.
    int focus = c.focused ? 3 : -1;
    float next = 0, width = 0;
    auto trace =
        oneFrame(InputScript().at(0).mouseMove(c.hovered ? 100 : 700, c.hovered ? 150 : 590), [&] {
          next = drawTextField(f, "Language", 40, 100, 300, focus, 3, c.masked);
          // Measured only for a value that is not empty; for the placeholder the width stays 0, so
          // the caret sits at the inset, x 52.
          if (!c.text.empty()) width = static_cast<float>(MeasureText(c.shown.c_str(), 18));
        });
    // For a field at y 100 the next widget goes at 180.
    EXPECT_EQ(next, 180);
    auto t = texts(trace);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], "Language");
    EXPECT_EQ(t[1], c.shown);
    const DrawOp* label = find(trace, DrawKind::Text, 1);
    // The value is drawn 12 pixels in from the box at x 40.
    EXPECT_EQ(label->rec.x, 52);
    EXPECT_EQ(label->rec.y, 132);
    EXPECT_TRUE(same(label->color, c.shownColor));
    // The shadow is the first rectangle, 4 pixels right of and below the box, which starts at y
    // 120 under its label.
    const DrawOp* shadow = find(trace, DrawKind::Rectangle, 0);
    EXPECT_EQ(shadow->rec.x, 44);
    EXPECT_EQ(shadow->rec.y, 124);
    EXPECT_TRUE(same(find(trace, DrawKind::Rectangle, 1)->color, c.fill));
    EXPECT_TRUE(same(find(trace, DrawKind::RectangleLines)->color, c.border));
    // The caret is the third rectangle and is drawn only while focused.
    const DrawOp* caret = find(trace, DrawKind::Rectangle, 2);
    ASSERT_EQ(caret != nullptr, c.focused);
    if (caret) {
      // The clock starts at 0, inside the shown part of the blink.
      EXPECT_EQ(caret->rec.x, 52 + width);
      EXPECT_EQ(caret->rec.y, 130);
      EXPECT_EQ(caret->rec.width, 2);
      EXPECT_EQ(caret->rec.height, 26);
      EXPECT_TRUE(same(caret->color, kAccent));
    }
  }
}

TEST(TextField, APressInsideTheBoxTakesTheFocusOutsideNot) {
  struct Case {
    float x, y;
    int focus;
  };
  // The box covers x 40 up to 340, not including 340, and starts at y 120, so the points just
  // outside it, (100, 119) and (340, 150), leave the focus at -1.
  for (const Case& c :
       {Case{100, 121, 5}, Case{100, 119, -1}, Case{339, 165, 5}, Case{340, 150, -1}}) {
    TextField f;
    int focus = -1;
    oneFrame(InputScript().at(0).mouseMove(c.x, c.y).click(MOUSE_BUTTON_LEFT),
             [&] { drawTextField(f, "API Key", 40, 100, 300, focus, 5); });
    EXPECT_EQ(focus, c.focus) << c.x << "," << c.y;
  }
}

TEST(TextField, ALongTextStaysInsideTheBoxWithTheCaretInSight) {
  TextField f;
  f.assign("https://example.invalid/a/very/long/path/that/never/fits/the/box/end");
  for (bool focused : {false, true}) {
    SCOPED_TRACE(focused ? "focused" : "not focused");
    int focus = focused ? 1 : -1;
    auto trace =
        oneFrame(InputScript(), [&] { drawTextField(f, "API URL", 40, 100, 200, focus, 1); });
    std::vector<std::string> t = texts(trace);
    ASSERT_GE(t.size(), 2u);
    for (const auto& op : trace) {
      // Inside the box's 2-pixel border (the built-in font measures in whole pixels, so the
      // drawn end may pass the 12-pixel inset by a fraction).
      if (op.kind == DrawKind::Text && op.rec.y > 120) {
        // The right edge may reach 238, the box's right side at 240 less the 2-pixel border.
        EXPECT_LE(op.rec.x + op.rec.width, 40 + 200 - 2) << op.text;
      }
    }
    if (focused) {
      // The end of the text, where typing goes, and the caret after it inside the box.
      EXPECT_TRUE(f.view().ends_with(t[1])) << t[1];
      const DrawOp* caret = find(trace, DrawKind::Rectangle, 2);
      ASSERT_NE(caret, nullptr);
      EXPECT_LE(caret->rec.x + caret->rec.width, 40 + 200);
    } else {
      // The start, cut with "...".
      EXPECT_TRUE(f.view().starts_with(t[1])) << t[1];
      EXPECT_EQ(t.back(), "...");
    }
  }
}

TEST(FlatButton, ClicksFillsBordersAndLabels) {
  const Color blue{57, 132, 218, 255};
  struct Case {
    const char* name;
    bool active, enabled, over, press;
    bool clicked;
    Color fill, border, label;
  };
  std::vector<Case> cases{
      {"idle", false, true, false, false, false, kButtonIdle, kCardBorder, kTextPrimary},
      {"hovered and pressed",
       false,
       true,
       true,
       true,
       true,
       {57, 132, 218, 188},
       blue,
       kTextPrimary},
      {"active", true, true, false, false, false, blue, blue, kButtonLabelActive},
      {"active pressed", true, true, true, true, true, blue, blue, kButtonLabelActive},
      {"disabled pressed", false, false, true, true, false, kButtonDisabled, kCardBorder,
       kButtonLabelDisabled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputScript in;
    // The point (60, 20) lies inside the button's rectangle and (500, 500) lies outside it.
    in.at(0).mouseMove(c.over ? 60 : 500, c.over ? 20 : 500);
    if (c.press) in.click(MOUSE_BUTTON_LEFT);
    bool clicked = false;
    int labelWidth = 0;
    auto trace = oneFrame(in, [&] {
      clicked = drawFlatButton("Save", {10.6f, 5.4f, 164, 42}, blue, c.active, c.enabled);
      labelWidth = MeasureText("Save", 18);
    });
    EXPECT_EQ(clicked, c.clicked);
    const DrawOp* shadow = find(trace, DrawKind::Rectangle, 0);
    // 10.6 and 5.4 are cut to 10 and 5 and shifted by 4, while the fill keeps the fractional x.
    EXPECT_EQ(shadow->rec.x, 14);  // whole pixels for the shadow and the label
    EXPECT_EQ(shadow->rec.y, 9);
    EXPECT_TRUE(same(shadow->color, kCardShadow));
    const DrawOp* fill = find(trace, DrawKind::Rectangle, 1);
    EXPECT_EQ(fill->rec.x, 10.6f);
    EXPECT_TRUE(same(fill->color, c.fill));
    EXPECT_TRUE(same(find(trace, DrawKind::RectangleLines)->color, c.border));
    const DrawOp* label = find(trace, DrawKind::Text);
    EXPECT_TRUE(same(label->color, c.label));
    // The label is centred by integer arithmetic from the cut x 10.
    EXPECT_EQ(label->rec.x, 10 + (164 - labelWidth) / 2);
    EXPECT_EQ(label->rec.y, 15);
  }
}

TEST(WrappedText, WrapsAtWordsInsideTheBoxAndMarksACut) {
  // Widths with the built-in font (no UI font is loaded here), measured in the window.
  auto w = [](const char* t) { return static_cast<float>(MeasureText(t, 14)); };
  struct Case {
    const char* name;
    std::string text;
    float width, height;
    std::vector<std::string> lines;  // "..." ends a cut text
  };
  std::vector<std::function<Case()>> cases{
      [&] {
        return Case{"fits on one line", "hello world", 400, 40, {"hello world"}};
      },
      [&] {
        return Case{
            "wraps at words", "alpha beta gamma", w("alpha beta") + 1, 40, {"alpha beta", "gamma"}};
      },
      [&] {
        return Case{"a word wider than the box is split",
                    "abcdefghij",
                    w("abcde") + 1,
                    40,
                    {"abcde", "fghij"}};
      },
      [&] {
        return Case{"breaks become blanks",
                    "a\nb\tc\rd\x01"
                    "e",
                    400,
                    40,
                    {"a b c de"}};
      },
      [&] {
        return Case{"UTF-8 kept", "caf\xc3\xa9", 400, 40, {"caf\xc3\xa9"}};
      },
      [&] {
        // At 20 pixels a line, a height of 28 holds one full line; the rest becomes a cut marked
        // with "...".
        return Case{"one line per 20 pixels, the last cut",
                    "alpha beta gamma",
                    w("alpha beta") + 1,
                    28,
                    {"alpha beta", "..."}};
      },
      [&] {
        return Case{"empty box", "text", 0, 40, {}};
      },
      [&] {
        return Case{"no height", "text", 100, 0, {}};
      },
  };
  for (const auto& make : cases) {
    // The widths need the window that oneFrame opens: the case is made inside it.
    Case c;
    auto trace = oneFrame({}, [&] {
      // MeasureText needs the window that oneFrame opens, so the case, with its measured widths,
      // is built inside the frame.
      c = make();
      drawWrappedText(c.text, 10, 50, c.width, c.height, 14, kTextPrimary);
    });
    SCOPED_TRACE(c.name);
    const auto t = texts(trace);
    // For a cut only the first line's prefix and the mark are checked, since where the cut falls
    // depends on measured widths.
    if (!c.lines.empty() && c.lines.back() == "...") {
      // A cut: some of the text at a character boundary, then the mark, on the last line.
      ASSERT_EQ(t.size(), 2u);
      EXPECT_EQ(c.text.rfind(t[0], 0), 0u) << t[0];
      EXPECT_EQ(t[1], "...");
    } else {
      EXPECT_EQ(t, c.lines);
    }
    for (std::size_t k = 0; k < t.size(); ++k) {
      const DrawOp* op = find(trace, DrawKind::Text, static_cast<int>(k));
      EXPECT_LE(op->rec.x + op->rec.width, 10 + c.width) << op->text;
      // Each line's top plus the font size of 14 stays above the box's bottom, which counts as at
      // least one 20-pixel line.
      EXPECT_LT(op->rec.y + 14, 50 + std::max(c.height, 20.0f)) << op->text;
    }
  }
}

}  // namespace
}  // namespace orrindal
