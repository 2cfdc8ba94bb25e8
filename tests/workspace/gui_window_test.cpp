// The default mode end to end under Xvfb: the program opens the "Orrindal" window, the tab bar
// and the Settings tab draw, a value typed into the form is saved by Enter, two new Editor
// documents saved with Ctrl+S give two files, and the window system's close request ends the
// process with 0. A window manager that makes the window smaller than it asks for, down to 1 x 1,
// neither stops it nor loses the draft. A document tab's close mark takes clicks wherever its
// "x" is drawn.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "tests/support/held_program.h"
#include "tests/support/test_support.h"
#include "tests/workspace/clipboard_wait.h"
#include "tests/workspace/workspace_run.h"
#include "workspace/editor.h"
#include "workspace/editor_layout.h"
#include "workspace/gui.h"
#include "workspace/widgets.h"

namespace orrindal {
namespace {

using test::sendCloseRequest;
using test::WorkspaceRun;

TEST(WorkspaceWindow, DefaultModeSavesTypedSettingsAndEndsOnTheCloseRequest) {
  test::ensureXvfb();
  test::TempDir home;
  WorkspaceRun run(home.path());

  auto window = test::waitForWindow("Orrindal");
  ASSERT_TRUE(window) << "no workspace window";
  // Keys sent while the loading screen shows are ignored, so the whole sequence is repeated
  // (each round empties the field first) until the file shows the value.
  const std::string config = home.file(".orrindal/config.json");
  const bool saved = test::repeatUntil(
      [&] {
        for (const char* key : {"F5", "Tab", "ctrl+BackSpace", "a", "b", "c", "Return"})
          test::pressKey(*window, key);
      },
      [&] {
        return test::fileExists(config) &&
               test::contains(test::readFile(config), "\"api_key\":\"abc\"");
      },
      1);
  EXPECT_TRUE(saved) << (test::fileExists(config) ? test::readFile(config) : "no config.json");

  // The Settings tab is current: its tab has the accent border, the window its background. The
  // program draws on its own time, so the screen is read until the frame that shows it arrives.
  // 1280 wide: pad 20, tab width (1280 - 40 - 56) / 5 = 236; Settings is the fifth tab.
  const int borderX = 20 + 8 + 4 * 246 + 100, borderY = 26;
  const std::array<int, 3> accent{74, 198, 255}, background{16, 21, 30};
  const test::ScreenGrab shot = test::waitForScreen(0, 0, 1280, 40, [&](const test::ScreenGrab& g) {
    return g.at(borderX, borderY) == accent && g.at(5, 5) == background;
  });
  EXPECT_EQ(shot.at(borderX, borderY), accent);
  EXPECT_EQ(shot.at(5, 5), background);

  // Esc is only a key for the tabs; the close request ends the window.
  test::pressKey(*window, "Escape");
  ASSERT_TRUE(sendCloseRequest(*window));
  const test::BinaryRun& result = run.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
}

// Each new document's first save takes a name of its own: the second never replaces the first.
TEST(WorkspaceWindow, TwoNewDocumentsSavedGiveTwoFiles) {
  test::ensureXvfb();
  test::TempDir home;
  WorkspaceRun run(home.path());
  auto window = test::waitForWindow("Orrindal");
  ASSERT_TRUE(window) << "no workspace window";
  const std::string first = home.file(".orrindal/untitled.md");
  const std::string second = home.file(".orrindal/untitled-2.md");
  // F1 shows the Editor with the keyboard in the text; keys sent while the loading screen shows
  // are ignored, so a round is repeated until its file is there.
  auto typeAndSaveUntil = [&](const char* letter, const std::string& file) {
    return test::repeatUntil(
        [&] {
          for (const char* key : {"F1", letter, "ctrl+s"}) test::pressKey(*window, key);
        },
        [&] { return test::fileExists(file); }, 1);
  };
  ASSERT_TRUE(typeAndSaveUntil("a", first));
  test::pressKey(*window, "ctrl+n");
  ASSERT_TRUE(typeAndSaveUntil("b", second));
  ASSERT_TRUE(sendCloseRequest(*window));
  const test::BinaryRun& result = run.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(test::readFile(first).find('b'), std::string::npos);
  EXPECT_EQ(test::readFile(second).find('a'), std::string::npos);
  EXPECT_EQ(test::fileMode(first), 0600);
  EXPECT_EQ(test::fileMode(second), 0600);
}

// Made narrower than the editing view's margins (300 x 400) or down to 1 x 1, with the preview
// off and on, the window goes on taking keys (and so drawing: each key is taken inside a frame),
// closes on the close request and keeps the typed text in the draft.
TEST(WorkspaceWindow, ASizeBelowTheMinimumKeepsTheWindowWorkingAndTheDraftKept) {
  struct Case {
    int w, h;
    bool preview;
  };
  const Case cases[] = {{300, 400, false}, {300, 400, true}, {1, 1, false}, {1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.preview ? " preview" : ""));
    test::ensureXvfb();
    test::TempDir home;
    const std::string draft = home.write(".orrindal/editor-draft.txt", "abc", 0600);
    test::WorkspaceRun run(home.path());
    auto window = test::waitForWindow("Orrindal");
    ASSERT_TRUE(window) << "no workspace window";
    ASSERT_TRUE(test::editorHolds(*window, "abc"));
    if (c.preview) test::pressKey(*window, "ctrl+p");
    ASSERT_TRUE(test::xdotool({"windowsize", *window, std::to_string(c.w), std::to_string(c.h)}));
    for (const char* key : {"End", "z", "ctrl+c"}) test::pressKey(*window, key);
    EXPECT_EQ(test::clipboardOnceItHolds("abcz"), "abcz");
    ASSERT_TRUE(test::sendCloseRequest(*window));
    const test::BinaryRun& result = run.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(test::readFile(draft), "abcz");
  }
}

// A document tab's close mark in a real window: every pixel its "x" draws lies in the square that
// takes the mark's click, and a click on the glyph's lowest drawn row closes the document.
TEST(DocumentTabs, AClickAnywhereOnTheDrawnCloseMarkClosesTheDocument) {
  constexpr int kW = 1366, kH = 768;
  test::ensureXvfb();
  test::TempDir home;
  test::ScopedEnv homeVar("HOME", home.path());
  auto state = std::make_unique<EditorState>();
  resetEditorState(*state);
  ASSERT_TRUE(addEditorDocument(*state));  // two documents: each tab shows its close mark
  gfx::useRealPlatform();
  InitWindow(kW, kH, "close mark");
  ASSERT_TRUE(IsWindowReady());
  loadUiFont();
  SetTargetFPS(60);
  const Rectangle panel = computeLayout(kW, kH).panel;
  const SetStatus status = [](std::string_view, Color) {};
  auto frame = [&] {
    BeginDrawing();
    ClearBackground(kWindowBackground);
    drawEditorTab(*state, panel, status);
    EndDrawing();
  };
  // The current (second) tab: the one with the accent border in the row.
  gfx::startDrawTrace();
  frame();
  Rectangle tab{};
  for (const auto& op : gfx::takeDrawTrace()) {
    if (op.kind == gfx::DrawKind::RectangleLines && op.rec.height == 32 &&
        op.color.r == kAccent.r && op.color.g == kAccent.g && op.color.b == kAccent.b) {
      tab = op.rec;
    }
  }
  gfx::stopDrawTrace();
  ASSERT_GT(tab.width, 0);
  const Rectangle square = docTabClose(tab);

  gfx::Screenshot shot;
  const long shotFrame = gfx::windowState().frames;
  gfx::setFrameHook([&](long f) {
    if (f == shotFrame) shot = gfx::readScreenPixels();
  });
  frame();
  gfx::setFrameHook(nullptr);
  ASSERT_GT(shot.width, 0);
  // The glyph's pixels: what differs from the tab's fill right of its label, inside its border.
  constexpr Color kFill{34, 45, 61, 255};
  int inkPixels = 0, lowestX = 0, lowestY = -1;
  for (int y = static_cast<int>(tab.y) + 2; y < static_cast<int>(tab.y + tab.height) - 2; ++y) {
    for (int x = static_cast<int>(square.x) - 4; x < static_cast<int>(tab.x + tab.width) - 2; ++x) {
      const Color got = shot.at(x, y);
      if (got.r == kFill.r && got.g == kFill.g && got.b == kFill.b) continue;
      ++inkPixels;
      EXPECT_TRUE(CheckCollisionPointRec({x + 0.5f, y + 0.5f}, square))
          << "the close mark draws at " << x << "," << y << " outside its square";
      if (y > lowestY) {
        lowestX = x;
        lowestY = y;
      }
    }
  }
  ASSERT_GE(inkPixels, 4) << "no close mark drawn";

  auto window = test::waitForWindow("close mark");
  ASSERT_TRUE(window);
  ASSERT_TRUE(test::xdotool({"mousemove", "--window", *window, "--sync", std::to_string(lowestX),
                             std::to_string(lowestY), "click", "1"}));
  const test::Deadline deadline(60);
  while (state->count == 2 && !deadline.passed()) frame();
  EXPECT_EQ(state->count, 1u) << "a click at " << lowestX << "," << lowestY << " left the tab open";
  unloadUiFont();
  CloseWindow();
}

}  // namespace
}  // namespace orrindal
