// The window icon: the carried logo first, then logo files in the working folder, then beside
// the executable in a fixed order; unusable files are passed over silently.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "assets/assets.h"
#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "tests/support/test_support.h"
#include "ui/window_icon.h"

namespace orrindal {
namespace {

// A square PNG of `side` pixels at `path` (folders created).
void writePng(const std::string& path, int side) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  gfx::Screenshot img;
  img.width = img.height = side;
  img.rgba.assign(static_cast<std::size_t>(side) * side * 4, 200);
  ASSERT_TRUE(gfx::saveScreenshotPng(img, path));
}

class WindowIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::create_directories(dir_.file("cwd"));
    std::filesystem::current_path(dir_.file("cwd"));
    gfx::useScriptedPlatform();
  }
  void TearDown() override {
    CloseWindow();
    gfx::useRealPlatform();
    std::filesystem::current_path(old_);
  }
  int iconSide() {
    auto st = gfx::windowState();
    EXPECT_EQ(st.iconWidth, st.iconHeight);
    return st.iconWidth;
  }
  test::TempDir dir_;
  std::filesystem::path old_;
};

TEST_F(WindowIcon, CarriedLogoIsAValid1024Square) {
  auto png = assets::logoPng();
  Image img = LoadImageFromMemory(".png", png.data(), static_cast<int>(png.size()));
  ASSERT_TRUE(IsImageValid(img));
  EXPECT_EQ(img.width, 1024);
  EXPECT_EQ(img.height, 1024);
  ImageFormat(&img, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  EXPECT_EQ(img.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  UnloadImage(img);
}

TEST_F(WindowIcon, FallbackOrder) {
  const std::string exe = dir_.file("app/bin/orrindal");
  const std::vector<unsigned char> garbage{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  writePng(dir_.file("cwd/flatlogo.png"), 3);
  writePng(dir_.file("app/bin/flatlogo.png"), 5);
  InitWindow(100, 100, "icon");

  setAppWindowIconFrom(assets::logoPng(), exe);
  EXPECT_EQ(iconSide(), 1024);  // the carried logo wins over every file

  setAppWindowIconFrom({}, exe);
  EXPECT_EQ(iconSide(), 3);  // the working folder before the executable's

  std::filesystem::remove(dir_.file("cwd/flatlogo.png"));
  writePng(dir_.file("cwd/fulllogo.png"), 4);
  setAppWindowIconFrom(garbage, exe);
  EXPECT_EQ(iconSide(), 4);

  std::filesystem::remove(dir_.file("cwd/fulllogo.png"));
  setAppWindowIconFrom(garbage, exe);
  EXPECT_EQ(iconSide(), 5);

  // A file that is no image is passed over; the shared icon folders come last, 512 before 256,
  // our own name before the older one.
  test::writeFile(dir_.file("app/bin/flatlogo.png"), "junk");
  writePng(dir_.file("app/share/icons/hicolor/256x256/apps/com.orrindal.orrindal.png"), 6);
  writePng(dir_.file("app/share/icons/hicolor/512x512/apps/io.orrin.sarnwick.png"), 7);
  setAppWindowIconFrom({}, exe);
  EXPECT_EQ(iconSide(), 6);
  writePng(dir_.file("app/flatlogo.png"), 8);  // "/../flatlogo.png" comes before both
  setAppWindowIconFrom({}, exe);
  EXPECT_EQ(iconSide(), 8);
}

TEST_F(WindowIcon, NothingUsableKeepsTheDefaultIcon) {
  setAppWindowIconFrom(assets::logoPng(), "");  // no window yet: nothing happens
  InitWindow(100, 100, "icon");
  EXPECT_EQ(iconSide(), 0);
  setAppWindowIconFrom({}, "orrindal");  // no folder to look in
  EXPECT_EQ(iconSide(), 0);
  setAppWindowIconFrom({}, dir_.file("nowhere/orrindal"));
  EXPECT_EQ(iconSide(), 0);
  setAppWindowIcon();
  EXPECT_EQ(iconSide(), 1024);
}

}  // namespace
}  // namespace orrindal
