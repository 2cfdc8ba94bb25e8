// Input and window state of the layer on the scripted platform: latching between frames, the
// key and character queues, mouse, wheel, dropped files, close requests and the frame clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gfx/gfx_ext.h"
#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using gfx::InputScript;

void frame() {
  BeginDrawing();
  EndDrawing();
}

class Scripted : public ::testing::Test {
 protected:
  void open(InputScript script, gfx::ScriptedPlatformOptions opts = {}) {
    gfx::useScriptedPlatform(std::move(script), std::move(opts));
    InitWindow(400, 300, "scripted");
    ASSERT_TRUE(IsWindowReady());
  }
  void TearDown() override {
    CloseWindow();
    SetExitKey(KEY_ESCAPE);
    gfx::useRealPlatform();
  }
};

TEST_F(Scripted, PressesAreLatchedUntilTheFrameSeesThem) {
  struct Case {
    const char* name;
    InputScript script;
    // Per frame 0..3: pressed, down, released.
    std::vector<std::array<bool, 3>> expect;
  };
  std::vector<Case> cases{
      {"tap between two frames",
       InputScript().at(1).tap(KEY_ENTER),
       {{0, 0, 0}, {1, 0, 1}, {0, 0, 0}, {0, 0, 0}}},
      {"held for two frames",
       InputScript().at(1).keyDown(KEY_ENTER).at(3).keyUp(KEY_ENTER),
       {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}}},
      {"release and press again in one poll",
       InputScript().at(0).keyDown(KEY_ENTER).at(2).keyUp(KEY_ENTER).keyDown(KEY_ENTER),
       {{1, 1, 0}, {0, 1, 0}, {1, 1, 1}, {0, 1, 0}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.script);
    for (std::size_t f = 0; f < c.expect.size(); ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      EXPECT_EQ(IsKeyPressed(KEY_ENTER), c.expect[f][0]);
      EXPECT_EQ(IsKeyDown(KEY_ENTER), c.expect[f][1]);
      EXPECT_EQ(IsKeyReleased(KEY_ENTER), c.expect[f][2]);
      frame();
    }
    CloseWindow();
  }
}

TEST_F(Scripted, KeyAndCharacterQueuesHoldOneFrameInOrder) {
  InputScript s;
  s.at(1).tap(KEY_A).tap(KEY_B).type("a\xc3\xa9\xe2\x82\xac");
  s.at(2);
  for (int i = 0; i < 20; ++i) s.tap(KEY_C);
  open(s);
  EXPECT_EQ(PeekKeyPressed(), 0);
  frame();
  // A peek shows the waiting press without taking it.
  EXPECT_EQ(PeekKeyPressed(), KEY_A);
  EXPECT_EQ(PeekKeyPressed(), KEY_A);
  EXPECT_EQ(GetKeyPressed(), KEY_A);
  EXPECT_EQ(PeekKeyPressed(), KEY_B);
  EXPECT_EQ(GetKeyPressed(), KEY_B);
  EXPECT_EQ(PeekKeyPressed(), 0);
  EXPECT_EQ(GetKeyPressed(), 0);
  EXPECT_EQ(GetCharPressed(), 'a');
  EXPECT_EQ(GetCharPressed(), 0xe9);
  EXPECT_EQ(GetCharPressed(), 0x20ac);
  EXPECT_EQ(GetCharPressed(), 0);
  frame();
  int n = 0;
  while (GetKeyPressed() == KEY_C) ++n;
  EXPECT_EQ(n, 20);  // every press, the same key again and again
  EXPECT_TRUE(IsKeyPressed(KEY_C));
  frame();
  EXPECT_EQ(GetKeyPressed(), 0);
}

// A late frame gets everything that came meanwhile, in order, up to a bound no typist reaches;
// only past that are events dropped, with a warning.
TEST_F(Scripted, ALateFrameGetsEveryKeyAndCharacterThatCameMeanwhile) {
  struct Case {
    const char* name;
    int typed;  // characters typed between two frames, each with its key press and an Enter
                // after every tenth
    std::size_t expect;
    bool warned;
  } cases[] = {
      {"a burst the old fixed queue lost the end of", 73, 73 * 2 + 7, false},
      {"a long stall", 2000, 2000 * 2 + 200, false},
      {"past the bound (only a key held through a long stall gets there)", 5000, 8192, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputScript s;
    s.at(1).stall(30);
    std::string want;
    for (int i = 0; i < c.typed; ++i) {
      const char ch = static_cast<char>('a' + i % 26);
      s.tap(KEY_A + i % 26).type(std::string(1, ch));
      want += ch;
      if (i % 10 == 9) {
        s.tap(KEY_ENTER);
        want += '\n';
      }
    }
    test::StderrCapture err;
    open(s);
    frame();
    auto events = GetInputEvents();
    EXPECT_EQ(events.size(), c.expect);
    std::string got;
    for (const InputEvent& e : events) {
      if (e.kind == INPUT_EVENT_CHAR) got += static_cast<char>(e.codepoint);
      if (e.kind == INPUT_EVENT_KEY && e.key == KEY_ENTER) got += '\n';
    }
    if (c.warned) {
      EXPECT_EQ(got, want.substr(0, got.size()));
    } else {
      EXPECT_EQ(got, want);
    }
    // The raylib-style readers see the same presses and characters.
    int keys = 0, chars = 0;
    while (GetKeyPressed() != 0) ++keys;
    while (GetCharPressed() != 0) ++chars;
    EXPECT_EQ(static_cast<std::size_t>(keys + chars), events.size());
    frame();
    EXPECT_TRUE(GetInputEvents().empty());
    CloseWindow();
    const std::string text = err.text();
    EXPECT_EQ(test::contains(text, "in one frame were dropped"), c.warned) << text;
  }
}

TEST_F(Scripted, OneQueueHoldsTheFramesKeysAndCharactersInArrivalOrder) {
  InputScript s;
  // Ctrl+S with Ctrl let go before the frame ends, then "o", Enter, "w", a key twice and a repeat.
  s.at(1).keyDown(KEY_LEFT_CONTROL).tap(KEY_S).keyUp(KEY_LEFT_CONTROL);
  s.tap(KEY_O).type("o").tap(KEY_ENTER).tap(KEY_W).type("w").tap(KEY_X).tap(KEY_X);
  s.keyDown(KEY_BACKSPACE).repeat(KEY_BACKSPACE);
  open(s);
  EXPECT_TRUE(GetInputEvents().empty());
  frame();
  struct Want {
    InputEventKind kind;
    int code;
    unsigned mods;
    bool repeat;
  } want[] = {
      {INPUT_EVENT_KEY, KEY_LEFT_CONTROL, 0, false},
      {INPUT_EVENT_KEY, KEY_S, KEY_MOD_CONTROL, false},
      {INPUT_EVENT_KEY, KEY_O, 0, false},
      {INPUT_EVENT_CHAR, 'o', 0, false},
      {INPUT_EVENT_KEY, KEY_ENTER, 0, false},
      {INPUT_EVENT_KEY, KEY_W, 0, false},
      {INPUT_EVENT_CHAR, 'w', 0, false},
      {INPUT_EVENT_KEY, KEY_X, 0, false},
      {INPUT_EVENT_KEY, KEY_X, 0, false},
      {INPUT_EVENT_KEY, KEY_BACKSPACE, 0, false},
      {INPUT_EVENT_KEY, KEY_BACKSPACE, 0, true},
  };
  auto events = GetInputEvents();
  ASSERT_EQ(events.size(), std::size(want));
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].kind, want[i].kind);
    EXPECT_EQ(want[i].kind == INPUT_EVENT_KEY ? events[i].key : events[i].codepoint, want[i].code);
    EXPECT_EQ(events[i].mods, want[i].mods);
    EXPECT_EQ(events[i].repeat, want[i].repeat);
  }
  frame();
  EXPECT_TRUE(GetInputEvents().empty());      // one frame's worth
  EXPECT_FALSE(IsKeyPressed(KEY_BACKSPACE));  // a repeat is no new press
}

// A mouse-button press takes its place among the keys with the pointer's position at the press,
// and ends its frame's events: what came after it leads the next frame, the release included. The
// key and character readers pass over presses and releases.
TEST_F(Scripted, AClickTakesItsPlaceAmongTheKeysAndEndsItsFrame) {
  InputScript s;
  s.at(1).tap(KEY_A).mouseMove(30, 40).click(MOUSE_BUTTON_LEFT).mouseMove(90, 10);
  s.keyDown(KEY_LEFT_SHIFT).click(MOUSE_BUTTON_RIGHT).keyUp(KEY_LEFT_SHIFT).type("b");
  open(s);
  frame();
  const double polled = GetTime();
  ASSERT_GT(polled, 0);
  auto events = GetInputEvents();
  ASSERT_EQ(events.size(), 2u);
  // Serials follow arrival: each event one past the one before it.
  const std::uint64_t first = events[0].serial;
  EXPECT_GT(first, 0u);
  EXPECT_EQ(events[1].serial, first + 1);
  EXPECT_EQ(events[0].key, KEY_A);
  EXPECT_EQ(events[1].kind, INPUT_EVENT_MOUSE_PRESS);
  EXPECT_EQ(events[1].button, MOUSE_BUTTON_LEFT);
  EXPECT_EQ(events[1].key, KEY_NULL);
  EXPECT_EQ(events[1].position.x, 30);
  EXPECT_EQ(events[1].position.y, 40);
  EXPECT_EQ(events[1].time, polled);  // when the poll took it
  EXPECT_EQ(GetKeyPressed(), KEY_A);
  EXPECT_EQ(GetKeyPressed(), 0);
  EXPECT_EQ(GetCharPressed(), 0);
  // The button's state is the poll's: pressed, and up again by its end.
  EXPECT_TRUE(IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
  EXPECT_FALSE(IsMouseButtonDown(MOUSE_BUTTON_LEFT));

  frame();
  ASSERT_GT(GetTime(), polled);  // a later frame: a held-back event's time is not the frame's
  events = GetInputEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, INPUT_EVENT_MOUSE_RELEASE);
  EXPECT_EQ(events[0].button, MOUSE_BUTTON_LEFT);
  EXPECT_EQ(events[0].position.x, 30);
  EXPECT_EQ(events[0].time, polled);  // held back, it keeps its time and its place
  EXPECT_EQ(events[0].serial, first + 2);
  EXPECT_EQ(events[1].serial, first + 3);
  EXPECT_EQ(events[2].serial, first + 4);
  EXPECT_EQ(events[1].key, KEY_LEFT_SHIFT);
  EXPECT_EQ(events[2].kind, INPUT_EVENT_MOUSE_PRESS);
  EXPECT_EQ(events[2].button, MOUSE_BUTTON_RIGHT);
  EXPECT_EQ(events[2].position.x, 90);
  EXPECT_EQ(events[2].mods, KEY_MOD_SHIFT);
  EXPECT_EQ(GetKeyPressed(), KEY_LEFT_SHIFT);
  // Given back, the press leads the frame after: before the events the last click held back.
  DeferInputEvents(2);
  frame();
  events = GetInputEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].button, MOUSE_BUTTON_RIGHT);
  EXPECT_EQ(events[0].serial, first + 4);
  EXPECT_EQ(events[0].time, polled);
  frame();
  events = GetInputEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, INPUT_EVENT_MOUSE_RELEASE);
  EXPECT_EQ(events[0].serial, first + 5);
  EXPECT_EQ(events[1].codepoint, 'b');
  EXPECT_EQ(events[1].serial, first + 6);
  frame();
  EXPECT_TRUE(GetInputEvents().empty());
}

// Events held back in one frame (the keyboard changed hands in the middle of them) lead the next
// frame's, in order.
TEST_F(Scripted, HeldBackEventsLeadTheNextFrame) {
  InputScript s;
  s.at(1).type("abcdef");
  s.at(2).type("g");
  open(s);
  auto text = [] {
    std::string t;
    for (const InputEvent& e : GetInputEvents()) t += static_cast<char>(e.codepoint);
    return t;
  };
  frame();
  EXPECT_EQ(GetCharPressed(), 'a');
  DeferInputEvents(4);  // "ef"
  EXPECT_EQ(text(), "abcd");
  DeferInputEvents(2);  // "cd", which came before "ef"
  EXPECT_EQ(text(), "ab");
  EXPECT_EQ(GetCharPressed(), 'b');
  EXPECT_EQ(GetCharPressed(), 0);
  DeferInputEvents(2);  // nothing past the end
  frame();
  EXPECT_EQ(text(), "cdefg");
  frame();
  EXPECT_EQ(text(), "");
}

TEST_F(Scripted, MouseWheelAndDroppedFiles) {
  InputScript s;
  s.at(1).mouseMove(30, 40).click(MOUSE_BUTTON_LEFT).wheel(1).wheel(2);
  s.at(2).mouseDown(MOUSE_BUTTON_RIGHT).drop({"/a/one.mp3", "/b/two.mkv"});
  open(s);
  frame();
  EXPECT_EQ(GetMousePosition().x, 30);
  EXPECT_EQ(GetMousePosition().y, 40);
  EXPECT_TRUE(IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
  EXPECT_TRUE(IsMouseButtonReleased(MOUSE_BUTTON_LEFT));
  EXPECT_FALSE(IsMouseButtonDown(MOUSE_BUTTON_LEFT));
  EXPECT_EQ(GetMouseWheelMove(), 3);
  EXPECT_TRUE(CheckCollisionPointRec(GetMousePosition(), {30, 40, 1, 1}));
  EXPECT_FALSE(CheckCollisionPointRec(GetMousePosition(), {20, 30, 10, 10}));
  EXPECT_FALSE(IsFileDropped());
  frame();
  EXPECT_EQ(GetMouseWheelMove(), 0);
  EXPECT_TRUE(IsMouseButtonDown(MOUSE_BUTTON_RIGHT));
  ASSERT_TRUE(IsFileDropped());
  frame();
  ASSERT_TRUE(IsFileDropped());  // dropped paths stay until they are taken
  FilePathList list = LoadDroppedFiles();
  ASSERT_EQ(list.count, 2u);
  EXPECT_STREQ(list.paths[0], "/a/one.mp3");
  EXPECT_STREQ(list.paths[1], "/b/two.mkv");
  UnloadDroppedFiles(list);
  EXPECT_FALSE(IsFileDropped());
}

TEST_F(Scripted, WindowShouldClose) {
  EXPECT_TRUE(WindowShouldClose());  // never opened
  open(InputScript().at(1).tap(KEY_ESCAPE).at(3).requestClose());
  EXPECT_FALSE(WindowShouldClose());
  frame();
  EXPECT_TRUE(WindowShouldClose());  // the exit key
  frame();
  EXPECT_FALSE(WindowShouldClose());
  frame();
  EXPECT_TRUE(WindowShouldClose());  // the close control
  CloseWindow();
  EXPECT_TRUE(WindowShouldClose());

  open(InputScript().at(1).tap(KEY_ESCAPE));
  SetExitKey(KEY_NULL);
  frame();
  EXPECT_TRUE(IsKeyPressed(KEY_ESCAPE));
  EXPECT_FALSE(WindowShouldClose());

  CloseWindow();
  gfx::ScriptedPlatformOptions failing;
  failing.failOpen = true;
  gfx::useScriptedPlatform({}, failing);
  InitWindow(100, 100, "x");
  EXPECT_FALSE(IsWindowReady());
  EXPECT_TRUE(WindowShouldClose());
}

// The window system's close request (and the exit key) comes in its place among the events: the
// window closes once the frames have taken everything that came before it, and what came after it
// is never delivered.
TEST_F(Scripted, ACloseRequestWaitsForTheInputThatCameBeforeIt) {
  // The frame's events as text: the characters, "\n" for Enter, "P" and "R" for a press and a
  // release of a mouse button.
  auto seen = [] {
    std::string t;
    for (const InputEvent& e : GetInputEvents()) {
      if (e.kind == INPUT_EVENT_CHAR) t += static_cast<char>(e.codepoint);
      if (e.kind == INPUT_EVENT_KEY && e.key == KEY_ENTER) t += '\n';
      if (e.kind == INPUT_EVENT_MOUSE_PRESS) t += 'P';
      if (e.kind == INPUT_EVENT_MOUSE_RELEASE) t += 'R';
    }
    return t;
  };
  struct Step {
    std::string events;
    bool close;
    std::optional<std::size_t> giveBack = {};  // DeferInputEvents after the frame's checks
  };
  struct Case {
    const char* name;
    InputScript script;
    std::vector<Step> steps;
  };
  std::vector<Case> cases{
      {"nothing before it", InputScript().at(1).requestClose().type("x"), {{"", true}}},
      {"typed before it, one character after",
       InputScript().at(1).type("ab").requestClose().type("c"),
       {{"ab", false}, {"", true}}},
      {"Enter before the exit key",
       InputScript().at(1).tap(KEY_ENTER).tap(KEY_ESCAPE).type("z"),
       {{"\n", false}, {"", true}}},
      {"two clicks before it, each in a frame of its own",
       InputScript().at(1).click(MOUSE_BUTTON_LEFT).click(MOUSE_BUTTON_LEFT).requestClose(),
       {{"P", false}, {"RP", false}, {"R", false}, {"", true}}},
      {"keys given back for the next frame",
       InputScript().at(1).type("abcd").requestClose(),
       {{"abcd", false, 2}, {"cd", false}, {"", true}}},
      {"a frame that gives everything back does not hold the window open",
       InputScript().at(1).type("ab").requestClose(),
       {{"ab", false, 0}, {"ab", true}}},
      // The click ends the first frame's events; Enter still comes before the exit key's close.
      {"press, keys, exit key",
       InputScript()
           .at(1)
           .click(MOUSE_BUTTON_LEFT)
           .tap(KEY_ENTER)
           .type("x")
           .tap(KEY_ESCAPE)
           .type("z"),
       {{"P", false}, {"R\nx", false}, {"", true}}},
      {"press, keys, close control",
       InputScript().at(1).click(MOUSE_BUTTON_LEFT).type("ab").requestClose().tap(KEY_ENTER),
       {{"P", false}, {"Rab", false}, {"", true}}},
      {"press, keys, exit key, given back",
       InputScript().at(1).click(MOUSE_BUTTON_LEFT).type("ab").tap(KEY_ESCAPE),
       {{"P", false}, {"Rab", false, 1}, {"ab", false}, {"", true}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.script);
    for (std::size_t f = 0; f < c.steps.size(); ++f) {
      SCOPED_TRACE("frame " + std::to_string(f + 1));
      frame();
      EXPECT_EQ(seen(), c.steps[f].events);
      EXPECT_EQ(WindowShouldClose(), c.steps[f].close);
      if (c.steps[f].giveBack) DeferInputEvents(*c.steps[f].giveBack);
    }
    CloseWindow();
  }
}

// The key and button state follows the same close point as the queue: a key or button pressed
// after the close request is neither pressed nor down, one pressed before it is, also when a
// click before it moved the rest of the poll to a later frame.
TEST_F(Scripted, InputAfterACloseRequestSetsNoKeyOrButtonState) {
  struct Case {
    const char* name;
    InputScript script;
    bool enterPressed, enterDown, buttonPressed, buttonDown;
  };
  std::vector<Case> cases{
      {"Enter after the close control",
       InputScript().at(1).requestClose().keyDown(KEY_ENTER).mouseDown(MOUSE_BUTTON_LEFT), false,
       false, false, false},
      {"Enter after the exit key",
       InputScript().at(1).tap(KEY_ESCAPE).keyDown(KEY_ENTER).mouseDown(MOUSE_BUTTON_LEFT).wheel(2),
       false, false, false, false},
      {"Enter and a held button before the close control",
       InputScript().at(1).keyDown(KEY_ENTER).mouseDown(MOUSE_BUTTON_LEFT).requestClose(), true,
       true, true, true},
      {"a click, Enter, the exit key",
       InputScript().at(1).click(MOUSE_BUTTON_RIGHT).keyDown(KEY_ENTER).tap(KEY_ESCAPE), true, true,
       false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.script);
    frame();
    EXPECT_EQ(IsKeyPressed(KEY_ENTER), c.enterPressed);
    EXPECT_EQ(IsKeyDown(KEY_ENTER), c.enterDown);
    EXPECT_EQ(IsMouseButtonPressed(MOUSE_BUTTON_LEFT), c.buttonPressed);
    EXPECT_EQ(IsMouseButtonDown(MOUSE_BUTTON_LEFT), c.buttonDown);
    EXPECT_EQ(GetMouseWheelMove(), 0);
    // Nothing of it turns up in a later frame either; the window closes within a few frames.
    for (int more = 0; more < 10 && !WindowShouldClose(); ++more) frame();
    ASSERT_TRUE(WindowShouldClose()) << "the window did not close within 10 more frames";
    for (const InputEvent& e : GetInputEvents()) EXPECT_NE(e.key, KEY_ENTER);
    CloseWindow();
  }
}

// A window draws its warm-up and first frames before its loop first looks at the input: what
// comes in those frames waits for that look, in order, and from then on each frame brings only
// its own.
TEST_F(Scripted, InputBeforeTheLoopFirstLooksIsKept) {
  open(InputScript()
           .at(0)
           .type("a")
           .at(1)
           .mouseMove(5, 6)
           .click(MOUSE_BUTTON_LEFT)
           .type("b")
           .at(2)
           .tap(KEY_ENTER)
           .wheel(2)
           .at(4)
           .type("c"));
  frame();
  frame();
  EXPECT_TRUE(IsKeyPressed(KEY_ENTER));
  EXPECT_TRUE(IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
  EXPECT_EQ(GetMouseWheelMove(), 2);
  std::string seen;
  auto take = [&] {
    for (const InputEvent& e : GetInputEvents()) {
      if (e.kind == INPUT_EVENT_CHAR) seen += static_cast<char>(e.codepoint);
      if (e.kind == INPUT_EVENT_MOUSE_PRESS) seen += '[';
      if (e.kind == INPUT_EVENT_MOUSE_RELEASE) seen += ']';
      if (e.kind == INPUT_EVENT_KEY && e.key == KEY_ENTER) seen += '/';
    }
    seen += '|';
  };
  take();  // the frame's events end with its first click; the rest leads the next frame
  frame();
  EXPECT_FALSE(IsKeyPressed(KEY_ENTER));
  EXPECT_EQ(GetMouseWheelMove(), 0);
  take();
  frame();
  take();
  frame();
  take();
  EXPECT_EQ(seen, "a[|]b/|c||");
}

// A test's close request made inside a frame (the frame hook runs before the poll that ends the
// frame) holds until the loop has seen it, once; so does the window system's, also through
// frames the loop draws without asking (a window's warm-up frames on a slow machine).
TEST_F(Scripted, ACloseRequestHoldsUntilTheLoopSeesIt) {
  open(InputScript().at(4).requestClose());
  gfx::setFrameHook([](long f) {
    if (f == 1) gfx::requestWindowClose();
  });
  std::vector<bool> seen;
  for (int f = 0; f < 6; ++f) {
    frame();
    seen.push_back(WindowShouldClose());
    seen.push_back(WindowShouldClose());  // asking twice in a frame gives the same answer
  }
  gfx::setFrameHook(nullptr);
  // Frame 1's request, then nothing, then the close control in the poll before frame 4.
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true, false, false, true, true, false,
                                     false, false, false}));

  // A loop that never polls again sees a request made between frames as well.
  frame();
  gfx::requestWindowClose();
  EXPECT_TRUE(WindowShouldClose());
  frame();
  EXPECT_FALSE(WindowShouldClose());

  // The close control in a frame the loop does not ask about: the next frames still close, and
  // nothing typed after it arrives.
  CloseWindow();
  open(InputScript().at(1).requestClose().at(2).type("x").at(3).tap(KEY_ENTER));
  frame();
  frame();
  frame();
  EXPECT_TRUE(GetInputEvents().empty());
  EXPECT_FALSE(IsKeyPressed(KEY_ENTER));
  EXPECT_TRUE(WindowShouldClose());
  EXPECT_TRUE(WindowShouldClose());
  frame();
  EXPECT_FALSE(WindowShouldClose());

  // A request the closed window never saw is not carried into the next one.
  gfx::requestWindowClose();
  CloseWindow();
  open({});
  EXPECT_FALSE(WindowShouldClose());
  frame();
  EXPECT_FALSE(WindowShouldClose());
}

TEST_F(Scripted, FramesAdvanceTheVirtualClockAtTheTargetRate) {
  open({});
  SetTargetFPS(30);
  double t0 = GetTime();
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_NEAR(GetFrameTime(), 1.0 / 30, 1e-6);
  EXPECT_NEAR(GetTime() - t0, 1.0, 1e-6);
  SetTargetFPS(8);
  frame();
  EXPECT_NEAR(GetFrameTime(), 1.0 / 8, 1e-6);
}

TEST_F(Scripted, MonitorsAndWindowPlacement) {
  gfx::ScriptedPlatformOptions opts;
  opts.monitors = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
  opts.windowX = 2000;
  opts.windowY = 100;
  open({}, opts);
  EXPECT_EQ(GetCurrentMonitor(), 1);
  EXPECT_EQ(GetMonitorPosition(1).x, 1920);
  EXPECT_EQ(GetMonitorWidth(1), 2560);
  EXPECT_EQ(GetMonitorHeight(1), 1440);
  EXPECT_EQ(GetMonitorWidth(7), 0);
  SetWindowPosition(100, 100);
  EXPECT_EQ(GetCurrentMonitor(), 0);
  SetWindowSize(800, 600);
  EXPECT_EQ(GetScreenWidth(), 800);
  EXPECT_EQ(GetScreenHeight(), 600);
  ToggleFullscreen();
  EXPECT_EQ(GetScreenWidth(), 1920);
  ToggleFullscreen();
  EXPECT_EQ(GetScreenWidth(), 800);
  auto st = gfx::windowState();
  EXPECT_EQ(st.x, 100);
  EXPECT_EQ(st.y, 100);
  EXPECT_FALSE(st.fullscreen);
}

}  // namespace
}  // namespace orrindal
