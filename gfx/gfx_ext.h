// The drawing layer's own additions to raylib's surface: the frame's input events in arrival
// order, text drawn and measured straight from a byte view (no terminated copy, no allocation),
// the built-in font's DrawText rules for such a view, a serial number that tells one opened
// window from the next, and the frame rate of windows that rest when nothing happens.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gfx/raylib.h"

// ---- input in arrival order ----
enum InputEventKind {
  INPUT_EVENT_KEY = 0,
  INPUT_EVENT_CHAR = 1,
  INPUT_EVENT_MOUSE_PRESS = 2,
  INPUT_EVENT_MOUSE_RELEASE = 3,
};
// Modifier keys held when a key was pressed or a character typed.
enum KeyModifier : unsigned {
  KEY_MOD_SHIFT = 1,
  KEY_MOD_CONTROL = 2,
  KEY_MOD_ALT = 4,
  KEY_MOD_SUPER = 8,
};
struct InputEvent {
  InputEventKind kind;
  int key;         // INPUT_EVENT_KEY: the key pressed (KEY_*); KEY_NULL for the other kinds
  int codepoint;   // INPUT_EVENT_CHAR: the typed Unicode codepoint
  unsigned mods;   // KeyModifier bits held at the time
  bool repeat;     // a key held down and repeated by the window system
  int button = 0;  // INPUT_EVENT_MOUSE_*: the button pressed or released (MOUSE_BUTTON_*)
  Vector2 position = {0, 0};  // INPUT_EVENT_MOUSE_*: where the pointer was at the press/release
  double time = 0;            // when the event reached the window, on GetTime's clock
  std::uint64_t serial = 0;   // tells events apart: 1 for the process's first event, then upward
};
// The key presses (repeats included), typed characters and mouse-button presses and releases of
// the last poll, in the order they arrived: all of them, however late the frame (up to a bound far
// past anything typed; see kEventQueueMax in gfx/core.h). A key pressed twice shows twice, and a
// shortcut keeps its modifiers even when they were released before the poll ended. Text, list
// moves and clicks read this, not IsKeyPressed or IsMouseButtonPressed, which say only whether a
// key or button was pressed at all.
//
// A frame's events end with its first mouse-button press: whatever came after the press waits
// for the next frame (as DeferInputEvents holds events back). So a click acts after the keys
// typed before it and before those typed after it, and each of several clicks of one late frame
// acts in a frame of its own, hitting what that frame shows. A click's place is its press's
// `position`, not where the pointer is when the frame runs.
//
// The window system's close request comes in its place too: while events that came before it are
// still to be delivered, WindowShouldClose says false and the next frame gets them, also when a
// click moved them to a later frame. What arrives after the request is dropped: it is not queued,
// and it sets no key or button state either (IsKeyPressed, IsKeyDown, IsMouseButtonPressed and the
// wheel say nothing of it). A window closed with keys still queued thus takes those keys first,
// and a key pressed after the close is never acted on. The exit key asks to close the same way,
// after the events before it (it is still an event of its frame).
std::span<const InputEvent> GetInputEvents();
// Holds back the events of this frame from position `index` of GetInputEvents on: GetInputEvents
// shows only those before it for the rest of the frame, and the next frame's events begin with
// the ones held back, in order. For a step that hands the keyboard over in the middle of the
// frame's events (a switch to another tab): the keys typed after the switch reach the new owner
// in the next frame instead of acting where they were not meant. A span of the events taken
// before the call ends at `index` then: the caller stops reading it there.
void DeferInputEvents(std::size_t index);

// ---- text ----
// The codepoints the windows' fonts hold: printable ASCII, the Latin-1 Supplement (U+00A0 to
// U+00FF), Latin Extended-A (U+0100 to U+017F), General Punctuation (U+2000 to U+206F) and the
// euro sign, ascending.
std::span<const int> TextCodepoints();
// The codepoints of `codepoints` that the TrueType data has a glyph for, in their order.
std::vector<int> FontCodepointsPresent(const unsigned char* fileData, int dataSize,
                                       std::span<const int> codepoints);

// DrawTextEx and MeasureTextEx over the bytes of `text` (UTF-8; it need not be terminated).
void DrawTextView(Font font, std::string_view text, Vector2 position, float fontSize, float spacing,
                  Color tint);
Vector2 MeasureTextView(Font font, std::string_view text, float fontSize, float spacing);
// DrawText and MeasureText (the built-in font, sizes below 10 drawn at 10) over a byte view.
void DrawTextDefaultView(std::string_view text, int posX, int posY, int fontSize, Color color);
int MeasureTextDefaultView(std::string_view text, int fontSize);

// ---- windows ----
// The open window's serial number (1 for the first window a process opens, 2 for the next, ...);
// 0 while none is open. What was loaded for one window is stale in any other.
unsigned long GetWindowSerial();
// The part of `monitor` that windows may cover: the monitor less its panels and docks, the whole
// monitor where the window system tells none (a bare X server). All zero without a window or
// for a monitor that does not exist.
Rectangle GetMonitorWorkArea(int monitor);

// ---- frame pacing ----
// Frames wait for their time (SetTargetFPS) on the window system's events: the first input ends
// the wait, no sooner than 1/60 s after the frame began, so a window resting at a low rate takes
// input at once while a pointer that reports a thousand times a second cannot drive it faster.

// Whether the last poll brought input: an event in GetInputEvents (one held back from an earlier
// frame included), the pointer moved since the poll before, a mouse button held down, the wheel
// turned, or the window's size changed.
bool FrameHasInput();

// Quiet frames in a row (no input, nothing of the window's own moving) after which a window
// drops to its idle rate.
inline constexpr std::uint64_t kQuietFramesBeforeIdle = 30;

// A window's frame rate between frames: what the layer was last asked for, and how many quiet
// frames came in a row.
struct FramePace {
  int fps = 0;
  std::uint64_t quietFrames = 0;
};
// One frame of the rule: a frame that is not quiet runs at `activeFps`; quiet frames keep the rate
// they have (the last busy frame's) until kQuietFramesBeforeIdle of them came in a row, and every
// one after those runs at `idleFps`. The layer is asked (SetTargetFPS) only when the rate changes.
void PaceFrame(FramePace& pace, bool quiet, int activeFps, int idleFps);

// The rule for one window's loop: `activeFps` while the user acts or something moves, `idleFps`
// once the window has rested for kQuietFramesBeforeIdle frames. Made after InitWindow (it asks
// for `activeFps` at once).
class FramePacer {
 public:
  FramePacer(int activeFps, int idleFps);
  // Once a frame, after its poll and before its input is read. `moving`: something of the
  // window's own changes by itself (a playing track, a status that counts down, an animation that
  // settles). The frame is quiet when nothing moves and FrameHasInput() is false.
  void beforeFrame(bool moving);
  int fps() const { return pace_.fps; }

 private:
  FramePace pace_;
  int activeFps_, idleFps_;
};
