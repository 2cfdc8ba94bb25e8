// Text measuring of the layer with the carried UI font and the built-in font: spacing between
// characters, line breaks, UTF-8 decoding and the "?" stand-in, and the size scaling rules.
#include <gtest/gtest.h>

#include "assets/assets.h"
#include "gfx/gfx_ext.h"
#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"

namespace orrindal {
namespace {

class TextMeasure : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx::useScriptedPlatform();
    InitWindow(400, 300, "text");
    ASSERT_TRUE(IsWindowReady());
    font = LoadFontFromMemory(".ttf", assets::uiFont().data(),
                              static_cast<int>(assets::uiFont().size()), 32, nullptr, 0);
    ASSERT_TRUE(IsFontValid(font));
  }
  void TearDown() override {
    UnloadFont(font);
    CloseWindow();
    gfx::useRealPlatform();
  }
  float width(const char* s, float size = 32, float spacing = 0) {
    return MeasureTextEx(font, s, size, spacing).x;
  }
  Font font{};
};

TEST_F(TextMeasure, LoadsTheDefaultGlyphSetWithPadding) {
  EXPECT_EQ(font.baseSize, 32);
  EXPECT_EQ(font.glyphCount, 95);
  EXPECT_EQ(font.glyphPadding, 4);
  EXPECT_EQ(font.glyphs[0].value, ' ');
  EXPECT_EQ(font.glyphs[94].value, '~');
  EXPECT_GT(font.glyphs['M' - 32].advanceX, font.glyphs['i' - 32].advanceX);
  // Glyph rectangles keep their padding free inside the atlas.
  for (int i = 0; i < font.glyphCount; ++i) {
    EXPECT_GE(font.recs[i].x, 4);
    EXPECT_LE(font.recs[i].x + font.recs[i].width + 4, font.texture.width);
  }
  EXPECT_FALSE(
      IsFontValid(LoadFontFromMemory(".ttf", assets::uiFont().data(), 11, 32, nullptr, 0)));
  EXPECT_FALSE(IsFontValid(LoadFontFromMemory(
      ".png", assets::uiFont().data(), static_cast<int>(assets::uiFont().size()), 32, nullptr, 0)));
}

TEST_F(TextMeasure, WidthsFollowGlyphAdvancesSpacingAndLines) {
  float a = width("A"), b = width("B"), q = width("?");
  EXPECT_FLOAT_EQ(a, static_cast<float>(font.glyphs['A' - 32].advanceX));
  EXPECT_FLOAT_EQ(width("AB"), a + b);
  EXPECT_FLOAT_EQ(width("AB", 32, 3), a + b + 3);  // spacing between, not after
  EXPECT_FLOAT_EQ(width("ABA", 32, 3), 2 * a + b + 6);
  EXPECT_FLOAT_EQ(width("AB", 64), 2 * (a + b));  // sizes scale the base glyphs
  EXPECT_FLOAT_EQ(width("AB\nA"), a + b);         // the widest line
  EXPECT_FLOAT_EQ(width("A\nAB", 32, 3), a + b + 3);
  EXPECT_FLOAT_EQ(MeasureTextEx(font, "A", 32, 0).y, 32);
  EXPECT_FLOAT_EQ(MeasureTextEx(font, "A\nB\nC", 20, 0).y, 20 + 2 * 22);
  EXPECT_FLOAT_EQ(MeasureTextEx(font, "", 32, 0).x, 0);
  EXPECT_FLOAT_EQ(MeasureTextEx(font, "", 32, 0).y, 0);
  // UTF-8: one character per codepoint; without a glyph, or undecodable, it is "?".
  EXPECT_FLOAT_EQ(width("\xc3\xa9"), q);             // é, two bytes
  EXPECT_FLOAT_EQ(width("\xe2\x82\xac", 32, 5), q);  // €, three bytes, one character
  EXPECT_FLOAT_EQ(width("A\xff"
                        "B"),
                  a + q + b);                 // a stray byte
  EXPECT_FLOAT_EQ(width("\xe2\x82"), 2 * q);  // a cut sequence: each byte alone
}

TEST_F(TextMeasure, DecodesUtf8LikeRaylib) {
  struct Case {
    const char* text;
    int codepoint;
    int size;
  } cases[] = {
      {"A", 'A', 1},
      {"\xc3\xa9", 0xe9, 2},
      {"\xe2\x82\xac", 0x20ac, 3},
      {"\xf0\x9f\x8e\xb5", 0x1f3b5, 4},
      {"\xc3", '?', 1},
      {"\xe2\x28\xa1", '?', 1},
      {"\x80", '?', 1},
  };
  for (const auto& c : cases) {
    int n = 0;
    EXPECT_EQ(GetCodepointNext(c.text, &n), c.codepoint) << c.text;
    EXPECT_EQ(n, c.size) << c.text;
  }
  EXPECT_EQ(GetGlyphIndex(font, 0xe9), '?' - 32);
}

TEST_F(TextMeasure, FontsHoldTheGlyphsBeyondAsciiAndAMissingOneIsOneQuestionMark) {
  const auto data = assets::uiFont();
  const auto all = TextCodepoints();
  auto present = FontCodepointsPresent(data.data(), static_cast<int>(data.size()), all);
  Font latin = LoadFontFromMemory(".ttf", data.data(), static_cast<int>(data.size()), 32,
                                  present.data(), static_cast<int>(present.size()));
  ASSERT_TRUE(IsFontValid(latin));
  const int question = GetGlyphIndex(latin, '?');
  // ü ß é – “ ” … • € and a Latin Extended-A letter: the carried font has each of them.
  for (int cp : {0xfc, 0xdf, 0xe9, 0x2013, 0x201c, 0x201d, 0x2026, 0x2022, 0x20ac, 0x153}) {
    EXPECT_NE(GetGlyphIndex(latin, cp), question) << std::hex << cp;
    EXPECT_EQ(latin.glyphs[GetGlyphIndex(latin, cp)].value, cp);
    // The built-in font of the windows that draw with it has them too.
    Font def = GetFontDefault();
    EXPECT_EQ(def.glyphs[GetGlyphIndex(def, cp)].value, cp) << std::hex << cp;
  }
  EXPECT_EQ(GetGlyphIndex(latin, 'A'), 'A' - 32);
  // A codepoint no font here has (a CJK ideograph, three bytes) is one "?", not three.
  const float q = MeasureTextEx(latin, "?", 32, 0).x;
  EXPECT_FLOAT_EQ(MeasureTextEx(latin, "\xe4\xb8\x80", 32, 0).x, q);
  EXPECT_EQ(MeasureText("\xe4\xb8\x80", 10), MeasureText("?", 10));
  UnloadFont(latin);
}

TEST_F(TextMeasure, DefaultFontScalesFromTenPixels) {
  EXPECT_TRUE(IsFontValid(GetFontDefault()));
  EXPECT_EQ(MeasureText("", 20), 0);
  int ten = MeasureText("Hi there", 10);
  EXPECT_GT(ten, 0);
  EXPECT_EQ(MeasureText("Hi there", 4), ten);       // sizes below 10 draw at 10
  EXPECT_EQ(MeasureText("Hi there", 20), 2 * ten);  // spacing grows with the size too
  Font def = GetFontDefault();
  float glyphs = 0;
  for (char ch : std::string("Hi")) glyphs += def.recs[ch - 32].width;
  EXPECT_EQ(MeasureText("Hi", 10), static_cast<int>(glyphs) + 1);
}

TEST_F(TextMeasure, TraceRecordsTextsWithTheirFont) {
  gfx::startDrawTrace();
  BeginDrawing();
  DrawTextEx(font, "Recording...", {36, 16}, 16, 0, {240, 240, 240, 255});
  DrawText("fallback", 3, 4, 13, {160, 160, 170, 255});
  EndDrawing();
  auto ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].text, "Recording...");
  EXPECT_FALSE(ops[0].defaultFont);
  EXPECT_EQ(ops[0].rec.x, 36);
  EXPECT_EQ(ops[0].fontSize, 16);
  EXPECT_FLOAT_EQ(ops[0].rec.width, MeasureTextEx(font, "Recording...", 16, 0).x);
  EXPECT_TRUE(ops[1].defaultFont);
  EXPECT_EQ(ops[1].fontSize, 13);
  EXPECT_EQ(ops[1].color.b, 170);
}

}  // namespace
}  // namespace orrindal
