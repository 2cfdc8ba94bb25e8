// Test support of the drawing layer (ours, not part of raylib's surface): a scripted platform
// that opens a virtual window and feeds input per frame on a virtual clock, a trace of what was
// drawn, a capture of the triangles the shapes produce, and frame hooks with screenshots of a
// real window (Xvfb).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/raylib.h"

namespace orrindal::gfx {

// Input for the scripted platform. Events added after at(frame) arrive with the poll that
// starts that frame: frame 0 is what the program sees right after InitWindow, frame n what it
// sees after its n-th EndDrawing.
class InputScript {
 public:
  enum class Kind {
    KeyDown,
    KeyUp,
    KeyRepeat,
    Char,
    MouseMove,
    ButtonDown,
    ButtonUp,
    Wheel,
    Drop,
    Close,
    Stall
  };
  struct Event {
    long frame;
    Kind kind;
    int code = 0;        // key, button or codepoint
    float x = 0, y = 0;  // mouse position; y is also the wheel amount or the stall seconds
    std::vector<std::string> paths;
  };

  InputScript& at(long frame);
  InputScript& keyDown(int key);
  InputScript& keyUp(int key);
  // Press and release within the same poll.
  InputScript& tap(int key);
  // The window system's repeat of a held key.
  InputScript& repeat(int key);
  // Typed characters, one codepoint each (UTF-8 decoded).
  InputScript& type(std::string_view utf8);
  InputScript& mouseMove(float x, float y);
  InputScript& mouseDown(int button);
  InputScript& mouseUp(int button);
  InputScript& click(int button);
  InputScript& wheel(float amount);
  InputScript& drop(std::vector<std::string> paths);
  // The window's close control.
  InputScript& requestClose();
  // The virtual clock jumps ahead by `seconds` while this poll runs, as if the program had been
  // stalled: the frame that follows takes that much longer.
  InputScript& stall(double seconds);

  std::vector<Event> events;

 private:
  long frame_ = 0;
};

struct ScriptedMonitor {
  int x, y, width, height;
  // The part windows may cover; a width or height of 0 means the whole monitor.
  int workX = 0, workY = 0, workWidth = 0, workHeight = 0;
};

struct ScriptedPlatformOptions {
  std::vector<ScriptedMonitor> monitors{{0, 0, 1920, 1080}};
  int windowX = 0;  // where a new window appears
  int windowY = 0;
  bool failOpen = false;  // InitWindow leaves the window not ready
};

// The next InitWindow opens a virtual window driven by `script` (until useRealPlatform).
// Frames take exactly 1 / target FPS (1/60 without a target) of virtual time and never sleep.
void useScriptedPlatform(InputScript script = {}, ScriptedPlatformOptions options = {});
// Adds events to the running script (for frame hooks).
void addScriptedInput(const InputScript& more);
// The next InitWindow opens a real window through GLFW (the default).
void useRealPlatform();

// What the layer itself believes about its window.
struct WindowState {
  bool ready;
  std::string title;
  unsigned flags;
  int x, y, width, height;
  int minWidth, minHeight;
  int targetFps;
  int exitKey;
  bool focused;
  bool fullscreen;
  int iconWidth, iconHeight;  // 0 while the default icon is shown
  std::uint64_t iconHash;     // FNV-1a of the icon's RGBA bytes
  long frames;                // EndDrawing calls since InitWindow
  // The event (its serial) whose arrival ended the last frame's wait for its time; 0 when the wait
  // ran its time, none was needed, or what ended it was no event (a lost picture, a pointer move).
  std::uint64_t wokenBy;
};
WindowState windowState();

// Textures the scripted window holds now (created, not yet unloaded), each with the filter last
// set on it (-1: none).
std::map<unsigned, int> scriptedTextures();
// Asks the open window to close, as its close control would (a guard for tests). The request
// holds, also when made from a frame hook, until WindowShouldClose has answered true once.
void requestWindowClose();

// ---- draw trace ----
enum class DrawKind {
  Clear,
  Rectangle,              // rec
  RectangleLines,         // rec, thick
  RectangleRounded,       // rec, roundness, segments
  RectangleRoundedLines,  // rec, roundness, segments, thick
  Line,                   // a, b, thick (1 for the 1-pixel lines)
  Circle,                 // a = centre, radius, startAngle..endAngle
  CircleLines,            // a = centre, radius
  Ring,                   // a = centre, innerRadius, radius, startAngle, endAngle, segments
  Triangle,               // a, b, c
  TriangleLines,          // a, b, c
  Texture,                // textureId, source, rec = dest
  Text,                   // text at rec.x/rec.y, fontSize, spacing, defaultFont
  Scissor,                // rec = the clip rectangle (BeginScissorMode)
  ScissorEnd,             // EndScissorMode
};

struct DrawOp {
  DrawKind kind;
  Color color{};
  Rectangle rec{};
  Vector2 a{}, b{}, c{};
  float thick = 0, radius = 0, innerRadius = 0, roundness = 0;
  float startAngle = 0, endAngle = 0;
  int segments = 0;
  std::string text;
  float fontSize = 0, spacing = 0;
  bool defaultFont = false;
  unsigned textureId = 0;
  Rectangle source{};
  long frame = 0;
};

// Records every draw call from now on (cleared on start).
void startDrawTrace();
std::vector<DrawOp> takeDrawTrace();
void stopDrawTrace();

// ---- geometry ----
struct CapturedTriangle {
  Vector2 a, b, c;
  Color color;
};
// Keeps every solid triangle the shapes emit (texture quads excluded).
void startGeometryCapture();
std::vector<CapturedTriangle> takeGeometry();
void stopGeometryCapture();

// ---- frames and pixels ----
// Called inside every EndDrawing after the frame is drawn and before it is shown; `frame`
// counts from 0. Pass nullptr to remove.
void setFrameHook(std::function<void(long frame)> hook);

struct Screenshot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;  // top row first
  Color at(int x, int y) const;
};
// The frame being drawn; call from a frame hook (real windows only, empty otherwise).
Screenshot readScreenPixels();
bool saveScreenshotPng(const Screenshot& shot, const std::string& path);

}  // namespace orrindal::gfx
