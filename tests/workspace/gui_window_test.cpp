// The default mode end to end under Xvfb: the program opens the "Orrindal" window, the tab bar
// and the Settings tab draw, a value typed into the form is saved by Enter, two new Editor
// documents saved with Ctrl+S give two files, and the window system's close request ends the
// process with 0.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/test_support.h"
#include "tests/workspace/workspace_run.h"

namespace orrindal {
namespace {

using test::sendCloseRequest;
using test::WorkspaceRun;

TEST(WorkspaceWindow, DefaultModeSavesTypedSettingsAndEndsOnTheCloseRequest) {
  test::ensureXvfb();
  test::TempDir home;
  WorkspaceRun run(home.path());

  auto window = test::waitForWindow("Orrindal", 90);
  ASSERT_TRUE(window) << "no workspace window";
  // Keys sent while the loading screen shows are ignored, so the whole sequence is repeated
  // (each round empties the field first) until the file shows the value.
  const std::string config = home.file(".orrindal/config.json");
  bool saved = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
       !saved && std::chrono::steady_clock::now() < deadline;) {
    for (const char* key : {"F5", "Tab", "ctrl+BackSpace", "a", "b", "c", "Return"}) {
      test::pressKey(*window, key);
    }
    for (int i = 0; i < 20 && !saved; ++i) {
      saved =
          test::fileExists(config) && test::contains(test::readFile(config), "\"api_key\":\"abc\"");
      if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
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
  auto window = test::waitForWindow("Orrindal", 90);
  ASSERT_TRUE(window) << "no workspace window";
  const std::string first = home.file(".orrindal/untitled.md");
  const std::string second = home.file(".orrindal/untitled-2.md");
  // F1 shows the Editor with the keyboard in the text; keys sent while the loading screen shows
  // are ignored, so a round is repeated until its file is there.
  auto typeAndSaveUntil = [&](const char* letter, const std::string& file) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
         !test::fileExists(file) && std::chrono::steady_clock::now() < deadline;) {
      for (const char* key : {"F1", letter, "ctrl+s"}) test::pressKey(*window, key);
      test::waitFor([&] { return test::fileExists(file); }, 1);
    }
    return test::fileExists(file);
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

}  // namespace
}  // namespace orrindal
