// The font cache: one owned atlas per size and glyph set for the open window, shared by the
// styles that name it, released before the window closes, and never carried into the next
// window; text falls back to the built-in font until its font is loaded.
#include <gtest/gtest.h>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "ui/font_cache.h"
#include "ui/text.h"

namespace orrindal::ui {
namespace {

class FontCache : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  void TearDown() override {
    releaseFonts();
    CloseWindow();
    gfx::useRealPlatform();
  }
  static void open() {
    gfx::useScriptedPlatform();
    InitWindow(400, 300, "fonts");
    ASSERT_TRUE(IsWindowReady());
  }
};

TEST_F(FontCache, TheCarriedFontIsOwnedByItsHandle) {
  UniqueFont owned = loadCarriedFont(32, GlyphSet::ascii);
  ASSERT_TRUE(owned.valid());
  const unsigned atlas = owned.get().texture.id;
  EXPECT_EQ(gfx::scriptedTextures().at(atlas), TEXTURE_FILTER_BILINEAR);
  {
    UniqueFont moved = std::move(owned);
    // NOLINTNEXTLINE(bugprone-use-after-move): a moved-from font must be invalid
    EXPECT_FALSE(owned.valid());
    UniqueFont second = loadCarriedFont(16, GlyphSet::ascii);
    ASSERT_EQ(second.get().baseSize, 16);
    const unsigned small = second.get().texture.id;
    second = std::move(moved);  // the 16-pixel atlas goes, the 32-pixel one moves in
    EXPECT_EQ(gfx::scriptedTextures().count(small), 0u);
    EXPECT_EQ(gfx::scriptedTextures().count(atlas), 1u);
  }
  EXPECT_EQ(gfx::scriptedTextures().count(atlas), 0u);
}

TEST_F(FontCache, OneAtlasPerSizeSharedByItsStylesAndReleasedWithTheWindow) {
  const TextStyle a{28, 0.5f}, b{28, 0.0f}, c{32, 0.0f};
  EXPECT_EQ(loadedFont(a), nullptr);
  // Not loaded yet: the built-in font stands in, by DrawText's rules.
  EXPECT_EQ(measureText("Hello", 20, a), static_cast<float>(MeasureText("Hello", 20)));
  const auto before = gfx::scriptedTextures().size();
  ASSERT_TRUE(loadFont(a));
  ASSERT_TRUE(loadFont(b));
  ASSERT_TRUE(loadFont(c));
  EXPECT_EQ(gfx::scriptedTextures().size(), before + 2);
  EXPECT_EQ(loadedFont(a), loadedFont(b));
  EXPECT_EQ(loadedFont(a)->baseSize, 28);
  EXPECT_FLOAT_EQ(measureText("Hello", 20, a), MeasureTextEx(*loadedFont(a), "Hello", 20, 0.5f).x);
  EXPECT_FALSE(loadFont(TextStyle{}));  // the built-in font's style loads nothing

  releaseFonts();
  EXPECT_EQ(gfx::scriptedTextures().size(), before);
  EXPECT_EQ(loadedFont(c), nullptr);

  // A font left loaded when its window closed is not used by the next window.
  ASSERT_TRUE(loadFont(c));
  CloseWindow();
  open();
  EXPECT_EQ(loadedFont(c), nullptr);
  ASSERT_TRUE(loadFont(c));
  EXPECT_EQ(gfx::scriptedTextures().count(loadedFont(c)->texture.id), 1u);
}

}  // namespace
}  // namespace orrindal::ui
