// Internal state of the drawing layer shared by its files: the platform interface (GLFW or the
// scripted test platform), the window and frame clock, the input state, the vertex batch and
// the test hooks. Not for callers: they use gfx/raylib.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/gfx_ext.h"
#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"

namespace orrindal::gfx::detail {

struct Vertex {
  float x, y;
  float u, v;
  unsigned char r, g, b, a;
};

struct MonitorRect {
  int x, y, width, height;
  // The part windows may cover (the monitor less panels and docks); a width or height of 0 when
  // the window system tells none.
  int workX = 0, workY = 0, workWidth = 0, workHeight = 0;
};

// What a window system has to offer the layer. Event delivery goes through the input
// functions below, called from poll().
class Platform {
 public:
  virtual ~Platform() = default;
  // Opens the window (sizes already resolved against the monitor); false when it cannot.
  virtual bool open(int width, int height, const char* title, unsigned flags) = 0;
  virtual void close() = 0;
  virtual void poll() = 0;
  virtual double now() = 0;                 // seconds, steady
  virtual void waitUntil(double when) = 0;  // sleeps (or moves a virtual clock)
  // Waits until `when` or until input arrives (Input::arrived), whichever comes first, delivering
  // what arrives meanwhile through the input functions. A platform that cannot wait on its events
  // sleeps the whole time.
  virtual void waitForInput(double when) { waitUntil(when); }
  virtual bool virtualClock() const { return false; }

  virtual void setPosition(int x, int y) = 0;
  virtual void setSize(int width, int height) = 0;
  virtual void setMinSize(int width, int height) = 0;
  virtual void focus() = 0;
  virtual void setFullscreen(bool on, int monitor) = 0;
  virtual void setIcon(int width, int height, const unsigned char* rgba) = 0;
  virtual std::vector<MonitorRect> monitors() = 0;
  virtual void framebufferSize(int& width, int& height) = 0;

  virtual void beginFrame(int fbWidth, int fbHeight, int width, int height) = 0;
  virtual void clear(Color color) = 0;
  // Limits drawing to a rectangle of framebuffer pixels (bottom left origin), or lifts the limit.
  virtual void setScissor(bool on, int x, int y, int width, int height) = 0;
  virtual void drawTriangles(const Vertex* vertices, int count, unsigned texture) = 0;
  virtual void present() = 0;
  // True when the picture the window shows may be gone since the last call (it was exposed, or
  // has just opened). A platform that cannot tell says true every time.
  virtual bool takeContentLost() { return true; }
  virtual unsigned createTexture(const unsigned char* rgba, int width, int height) = 0;
  virtual void deleteTexture(unsigned id) = 0;
  virtual void setTextureFilter(unsigned id, int filter) = 0;
  // The frame being drawn (before present), top row first.
  virtual bool readPixels(std::vector<unsigned char>& rgba, int& width, int& height) = 0;
};

std::unique_ptr<Platform> makeGlfwPlatform();
// `inner` behind a layer that presents nothing when a frame is what the window already shows.
std::unique_ptr<Platform> makeFrameSkippingPlatform(std::unique_ptr<Platform> inner);
std::unique_ptr<Platform> makeScriptedPlatform(const InputScript& script,
                                               const ScriptedPlatformOptions& options);

constexpr int kMaxKeys = 512;
constexpr int kMaxButtons = 8;
// The keys, characters and clicks one poll can hold. A window that stalls (a busy machine, a
// window held by its window system) receives everything typed meanwhile in the next poll, so the
// queue grows as far as that: the bound is far beyond what a typist gives in a stall of minutes
// (each typed character is two events), and only a key held down through such a stall,
// repeating, reaches it. A paste is one event (Ctrl+V).
constexpr std::size_t kEventQueueMax = 8192;
// Room made once for a poll's events; a larger burst grows the queue, which keeps its size.
constexpr std::size_t kEventQueueInitial = 256;

struct Input {
  std::array<unsigned char, kMaxKeys> keyDown{};
  std::array<unsigned char, kMaxKeys> keyPressed{};   // a press arrived in the last poll
  std::array<unsigned char, kMaxKeys> keyReleased{};  // a release arrived in the last poll
  std::vector<InputEvent> events;  // keys, characters and clicks of the frame in order
  // Held back for the next frame: what came after the frame's first mouse press, and what the
  // frame gave back (DeferInputEvents).
  std::vector<InputEvent> deferred;
  std::size_t keyRead = 0;   // GetKeyPressed's place in `events`
  std::size_t charRead = 0;  // GetCharPressed's place in `events`
  std::size_t overflow = 0;  // events of the last poll past kEventQueueMax
  std::array<unsigned char, kMaxButtons> buttonDown{};
  std::array<unsigned char, kMaxButtons> buttonPressed{};
  std::array<unsigned char, kMaxButtons> buttonReleased{};
  Vector2 mouse{0, 0};
  Vector2 wheel{0, 0};
  std::vector<std::string> dropped;
  // Input (or a lost picture) arrived since the poll began: it ends the wait for the next frame.
  bool arrived = false;
  // The serial of the event whose arrival set `arrived`; 0 when no event did.
  std::uint64_t firstArrival = 0;
  bool resized = false;       // the window's size changed since the poll began
  Vector2 polledMouse{0, 0};  // the pointer at the end of the last poll
  bool hadInput = false;      // FrameHasInput
  bool closeWaiting = false;  // a close request was waiting when the poll began
  // The program's loop has looked at the window since it opened: asked whether it should close,
  // or about keys, characters, clicks or the wheel. Until then a poll keeps what the earlier ones
  // brought: a window draws its warm-up and first frames before its loop first looks, and a key
  // pressed as it appears (on a busy machine, several frames before that look) must still reach
  // the loop.
  bool asked = false;
};

// The shortest time between frames when input ends the wait for the next one: a frame at 60 a
// second.
constexpr double kInputWakeInterval = 1.0 / 60;

// Vertices wait here until the texture changes, the buffer fills or the frame ends.
constexpr int kBatchVertices = 3 * 8192;

struct Core {
  std::unique_ptr<Platform> platform;
  bool useScripted = false;
  InputScript script;
  ScriptedPlatformOptions scriptedOptions;

  unsigned configFlags = 0;
  unsigned windowFlags = 0;  // the flags the open window was made with
  bool ready = false;
  bool shouldClose = false;
  // The window system's close request or the exit key arrived and waits for the events that
  // came before it to be delivered (see GetInputEvents). Nothing that arrives after it is
  // queued or changes the key and button state. It stays until WindowShouldClose has answered
  // true: a program may draw several frames before its loop first asks (a window's warm-up and
  // first frames), and a slow machine can deliver the request during any of them.
  bool closeRequested = false;
  // WindowShouldClose answered true since the last poll: the close has been taken.
  bool closeSeen = false;
  // While a close request waits: the serial of the first event not owed to the frames (the exit
  // key's own, or the next one after the window system's request); every event below it is
  // delivered before the window closes.
  std::uint64_t closeBefore = 0;
  // The serial of the first owed event at the last poll (0: none), to tell a frame that took
  // none of them (it gave them all back) from one that made progress.
  std::uint64_t closeFirstOwed = 0;
  // A close asked for by the program (requestWindowClose): it stays until WindowShouldClose has
  // answered true, however many polls come first.
  bool closeAsked = false;
  bool fullscreen = false;
  bool focused = false;
  int exitKey = KEY_ESCAPE;
  int traceLogLevel = LOG_INFO;
  std::string title;
  int screenWidth = 0, screenHeight = 0;
  int windowX = 0, windowY = 0;
  int minWidth = 0, minHeight = 0;
  int restoreX = 0, restoreY = 0, restoreWidth = 0, restoreHeight = 0;
  int iconWidth = 0, iconHeight = 0;
  std::uint64_t iconHash = 0;

  double startTime = 0;
  double frameStart = 0;
  double targetFrameTime = 0;
  int targetFps = 0;
  float frameTime = 0;
  long frameIndex = 0;        // EndDrawing calls since InitWindow
  std::uint64_t wokenBy = 0;  // see WindowState
  bool inFrame = false;

  Input input;
  std::uint64_t eventSerial = 0;  // the serial of the last event received (never reset)

  std::vector<Vertex> batch;  // sized once, kBatchVertices
  int batchCount = 0;
  unsigned batchTexture = 0;
  unsigned whiteTexture = 0;

  Font defaultFont{};
  unsigned long windowSerial = 0;  // counts the windows opened, the open one included

  // Test hooks.
  bool tracing = false;
  std::vector<DrawOp> trace;
  bool capturingGeometry = false;
  std::vector<CapturedTriangle> geometry;
  std::function<void(long)> frameHook;
};

Core& core();

// Input events, delivered by a platform while it polls or waits for the next frame.
void beginPoll();
// Something the window should show at once arrived (input, a lost picture): the wait for the next
// frame ends.
void wakeFrame();
// `repeat`: the window system repeats a held key (only the event queue sees it).
void onKey(int key, bool press, bool repeat = false);
void onChar(unsigned codepoint);
void onMouseButton(int button, bool press);
void onMouseMove(float x, float y);
void onWheel(float dx, float dy);
void onDrop(const std::vector<std::string>& paths);
void onCloseRequest();
void onWindowMoved(int x, int y);
void onWindowResized(int width, int height);
void onFocus(bool focused);

// Batch: vertices in screen pixels with texture coordinates into `texture`.
void setBatchTexture(unsigned texture);
void pushVertex(float x, float y, float u, float v, Color c);
// A solid triangle (white texture).
void pushTriangle(Vector2 a, Vector2 b, Vector2 c, Color color);
// A solid quad a-b-c-d in order around its edge.
void pushQuad(Vector2 a, Vector2 b, Vector2 c, Vector2 d, Color color);
void flushBatch();

// The test trace: true when draw calls should be recorded.
inline bool tracing() { return core().tracing; }
void record(DrawOp op);

// Messages at or above the trace level go to standard error.
void traceLog(int level, const std::string& text);

// The corners of `rec` rotated by `rotation` degrees (clockwise on screen) around `origin`
// (relative to rec's top left), the origin placed at rec's position: DrawRectanglePro's and
// DrawTexturePro's geometry.
struct Quad {
  Vector2 tl, tr, bl, br;
};
Quad rotatedQuad(Rectangle rec, Vector2 origin, float rotation);

// The default font: built by InitWindow, released by CloseWindow.
void loadDefaultFont();
void unloadDefaultFont();
// DrawTextEx without recording (DrawText records once itself).
void drawTextUntraced(Font font, std::string_view text, Vector2 position, float fontSize,
                      float spacing, Color tint);
void drawTextureUntraced(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin,
                         float rotation, Color tint);

}  // namespace orrindal::gfx::detail
