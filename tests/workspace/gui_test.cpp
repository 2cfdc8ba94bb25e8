// The workspace window's frame loop on the scripted platform: the frame-rate rule, the layouts,
// the F-keys, the status clock, the loading screen and the loaders' hand-over, the model
// hand-over and the exit order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "speech/model_download.h"
#include "tests/support/draw_trace.h"
#include "tests/support/test_support.h"
#include "workspace/gui.h"
#include "workspace/settings_tab.h"

namespace orrindal {
namespace {

using test::has;
using test::textsOfFrame;

using gfx::InputScript;

struct Snap {
  GuiTab tab;
  int target_fps;
  int layer_fps;  // what the window library was last asked for
  std::uint64_t idle_frames;
  bool data_ready;
  bool compact;
  bool editing;
  int focus;
  std::string status;
  Color status_color;
  Rectangle panel;
};

// One run of the window on the scripted platform, in a temporary home. Input given to
// `afterReady` is placed relative to the first frame that sees the data loaded: its frame 0 is
// snaps[base].
class GuiRun {
 public:
  test::TempDir home;
  test::ScopedEnv homeVar{"HOME", home.path()};
  test::ScopedEnv profileVar{"USERPROFILE", std::nullopt};
  Config config = defaultConfig();
  GuiRunOptions options;
  gfx::ScriptedPlatformOptions platform;
  InputScript afterReady;
  std::vector<Snap> snaps;
  long base = -1;

  void run(const InputScript& script = {}) {
    gfx::useScriptedPlatform(script, platform);
    auto user = options.after_frame;
    GuiRunOptions o = options;
    o.after_frame = [&](const GuiState& s) {
      snaps.push_back({s.tab, s.target_fps, gfx::windowState().targetFps, s.idle_frames,
                       s.data_ready.load(), s.compact, s.editing(), s.settings_focus,
                       std::string(s.status.view()), s.status.color, s.layout.panel});
      const long k = static_cast<long>(snaps.size()) - 1;
      if (base < 0 && s.data_ready.load()) {
        // This frame's poll for frame k + 1 has run: the next events can arrive at k + 2.
        base = k + 2;
        InputScript shifted;
        for (auto e : afterReady.events) {
          e.frame += base;
          shifted.events.push_back(e);
        }
        gfx::addScriptedInput(shifted);
      }
      if (user) user(s);
      if (snaps.size() > 5000) gfx::requestWindowClose();  // never hang on a lost close
    };
    EXPECT_TRUE(runGui(config, o));  // the window opened and ran to its close
    gfx::useRealPlatform();
  }
  const Snap& at(long rel) const { return snaps.at(static_cast<std::size_t>(base + rel)); }
};

Vector2 centre(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

TEST(FrameRate, ThirtyIdleFramesKeepTheRateTheNextDropsTo8AndAnyInputWakesIt) {
  struct Case {
    const char* name;
    InputScript wake;
  };
  std::vector<Case> cases{
      {"mouse move", InputScript().at(40).mouseMove(5, 5)},
      {"key press", InputScript().at(40).tap(KEY_A)},
      {"wheel", InputScript().at(40).wheel(1)},
      {"left button held", InputScript().at(40).mouseDown(MOUSE_BUTTON_LEFT)},
      {"right button held", InputScript().at(40).mouseDown(MOUSE_BUTTON_RIGHT)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuiRun run;
    run.afterReady = c.wake;
    run.afterReady.at(42).requestClose();
    run.run();
    ASSERT_GE(run.base, 0);
    ASSERT_GT(run.base + 40, 31) << "the wake must come after the drop";
    EXPECT_EQ(run.snaps[29].target_fps, 60);
    EXPECT_EQ(run.snaps[29].idle_frames, 30u);
    EXPECT_EQ(run.snaps[30].target_fps, 8);
    EXPECT_EQ(run.snaps[30].layer_fps, 8);
    EXPECT_EQ(run.at(39).target_fps, 8);
    EXPECT_EQ(run.at(40).target_fps, 60);
    EXPECT_EQ(run.at(40).layer_fps, 60);
    EXPECT_EQ(run.at(40).idle_frames, 0u);
  }
}

TEST(FrameRate, BusyFramesRunAt30AndTheTargetIsRequestedOnlyOnChange) {
  gfx::useScriptedPlatform();
  InitWindow(400, 300, "rate");
  struct Step {
    bool idle, busy;
    int target;
  };
  // A busy frame is never idle; idle frames after it keep 30 until the 31st.
  std::vector<Step> steps{
      {false, true, 30}, {false, true, 30}, {false, false, 60}, {false, true, 30}};
  for (int i = 0; i < 31; ++i) steps.push_back({true, false, i < 30 ? 30 : 8});
  steps.push_back({false, true, 30});
  auto s = std::make_unique<GuiState>();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    SetTargetFPS(1);  // only a change of target reaches the window library again
    int before = s->target_fps;
    applyFrameRateRule(*s, steps[i].idle, steps[i].busy);
    EXPECT_EQ(s->target_fps, steps[i].target);
    EXPECT_EQ(gfx::windowState().targetFps, before == steps[i].target ? 1 : steps[i].target);
  }
  CloseWindow();
  gfx::useRealPlatform();
}

TEST(Layout, BelowTwelveHundredPixelsIsCompact) {
  struct Case {
    int width;
    bool compact;
    Rectangle tab_bar, panel, first_tab;
  };
  // tw = (W - 2 pad - 56) / 5: 1199 -> 223 (pad 14), 1200 -> 220 (pad 20).
  std::vector<Case> cases{
      {1199, true, {14, 14, 1171, 56}, {14, 80, 1171, 784}, {22, 20, 223, 44}},
      {1200, false, {20, 20, 1160, 56}, {20, 90, 1160, 768}, {28, 26, 220, 44}},
  };
  auto same = [](Rectangle a, Rectangle b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    GuiLayout l = computeLayout(c.width, 900);
    EXPECT_TRUE(same(l.tab_bar, c.tab_bar));
    EXPECT_TRUE(same(l.panel, c.panel));
    EXPECT_TRUE(same(l.tab_rects[0], c.first_tab));
    EXPECT_EQ(l.tab_rects[4].x, c.first_tab.x + 4 * (c.first_tab.width + 10));
    // The window takes its monitor's size, and the loop lays out for it.
    GuiRun run;
    run.platform.monitors = {{0, 0, c.width, 900}};
    run.afterReady.at(1).requestClose();
    run.run();
    EXPECT_EQ(run.at(0).compact, c.compact);
    EXPECT_TRUE(same(run.at(0).panel, c.panel));
  }
}

// Keys pressed in one frame switch in the order they came: the last one pressed wins. Each switch
// hands the rest of the frame's events to the new tab in the next frame, so a burst of n switches
// has settled n - 1 frames later.
TEST(FunctionKeys, TheLastSwitchPressedWinsAndSetsTheEditingFlag) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    GuiTab tab;
    bool editing;
  };
  std::vector<Case> cases{
      {"F1", {KEY_F1}, GuiTab::editor, true},
      {"F2", {KEY_F2}, GuiTab::talk, false},
      {"F1 then F3", {KEY_F1, KEY_F3}, GuiTab::recent, false},
      {"F3 then F1", {KEY_F3, KEY_F1}, GuiTab::editor, true},
      {"F4", {KEY_F4}, GuiTab::player, false},
      {"F1 to F5", {KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5}, GuiTab::settings, false},
      {"F5 to F1", {KEY_F5, KEY_F4, KEY_F3, KEY_F2, KEY_F1}, GuiTab::editor, true},
      // Tab gives a settings field the keyboard; the switch after it takes it away.
      {"F5, Tab, F2", {KEY_F5, KEY_TAB, KEY_F2}, GuiTab::talk, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuiRun run;
    run.afterReady.at(0);
    for (int k : c.keys) run.afterReady.tap(k);
    run.afterReady.at(8).requestClose();
    run.run();
    long switches = 0;
    for (int k : c.keys) switches += k != KEY_TAB;
    const Snap& settled = run.at(switches - 1);
    EXPECT_EQ(settled.tab, c.tab);
    EXPECT_EQ(settled.editing, c.editing);
    EXPECT_EQ(settled.focus, -1);
    EXPECT_EQ(run.at(7).tab, c.tab);
  }
}

// One late frame holds text, a switch to Talk, Down, a switch back and more text: the text typed
// before the first switch and after the second reaches the Editor, Down moves the Talk list one
// row. The switches are F-keys or presses on the tab bar.
TEST(FunctionKeys, EventsBeforeASwitchGoToTheTabThatWasCurrentAndAfterItToTheNew) {
  const GuiLayout layout = computeLayout(1920, 1080);
  auto click = [&](InputScript& s, GuiTab tab) {
    const std::size_t i = static_cast<std::size_t>(
        std::find(kTabBarOrder.begin(), kTabBarOrder.end(), tab) - kTabBarOrder.begin());
    s.mouseMove(centre(layout.tab_rects[i]).x, centre(layout.tab_rects[i]).y)
        .click(MOUSE_BUTTON_LEFT);
  };
  struct Case {
    const char* name;
    std::function<void(InputScript&, GuiTab)> toTab;
  };
  const std::vector<Case> cases{
      {"F-keys", [](InputScript& s, GuiTab t) { s.tap(t == GuiTab::talk ? KEY_F2 : KEY_F1); }},
      {"tab bar", click},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuiRun run;
    for (int i = 1; i <= 3; ++i) {
      run.home.write(".orrindal/conversations/" + std::to_string(i) + "00.jsonl",
                     "{\"ts\":" + std::to_string(i) +
                         ",\"role\":\"user\",\"language\":\"en\",\"text\":\"hi\"}\n");
    }
    std::uint64_t talkRow = 99;
    std::string text;
    run.options.after_frame = [&](const GuiState& s) {
      talkRow = s.talk.selection;
      text = std::string(s.editor.docs[0].textView());
    };
    run.afterReady.at(0).tap(KEY_F1);  // the Editor has the keyboard
    run.afterReady.at(2).type("ab");
    c.toTab(run.afterReady, GuiTab::talk);
    run.afterReady.tap(KEY_DOWN);
    c.toTab(run.afterReady, GuiTab::editor);
    run.afterReady.type("cd").tap(KEY_ENTER);
    run.afterReady.at(8).requestClose();
    run.run();
    EXPECT_EQ(text, "abcd\n");
    EXPECT_EQ(talkRow, 1u);
    EXPECT_EQ(run.at(7).tab, GuiTab::editor);
    EXPECT_TRUE(run.at(7).editing);
  }
}

TEST(StatusLine, TheClockTakesAtMostAQuarterSecondPerFrame) {
  struct Case {
    float seconds, frame, left;
    bool shown;
  };
  std::vector<Case> cases{
      {4.0f, 1.0f / 60, 4.0f - 1.0f / 60, true},
      {4.0f, 3.0f, 3.75f, true},  // a blocked frame takes only the cap
      {0.2f, 0.25f, -0.05f, false},
      {0.0f, 1.0f, 0.0f, false},  // nothing shown: nothing counted
  };
  for (const auto& c : cases) {
    StatusLine s;
    setStatus(s, "x", StatusKind::info);
    s.seconds = c.seconds;
    if (c.seconds == 0) s.text.clear();
    tickStatus(s, c.frame);
    EXPECT_NEAR(s.seconds, c.left, 1e-5);
    EXPECT_EQ(!s.text.empty(), c.shown);
  }
  StatusLine s;
  setStatus(s, std::string(300, 'a'), StatusKind::failure);
  EXPECT_EQ(s.text.size(), StatusLine::kCap);
  EXPECT_EQ(s.seconds, 4.0f);
  EXPECT_EQ(s.color.r, 255);
  EXPECT_EQ(s.color.g, 107);
}

TEST(StatusLine, ASaveStatusSurvivesALongFrameKeepsTheRateUpAndGoesAfterFourSeconds) {
  GuiRun run;
  run.afterReady.at(0).tap(KEY_F5).at(1).tap(KEY_TAB).at(2).tap(KEY_ENTER).at(3).stall(3.0);
  run.afterReady.at(400).requestClose();
  run.run();
  ASSERT_GE(run.base, 0);
  EXPECT_EQ(run.at(2).status, "Settings saved");
  EXPECT_EQ(run.at(2).status_color.g, 214);
  // The frame after the 3-second stall still shows it.
  EXPECT_EQ(run.at(3).status, "Settings saved");
  long last = -1;
  for (long k = 2; k < 400; ++k) {
    if (run.at(k).status.empty()) break;
    last = k;
    EXPECT_NE(run.at(k).target_fps, 8) << k;
  }
  // 4 s at 60 frames per second, minus the quarter second the stall counted for.
  EXPECT_NEAR(static_cast<double>(last - 2), (4.0 - 0.25) * 60, 3);
  EXPECT_TRUE(run.at(last + 1).status.empty());
  EXPECT_TRUE(
      test::contains(test::readFile(run.home.file(".orrindal/config.json")), "\"api_url\""));
}

TEST(Loading, ATabClickedWhileLoadingIsShownOnceLoadedAndNoTabInputRunsBefore) {
  GuiRun run;
  std::atomic<bool> release{false};
  run.options.data_loader_hold = [&] { test::holdUntil(release); };
  run.options.after_frame = [&](const GuiState&) {
    if (run.snaps.size() >= 6) release = true;
  };
  const GuiLayout layout = computeLayout(1920, 1080);
  InputScript script;
  script.at(2)
      .mouseMove(centre(layout.tab_rects[2]).x, centre(layout.tab_rects[2]).y)
      .click(MOUSE_BUTTON_LEFT);
  script.at(3).tap(KEY_F5);  // F-keys wait for the data
  run.afterReady.at(1).requestClose();
  gfx::startDrawTrace();
  run.run(script);
  auto trace = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  ASSERT_GE(run.base, 6);
  EXPECT_FALSE(run.snaps[2].data_ready);
  EXPECT_EQ(run.snaps[1].tab, GuiTab::editor);
  EXPECT_EQ(run.snaps[2].tab, GuiTab::recent);
  EXPECT_EQ(run.snaps[3].tab, GuiTab::recent);
  EXPECT_EQ(run.at(0).tab, GuiTab::recent);
  auto loading = textsOfFrame(trace, 2);
  EXPECT_TRUE(has(loading, "Loading")) << ::testing::PrintToString(loading);
  EXPECT_TRUE(has(loading, "Loading data..."));
  EXPECT_TRUE(has(loading, "Recent"));
  auto shown = textsOfFrame(trace, run.base);
  EXPECT_TRUE(has(shown, "Last Spoken")) << ::testing::PrintToString(shown);
  EXPECT_FALSE(has(shown, "Loading data..."));
}

TEST(Loading, ClosingWhileBothLoadersRunWaitsForBoth) {
  GuiRun run;
  std::atomic<bool> closeSeen{false};
  std::atomic<int> finished{0};
  auto hold = [&] {
    test::holdUntil(closeSeen);
    ++finished;
  };
  run.options.data_loader_hold = hold;
  run.options.player_loader_hold = hold;
  run.options.after_frame = [&](const GuiState&) {
    if (run.snaps.size() == 3) closeSeen = true;
  };
  const std::string draft = run.home.write(".orrindal/editor-draft.txt", "kept draft");
  run.run(InputScript().at(3).requestClose());
  EXPECT_EQ(run.snaps.size(), 3u);
  EXPECT_FALSE(run.snaps.back().data_ready);
  EXPECT_EQ(finished.load(), 2);
  // The exit's write-back ran after the loader had filled document 0: the draft is intact.
  EXPECT_EQ(test::readFile(draft), "kept draft");
}

TEST(Exit, TextTypedIntoTheUntitledDocumentGoesToTheDraft) {
  GuiRun run;
  run.home.write(".orrindal/editor-draft.txt", "old ");
  // F1 gives the document the keyboard; the caret stands at the end of the loaded draft.
  run.afterReady.at(0).tap(KEY_F1).at(1).type("new").at(3).requestClose();
  run.run();
  EXPECT_EQ(test::readFile(run.home.file(".orrindal/editor-draft.txt")), "old new");
}

TEST(Loading, ARefusedThreadRunsTheLoaderBeforeTheFirstFrame) {
  GuiRun run;
  run.options.start_thread = [](const std::function<void()>&) -> Result<Thread> {
    return Unexpected(Error::ThreadSpawnFailed);
  };
  test::StderrCapture err;
  run.run(InputScript().at(1).requestClose());
  std::string log = err.text();
  EXPECT_TRUE(test::contains(
      log, "warning: init thread spawn failed: error.Unexpected; running synchronously\n"))
      << log;
  EXPECT_TRUE(test::contains(
      log, "warning: player init thread spawn failed: error.Unexpected; running synchronously\n"));
  ASSERT_FALSE(run.snaps.empty());
  EXPECT_TRUE(run.snaps[0].data_ready);
}

// Publishes a finished download as the download worker does.
void publishFinishedModel(const std::string& path) {
  auto& st = modelDownloadStatus();
  {
    std::lock_guard lock(st.lock);
    modelReadyMailbox().path = path;
  }
  modelReadyMailbox().ready.store(1);
}

TEST(ModelHandover, AFinishedDownloadFillsModelPathAndSavesOnTheFirstLoadedFrame) {
  struct Case {
    const char* name;
    bool breakSave;
  };
  for (const Case& c : {Case{"save works", false}, Case{"save fails", true}}) {
    SCOPED_TRACE(c.name);
    GuiRun run;
    if (c.breakSave) test::writeFile(run.home.file(".orrindal"), "not a folder");
    const std::string model = run.home.path() + "/models/x/model.onnx";
    publishFinishedModel(model);
    std::atomic<bool> release{false};
    run.options.data_loader_hold = [&] { test::holdUntil(release); };
    run.options.after_frame = [&](const GuiState&) {
      if (run.snaps.size() >= 3) release = true;
    };
    run.afterReady.at(1).requestClose();
    gfx::startDrawTrace();
    run.run();
    auto trace = gfx::takeDrawTrace();
    gfx::stopDrawTrace();
    ASSERT_GE(run.base, 3);
    // The first frame drawn without the loading screen.
    long firstLoaded = 0;
    while (has(textsOfFrame(trace, firstLoaded), "Loading data...")) ++firstLoaded;
    ASSERT_GE(firstLoaded, 3);
    ASSERT_LT(firstLoaded, static_cast<long>(run.snaps.size()));
    EXPECT_TRUE(run.snaps[static_cast<std::size_t>(firstLoaded - 1)].status.empty())
        << "taken during loading";
    const Snap& first = run.snaps[static_cast<std::size_t>(firstLoaded)];
    EXPECT_EQ(run.config.model_path, model);
    EXPECT_EQ(modelReadyMailbox().ready.load(), 0);
    if (c.breakSave) {
      EXPECT_TRUE(first.status.starts_with("Save failed: error.")) << first.status;
      EXPECT_EQ(first.status_color.r, 255);
    } else {
      EXPECT_EQ(first.status, "Local model ready and saved");
      EXPECT_EQ(first.status_color.g, 214);
      EXPECT_TRUE(test::contains(test::readFile(run.home.file(".orrindal/config.json")), model));
    }
  }
}

}  // namespace
}  // namespace orrindal
