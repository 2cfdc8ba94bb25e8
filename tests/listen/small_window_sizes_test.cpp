// The snippets and history windows at every size the window system gives them: laid out for the
// size they have (nothing drawn past their edges, the rows that fit), and alive down to 1 x 1.
// Scripted monitors for the layout; the real program under an 800 x 600 Xvfb for the shrink to
// the screen, a resize to 1 x 1 and the close button.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gfx/gfx_test_support.h"
#include "listen/history_window.h"
#include "listen/snippets_log.h"
#include "listen/snippets_window.h"
#include "platform/clock.h"
#include "tests/support/held_program.h"
#include "tests/support/test_support.h"
#include "tests/support/window_program.h"
#include "tests/workspace/workspace_run.h"

namespace orrindal {
namespace {

using gfx::InputScript;
using test::contains;

// A home folder for either window: twelve snippets a minute old, eight history recordings.
struct WindowHome {
  test::TempDir dir;
  test::ScopedEnv home{"HOME", dir.path()};
  test::ScopedEnv profile{"USERPROFILE", std::nullopt};
  WindowHome() {
    std::string log;
    for (int i = 0; i < 12; ++i)
      log += snippetLine(nowMillis() - 60'000, SnippetKind::transcribe,
                         "snippet " + std::to_string(i) + " " + std::string(200, 'x'));
    dir.write(".orrindal/snippets.jsonl", log);
    for (int i = 0; i < 8; ++i)
      dir.write(".orrindal/audio-history/" + std::to_string(1000 + i) + "-cloud.txt",
                "text " + std::to_string(i) + " " + std::string(300, 'y'));
  }
};

struct SmallWindowCase {
  const char* name;
  std::function<Result<>()> run;
  std::size_t full_rows;  // the rows shown at the window's own size
};

const SmallWindowCase kWindows[] = {
    {"snippets", [] { return runSnippetsOverlay(); }, kSnippetRows},
    {"history", [] { return runHistoryOverlay(Config{}); }, kHistoryRows},
};

TEST(SmallWindowSizes, EveryPartIsDrawnInsideTheWindowAtTheSizeItHas) {
  struct Size {
    int width, height;
    bool fits;  // large enough for every part to be inside
  } sizes[] = {{880, 600, true}, {800, 600, true}, {600, 400, true},
               {400, 250, true}, {120, 90, false}, {1, 1, false}};
  for (const SmallWindowCase& w : kWindows) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::string(w.name) + " " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      WindowHome home;
      // The monitor is the size: the window is shrunk to it when it opens.
      gfx::useScriptedPlatform(InputScript().at(2).tap(KEY_DOWN).at(3).tap(KEY_ESCAPE),
                               {.monitors = {{0, 0, size.width, size.height}}});
      gfx::startDrawTrace();
      auto r = w.run();
      auto ops = gfx::takeDrawTrace();
      gfx::stopDrawTrace();
      EXPECT_TRUE(r);
      const gfx::WindowState s = gfx::windowState();
      const float right = static_cast<float>(std::min(s.width, size.width));
      const float bottom = static_cast<float>(std::min(s.height, size.height));
      int rows = 0, frames = 0;
      for (const gfx::DrawOp& op : ops) {
        if (op.frame != 1) {
          frames = std::max(frames, static_cast<int>(op.frame));
          continue;
        }
        // Each row is a filled rectangle 18 pixels from the left edge below the header.
        if (op.kind == gfx::DrawKind::Rectangle && op.rec.x == 18 && op.rec.y >= 86) ++rows;
        if (!size.fits || op.kind == gfx::DrawKind::Clear) continue;
        EXPECT_LE(op.rec.x + op.rec.width, right) << op.text << " " << static_cast<int>(op.kind);
        EXPECT_LE(op.rec.y + op.rec.height, bottom) << op.text << " " << static_cast<int>(op.kind);
      }
      EXPECT_GE(frames, 2);  // went on drawing after the first frame until Esc
      if (size.fits) {
        EXPECT_GE(rows, 1);
        EXPECT_LE(static_cast<std::size_t>(rows), w.full_rows);
      }
      if (size.width >= 760 && size.height >= 560) {
        EXPECT_EQ(static_cast<std::size_t>(rows), w.full_rows);
      }
    }
  }
  gfx::useRealPlatform();
}

// The real program on an 800 x 600 screen: the window fits the screen with its right border on
// it, lives through a resize to 1 x 1, keeps what was typed and closes with the close button.
TEST(SmallWindowSizesProgram, ShrunkToTheScreenAndTo1x1ItDrawsKeepsItsTextAndCloses) {
  test::ensureXvfb("800x600x24");
  struct Case {
    const char* name;
    const char* mode;
    const char* title;
    int width;  // on this screen
    const char* typed;
    bool close;  // the close button at 1 x 1; else back to full size and Enter
    std::string line;
  } cases[] = {
      {"snippets: a query typed before 1x1 still picks the entry", "--snippets",
       "Orrindal Snippets", 800, "bt", false, "info: snippet pasted (8 bytes)\n"},
      {"snippets closed at 1x1", "--snippets", "Orrindal Snippets", 800, "", true, ""},
      {"history closed at 1x1", "--history", "Orrindal History", 760, "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home, bin;
    home.write(".orrindal/snippets.jsonl",
               snippetLine(1000, SnippetKind::transcribe, "alpha one") +
                   snippetLine(2000, SnippetKind::command, "beta two") +
                   snippetLine(3000, SnippetKind::clipboard, "gamma three"));
    home.write(".orrindal/audio-history/2000-transcribe.txt", "from the history window");
    test::writeStub(bin.path(), "xdotool", "exit 0");
    test::ProgramRun run({c.mode}, {{"HOME", home.path()},
                                    {"PATH", bin.path() + ":" + std::string(std::getenv("PATH"))}});
    auto window = test::waitForWindow(c.title);
    ASSERT_TRUE(window) << "no window";
    ASSERT_TRUE(test::waitViewable(*window));
    std::optional<std::array<int, 4>> g;
    auto sized = [&](int w, int h) {
      return test::waitFor(
          [&] {
            g = test::windowGeometry(*window);
            return g && (*g)[2] == w && (*g)[3] == h;
          },
          30);
    };
    // The window maps at its first place and is moved once drawn: centred on the screen.
    const int height = c.width == 800 ? 600 : 560;
    ASSERT_TRUE(test::waitFor(
        [&] {
          return sized(c.width, height) && (*g)[0] == (800 - c.width) / 2 &&
                 (*g)[1] == (600 - height) / 2;
        },
        60));
    // The panel's right border, 2 pixels wide ending 2 pixels inside the right edge, is drawn
    // on the screen.
    const int x = (*g)[0] + (*g)[2] - 4, y = (*g)[1] + (*g)[3] / 2;
    auto grab = test::waitForScreen(x, y, 4, 1, [](const test::ScreenGrab& s) {
      return s.at(1, 0) == std::array<int, 3>{240, 240, 240};
    });
    EXPECT_EQ(grab.at(1, 0), (std::array<int, 3>{240, 240, 240})) << "no border at x " << x;
    for (const char* k = c.typed; *k; ++k) EXPECT_TRUE(test::pressKey(*window, {*k}));
    ASSERT_TRUE(test::xdotool({"windowsize", *window, "1", "1"}));
    ASSERT_TRUE(sized(1, 1));
    if (c.close) {
      // Sent again until it ends: a request that arrives while the window is busy is kept, one
      // that arrives before the program listens is not.
      test::repeatUntil([&] { test::sendCloseRequest(*window); }, [&] { return run.done(); }, 1);
    } else {
      ASSERT_TRUE(test::xdotool({"windowsize", *window, std::to_string(c.width), "600"}));
      ASSERT_TRUE(sized(c.width, 600));
      test::repeatUntil([&] { test::pressKey(*window, "Return"); }, [&] { return run.done(); }, 1);
    }
    const test::BinaryRun& r = run.wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (c.close) {
      EXPECT_FALSE(contains(r.err, "pasted")) << r.err;
    } else {
      EXPECT_TRUE(contains(r.err, c.line)) << r.err;
    }
  }
}

}  // namespace
}  // namespace orrindal
