// Window, frame clock and input of the drawing layer, over whichever platform opened the window.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gfx/core.h"
#include "gfx/gfx_ext.h"
#include "platform/log.h"

namespace orrindal::gfx::detail {

Core& core() {
  static Core c;
  return c;
}

void traceLog(int level, const std::string& text) {
  if (level < core().traceLogLevel || level >= LOG_NONE) return;
  if (level >= LOG_ERROR) {
    logError("gfx: ", text);
  } else if (level == LOG_WARNING) {
    logWarn("gfx: ", text);
  } else {
    logInfo("gfx: ", text);
  }
}

void beginPoll() {
  Core& c = core();
  Input& in = c.input;
  if (in.asked) {
    in.keyPressed.fill(0);
    in.keyReleased.fill(0);
    in.buttonPressed.fill(0);
    in.buttonReleased.fill(0);
    in.events.clear();  // keeps the room: a steady window allocates nothing
    in.keyRead = 0;
    in.charRead = 0;
    in.wheel = {0, 0};
  }
  // Nobody has looked yet: the earlier polls' input stays, and what a frame held back follows it.
  in.events.insert(in.events.end(), in.deferred.begin(), in.deferred.end());
  in.deferred.clear();
  in.overflow = 0;
  in.arrived = false;
  in.firstArrival = 0;
  in.resized = false;
  // A close request still waits until the program has seen the window should close: what this
  // poll brings came after it.
  c.closeRequested = c.closeRequested && !c.closeSeen;
  c.closeSeen = false;
  // Only a frame that looked at its input can have taken none of what is owed to it.
  in.closeWaiting = c.closeRequested && in.asked;
}

// The program looks at its input: from now on each poll brings only its own.
static Input& askedInput() {
  Input& in = core().input;
  in.asked = true;
  return in;
}

void wakeFrame() { core().input.arrived = true; }

// The modifier keys held now.
static unsigned heldModifiers(const Input& in) {
  auto down = [&](int a, int b) { return in.keyDown[a] || in.keyDown[b]; };
  return (down(KEY_LEFT_SHIFT, KEY_RIGHT_SHIFT) ? KEY_MOD_SHIFT : 0u) |
         (down(KEY_LEFT_CONTROL, KEY_RIGHT_CONTROL) ? KEY_MOD_CONTROL : 0u) |
         (down(KEY_LEFT_ALT, KEY_RIGHT_ALT) ? KEY_MOD_ALT : 0u) |
         (down(KEY_LEFT_SUPER, KEY_RIGHT_SUPER) ? KEY_MOD_SUPER : 0u);
}

// Queues an event of the poll; like all input it ends the wait for the next frame.
static void pushEvent(Input& in, InputEvent e) {
  Core& c = core();
  if (in.events.size() < kEventQueueMax) {
    e.time = c.platform ? c.platform->now() - c.startTime : 0;
    e.serial = ++c.eventSerial;
    in.events.push_back(e);
    if (!in.arrived) in.firstArrival = e.serial;
  } else {
    ++in.overflow;
  }
  in.arrived = true;
}

// The window system's close request (or the exit key): the events below serial `before` are
// owed to the frames, nothing after it is taken.
static void requestClose(std::uint64_t before) {
  Core& c = core();
  if (c.closeRequested) return;
  c.closeRequested = true;
  c.closeBefore = before;
  c.closeFirstOwed = 0;
}

// Input that arrives after a close request is neither queued nor held as pressed or down: the
// window acts on nothing the user did after asking it to close.
static bool afterClose() { return core().closeRequested; }

void onKey(int key, bool press, bool repeat) {
  Core& c = core();
  if (key <= 0 || key >= kMaxKeys || afterClose()) return;
  Input& in = c.input;
  const std::uint64_t serial = c.eventSerial + 1;  // the press's, when it is queued
  if (press) pushEvent(in, {INPUT_EVENT_KEY, key, 0, heldModifiers(in), repeat});
  in.arrived = true;  // a release too
  // The exit key asks to close after the events before it; it is still a key of its frame.
  if (press && !repeat && key == c.exitKey) requestClose(serial);
  if (press && repeat) return;  // a repeat is no new press for the key state
  if (press) {
    in.keyDown[key] = 1;
    in.keyPressed[key] = 1;
  } else {
    // The press stays latched for this poll even when the release came right after it.
    in.keyDown[key] = 0;
    in.keyReleased[key] = 1;
  }
}

void onChar(unsigned codepoint) {
  if (afterClose()) return;
  Input& in = core().input;
  pushEvent(in, {INPUT_EVENT_CHAR, 0, static_cast<int>(codepoint), heldModifiers(in), false});
}

void onMouseButton(int button, bool press) {
  if (button < 0 || button >= kMaxButtons || afterClose()) return;
  Input& in = core().input;
  pushEvent(in, {.kind = press ? INPUT_EVENT_MOUSE_PRESS : INPUT_EVENT_MOUSE_RELEASE,
                 .key = KEY_NULL,
                 .codepoint = 0,
                 .mods = heldModifiers(in),
                 .repeat = false,
                 .button = button,
                 .position = in.mouse});
  if (press) {
    in.buttonDown[button] = 1;
    in.buttonPressed[button] = 1;
  } else {
    in.buttonDown[button] = 0;
    in.buttonReleased[button] = 1;
  }
}

void onMouseMove(float x, float y) {
  core().input.mouse = {x, y};
  core().input.arrived = true;
}

void onWheel(float dx, float dy) {
  if (afterClose()) return;
  core().input.arrived = true;
  core().input.wheel.x += dx;
  core().input.wheel.y += dy;
}

void onDrop(const std::vector<std::string>& paths) {
  if (afterClose()) return;
  core().input.arrived = true;
  for (const auto& p : paths) core().input.dropped.push_back(p);
}

void onCloseRequest() {
  requestClose(core().eventSerial + 1);
  core().input.arrived = true;
}

void onWindowMoved(int x, int y) {
  core().windowX = x;
  core().windowY = y;
}

void onWindowResized(int width, int height) {
  if (width <= 0 || height <= 0) return;  // minimised
  Core& c = core();
  if (width != c.screenWidth || height != c.screenHeight) c.input.resized = c.input.arrived = true;
  c.screenWidth = width;
  c.screenHeight = height;
}

void onFocus(bool focused) { core().focused = focused; }

// A frame's events end with its first mouse press; the rest leads the next frame.
static void holdBackAfterFirstPress(Input& in) {
  const auto press = std::ranges::find(in.events, INPUT_EVENT_MOUSE_PRESS, &InputEvent::kind);
  if (press == in.events.end()) return;
  in.deferred.insert(in.deferred.end(), press + 1, in.events.end());
  in.events.erase(press + 1, in.events.end());
}

// The end of a poll begun by beginPoll: the platform's pending events, then the frame's share of
// the queue and whether the window closes.
static void finishPoll() {
  Core& c = core();
  Input& in = c.input;
  if (c.platform) c.platform->poll();
  holdBackAfterFirstPress(in);
  bool close = false;
  if (c.closeRequested) {
    // The window closes once the frame has no event from before the request left to deliver
    // (the queue is in arrival order), or when the last frame took none of them (a frame that
    // gives every event back would hold it open).
    const bool owed = !in.events.empty() && in.events.front().serial < c.closeBefore;
    const std::uint64_t first = owed ? in.events.front().serial : 0;
    close = !owed || (in.closeWaiting && first == c.closeFirstOwed);
    c.closeFirstOwed = first;
  }
  c.shouldClose = close || c.closeAsked;
  in.hadInput = !in.events.empty() || in.mouse.x != in.polledMouse.x ||
                in.mouse.y != in.polledMouse.y || in.wheel.x != 0 || in.wheel.y != 0 ||
                in.resized ||
                std::ranges::any_of(in.buttonDown, [](unsigned char d) { return d != 0; });
  in.polledMouse = in.mouse;
  if (in.overflow > 0) {
    traceLog(LOG_WARNING, "input: " + std::to_string(in.overflow) +
                              " keys, characters and clicks past " +
                              std::to_string(kEventQueueMax) + " in one frame were dropped");
  }
}

void record(DrawOp op) {
  op.frame = core().frameIndex;
  core().trace.push_back(std::move(op));
}

}  // namespace orrindal::gfx::detail

using namespace orrindal::gfx::detail;

// ---------------------------------------------------------------------------------------------
// Window
// ---------------------------------------------------------------------------------------------

void SetConfigFlags(unsigned int flags) { core().configFlags = flags; }

void InitWindow(int width, int height, const char* title) {
  Core& c = core();
  if (c.ready) return;
  c.platform = c.useScripted ? makeScriptedPlatform(c.script, c.scriptedOptions)
                             : makeFrameSkippingPlatform(makeGlfwPlatform());
  c.title = title ? title : "";
  c.windowFlags = c.configFlags;
  c.input = Input{};
  c.input.events.reserve(kEventQueueInitial);
  c.shouldClose = false;
  c.closeRequested = false;
  c.closeSeen = false;
  c.closeAsked = false;
  c.fullscreen = false;
  c.focused = false;
  c.iconWidth = c.iconHeight = 0;
  c.iconHash = 0;
  c.minWidth = c.minHeight = 0;
  c.frameIndex = 0;
  c.targetFps = 0;
  c.targetFrameTime = 0;
  c.frameTime = 0;
  c.inFrame = false;
  c.screenWidth = width;
  c.screenHeight = height;
  if (!c.platform->open(width, height, c.title.c_str(), c.windowFlags)) {
    c.platform.reset();
    return;
  }
  c.ready = true;
  ++c.windowSerial;
  if (c.batch.size() != static_cast<std::size_t>(kBatchVertices)) c.batch.resize(kBatchVertices);
  c.batchCount = 0;
  static const unsigned char white[4] = {255, 255, 255, 255};
  c.whiteTexture = c.platform->createTexture(white, 1, 1);
  c.batchTexture = c.whiteTexture;
  loadDefaultFont();
  c.startTime = c.platform->now();
  c.frameStart = c.startTime;
  c.wokenBy = 0;
  c.input.polledMouse = c.input.mouse;
  beginPoll();
  finishPoll();
}

bool IsWindowReady() { return core().ready; }

unsigned long GetWindowSerial() { return core().ready ? core().windowSerial : 0; }

bool WindowShouldClose() {
  Core& c = core();
  if (!c.ready) return true;
  c.input.asked = true;  // the loop runs: from the next poll on, each brings only its own input
  if (c.shouldClose) {
    c.closeAsked = false;  // the program's request has done its work
    c.closeSeen = true;    // and so has the window system's, at the next poll
  }
  return c.shouldClose;
}

void SetExitKey(int key) { core().exitKey = key; }

void CloseWindow() {
  Core& c = core();
  if (!c.platform) {
    c.ready = false;
    return;
  }
  unloadDefaultFont();
  if (c.whiteTexture) c.platform->deleteTexture(c.whiteTexture);
  c.whiteTexture = 0;
  c.batchCount = 0;
  c.platform->close();
  c.platform.reset();
  c.ready = false;
  c.input.dropped.clear();
  c.input.dropped.shrink_to_fit();
}

void SetWindowMinSize(int width, int height) {
  Core& c = core();
  c.minWidth = width;
  c.minHeight = height;
  if (c.ready) c.platform->setMinSize(width, height);
}

void SetWindowSize(int width, int height) {
  Core& c = core();
  if (!c.ready || width <= 0 || height <= 0) return;
  c.platform->setSize(width, height);
  c.screenWidth = width;
  c.screenHeight = height;
}

void SetWindowPosition(int x, int y) {
  Core& c = core();
  if (!c.ready) return;
  c.platform->setPosition(x, y);
  c.windowX = x;
  c.windowY = y;
}

void SetWindowFocused() {
  Core& c = core();
  if (!c.ready) return;
  c.platform->focus();
  c.focused = true;
}

void ToggleFullscreen() {
  Core& c = core();
  if (!c.ready) return;
  if (!c.fullscreen) {
    c.restoreX = c.windowX;
    c.restoreY = c.windowY;
    c.restoreWidth = c.screenWidth;
    c.restoreHeight = c.screenHeight;
    int m = GetCurrentMonitor();
    c.platform->setFullscreen(true, m);
    c.fullscreen = true;
    c.screenWidth = GetMonitorWidth(m);
    c.screenHeight = GetMonitorHeight(m);
    Vector2 p = GetMonitorPosition(m);
    c.windowX = static_cast<int>(p.x);
    c.windowY = static_cast<int>(p.y);
  } else {
    c.platform->setFullscreen(false, 0);
    c.fullscreen = false;
    c.platform->setSize(c.restoreWidth, c.restoreHeight);
    c.platform->setPosition(c.restoreX, c.restoreY);
    c.screenWidth = c.restoreWidth;
    c.screenHeight = c.restoreHeight;
    c.windowX = c.restoreX;
    c.windowY = c.restoreY;
  }
}

void SetWindowIcon(Image image) {
  Core& c = core();
  if (!c.ready || image.data == nullptr || image.width <= 0 || image.height <= 0) return;
  if (image.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8) {
    traceLog(LOG_WARNING, "window icon must be 32-bit RGBA");
    return;
  }
  const auto* px = static_cast<const unsigned char*>(image.data);
  c.platform->setIcon(image.width, image.height, px);
  std::uint64_t h = 1469598103934665603ull;
  std::size_t n = static_cast<std::size_t>(image.width) * image.height * 4;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ px[i]) * 1099511628211ull;
  c.iconWidth = image.width;
  c.iconHeight = image.height;
  c.iconHash = h;
}

int GetCurrentMonitor() {
  Core& c = core();
  if (!c.ready) return 0;
  auto ms = c.platform->monitors();
  if (ms.empty()) return 0;
  // The monitor holding the window's centre, else its top-left corner, else the first.
  int cx = c.windowX + c.screenWidth / 2;
  int cy = c.windowY + c.screenHeight / 2;
  for (std::size_t i = 0; i < ms.size(); ++i) {
    const auto& m = ms[i];
    if (cx >= m.x && cx < m.x + m.width && cy >= m.y && cy < m.y + m.height)
      return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < ms.size(); ++i) {
    const auto& m = ms[i];
    if (c.windowX >= m.x && c.windowX < m.x + m.width && c.windowY >= m.y &&
        c.windowY < m.y + m.height)
      return static_cast<int>(i);
  }
  return 0;
}

static bool monitorAt(int monitor, MonitorRect& out) {
  Core& c = core();
  if (!c.ready) return false;
  auto ms = c.platform->monitors();
  if (monitor < 0 || monitor >= static_cast<int>(ms.size())) return false;
  out = ms[monitor];
  return true;
}

Vector2 GetMonitorPosition(int monitor) {
  MonitorRect m{};
  if (!monitorAt(monitor, m)) return {0, 0};
  return {static_cast<float>(m.x), static_cast<float>(m.y)};
}

int GetMonitorWidth(int monitor) {
  MonitorRect m{};
  return monitorAt(monitor, m) ? m.width : 0;
}

int GetMonitorHeight(int monitor) {
  MonitorRect m{};
  return monitorAt(monitor, m) ? m.height : 0;
}

Rectangle GetMonitorWorkArea(int monitor) {
  MonitorRect m{};
  if (!monitorAt(monitor, m)) return {0, 0, 0, 0};
  if (m.workWidth <= 0 || m.workHeight <= 0) {
    return {static_cast<float>(m.x), static_cast<float>(m.y), static_cast<float>(m.width),
            static_cast<float>(m.height)};
  }
  return {static_cast<float>(m.workX), static_cast<float>(m.workY), static_cast<float>(m.workWidth),
          static_cast<float>(m.workHeight)};
}

int GetScreenWidth() { return core().screenWidth; }
int GetScreenHeight() { return core().screenHeight; }

void SetTraceLogLevel(int logLevel) { core().traceLogLevel = logLevel; }

// ---------------------------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------------------------

void SetTargetFPS(int fps) {
  Core& c = core();
  c.targetFps = fps > 0 ? fps : 0;
  c.targetFrameTime = fps > 0 ? 1.0 / fps : 0.0;
}

float GetFrameTime() { return core().frameTime; }

double GetTime() {
  Core& c = core();
  if (!c.platform) return 0;
  return c.platform->now() - c.startTime;
}

void BeginDrawing() {
  Core& c = core();
  if (!c.ready) return;
  int fbw = c.screenWidth, fbh = c.screenHeight;
  c.platform->framebufferSize(fbw, fbh);
  c.platform->beginFrame(fbw, fbh, c.screenWidth, c.screenHeight);
  c.batchCount = 0;
  c.batchTexture = c.whiteTexture;
  c.inFrame = true;
}

void EndDrawing() {
  Core& c = core();
  if (!c.ready) return;
  flushBatch();
  if (c.frameHook) {
    auto hook = c.frameHook;  // the hook may replace itself
    hook(c.frameIndex);
  }
  c.platform->present();
  c.inFrame = false;

  // What arrives from here on is the next frame's, also while this one waits out its time.
  beginPoll();
  c.wokenBy = 0;
  double now = c.platform->now();
  double target = c.targetFrameTime;
  if (c.platform->virtualClock() && target <= 0) target = 1.0 / 60.0;
  if (target > 0 && now - c.frameStart < target) {
    // The first input ends the wait, so a window resting at a low rate takes it at once; but the
    // frame still comes no sooner than one at kInputWakeInterval would, or a pointer that reports
    // a thousand times a second would set the frame rate. A wait that no input ends is one
    // sleep, as before.
    if (target > kInputWakeInterval) {
      c.platform->waitForInput(c.frameStart + target);
      if (c.input.arrived) c.wokenBy = c.input.firstArrival;
    }
    const double floor = c.frameStart + std::min(target, kInputWakeInterval);
    if (c.platform->now() < floor) c.platform->waitUntil(floor);
    now = c.platform->now();
  }
  c.frameTime = static_cast<float>(now - c.frameStart);
  c.frameStart = now;
  ++c.frameIndex;
  finishPoll();
}

void ClearBackground(Color color) {
  Core& c = core();
  if (tracing()) record({.kind = orrindal::gfx::DrawKind::Clear, .color = color});
  if (!c.ready) return;
  // Whatever was batched belongs under the clear no more.
  c.batchCount = 0;
  c.platform->clear(color);
}

void BeginScissorMode(int x, int y, int width, int height) {
  Core& c = core();
  if (tracing()) {
    record({.kind = orrindal::gfx::DrawKind::Scissor,
            .rec = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                    static_cast<float>(height)}});
  }
  if (!c.ready || !c.inFrame) return;
  flushBatch();  // what was drawn before the clip is not clipped
  // Window pixels to framebuffer pixels (they differ on high-density screens), with GL's
  // bottom-left origin.
  int fbw = c.screenWidth, fbh = c.screenHeight;
  c.platform->framebufferSize(fbw, fbh);
  double sx = c.screenWidth > 0 ? static_cast<double>(fbw) / c.screenWidth : 1.0;
  double sy = c.screenHeight > 0 ? static_cast<double>(fbh) / c.screenHeight : 1.0;
  int fx = static_cast<int>(std::lround(x * sx));
  int fw = static_cast<int>(std::lround(width * sx));
  int fh = static_cast<int>(std::lround(height * sy));
  int fy = fbh - static_cast<int>(std::lround(y * sy)) - fh;
  c.platform->setScissor(true, fx, fy, fw, fh);
}

void EndScissorMode() {
  Core& c = core();
  if (tracing()) record({.kind = orrindal::gfx::DrawKind::ScissorEnd});
  if (!c.ready || !c.inFrame) return;
  flushBatch();
  c.platform->setScissor(false, 0, 0, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------------------------

static bool validKey(int key) { return key > 0 && key < kMaxKeys; }
static bool validButton(int b) { return b >= 0 && b < kMaxButtons; }

bool IsKeyPressed(int key) { return validKey(key) && askedInput().keyPressed[key]; }
bool IsKeyDown(int key) { return validKey(key) && askedInput().keyDown[key]; }
bool IsKeyReleased(int key) { return validKey(key) && askedInput().keyReleased[key]; }
bool IsKeyUp(int key) { return !IsKeyDown(key); }

// The key and character queues are two readers of the one event queue: presses (not repeats)
// and typed characters, each read once.
static std::size_t nextKeyPress(const Input& in) {
  std::size_t i = in.keyRead;
  while (i < in.events.size() && (in.events[i].kind != INPUT_EVENT_KEY || in.events[i].repeat)) ++i;
  return i;
}

int GetKeyPressed() {
  Input& in = askedInput();
  const std::size_t i = nextKeyPress(in);
  if (i >= in.events.size()) {
    in.keyRead = i;
    return 0;
  }
  in.keyRead = i + 1;
  return in.events[i].key;
}

int PeekKeyPressed() {
  const Input& in = askedInput();
  const std::size_t i = nextKeyPress(in);
  return i < in.events.size() ? in.events[i].key : 0;
}

int GetCharPressed() {
  Input& in = askedInput();
  std::size_t i = in.charRead;
  while (i < in.events.size() && in.events[i].kind != INPUT_EVENT_CHAR) ++i;
  in.charRead = i < in.events.size() ? i + 1 : i;
  return i < in.events.size() ? in.events[i].codepoint : 0;
}

std::span<const InputEvent> GetInputEvents() { return askedInput().events; }

void DeferInputEvents(std::size_t index) {
  Input& in = askedInput();
  if (index >= in.events.size()) return;
  const auto from = in.events.begin() + static_cast<std::ptrdiff_t>(index);
  in.deferred.insert(in.deferred.begin(), from, in.events.end());  // before any held back already
  in.events.erase(from, in.events.end());
  in.keyRead = std::min(in.keyRead, in.events.size());
  in.charRead = std::min(in.charRead, in.events.size());
}

Vector2 GetMousePosition() { return core().input.mouse; }
bool IsMouseButtonPressed(int b) { return validButton(b) && askedInput().buttonPressed[b]; }
bool IsMouseButtonDown(int b) { return validButton(b) && askedInput().buttonDown[b]; }
bool IsMouseButtonReleased(int b) { return validButton(b) && askedInput().buttonReleased[b]; }

float GetMouseWheelMove() {
  Vector2 w = askedInput().wheel;
  return std::fabs(w.x) > std::fabs(w.y) ? w.x : w.y;
}

bool IsFileDropped() { return !core().input.dropped.empty(); }

FilePathList LoadDroppedFiles() {
  const auto& d = core().input.dropped;
  FilePathList list{0, 0, nullptr};
  if (d.empty()) return list;
  list.paths = static_cast<char**>(std::calloc(d.size(), sizeof(char*)));
  if (!list.paths) return list;
  list.capacity = static_cast<unsigned>(d.size());
  for (const auto& p : d) {
    char* s = static_cast<char*>(std::malloc(p.size() + 1));
    if (!s) break;
    std::memcpy(s, p.c_str(), p.size() + 1);
    list.paths[list.count++] = s;
  }
  return list;
}

void UnloadDroppedFiles(FilePathList files) {
  for (unsigned i = 0; i < files.count; ++i) std::free(files.paths[i]);
  std::free(static_cast<void*>(files.paths));
  core().input.dropped.clear();
}

bool CheckCollisionPointRec(Vector2 p, Rectangle r) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// ---------------------------------------------------------------------------------------------
// Test support that works on the core
// ---------------------------------------------------------------------------------------------

namespace orrindal::gfx {

void useScriptedPlatform(InputScript script, ScriptedPlatformOptions options) {
  core().useScripted = true;
  core().script = std::move(script);
  core().scriptedOptions = std::move(options);
}

void useRealPlatform() {
  core().useScripted = false;
  core().script = {};
}

WindowState windowState() {
  const Core& c = core();
  return {c.ready,        c.title,     c.windowFlags, c.windowX,   c.windowY,    c.screenWidth,
          c.screenHeight, c.minWidth,  c.minHeight,   c.targetFps, c.exitKey,    c.focused,
          c.fullscreen,   c.iconWidth, c.iconHeight,  c.iconHash,  c.frameIndex, c.wokenBy};
}

void requestWindowClose() {
  // Also from a frame hook, which runs before the poll that ends the frame: the request outlives
  // that poll (a close by the window system lasts only for the poll it came in).
  Core& c = core();
  c.closeAsked = true;
  c.shouldClose = true;
}

void startDrawTrace() {
  core().trace.clear();
  core().tracing = true;
}

std::vector<DrawOp> takeDrawTrace() {
  std::vector<DrawOp> out;
  out.swap(core().trace);
  return out;
}

void stopDrawTrace() {
  core().tracing = false;
  core().trace.clear();
}

void startGeometryCapture() {
  core().geometry.clear();
  core().capturingGeometry = true;
}

std::vector<CapturedTriangle> takeGeometry() {
  std::vector<CapturedTriangle> out;
  out.swap(core().geometry);
  return out;
}

void stopGeometryCapture() {
  core().capturingGeometry = false;
  core().geometry.clear();
}

void setFrameHook(std::function<void(long)> hook) { core().frameHook = std::move(hook); }

Screenshot readScreenPixels() {
  Screenshot s;
  Core& c = core();
  if (!c.ready || !c.inFrame) return s;
  flushBatch();
  if (!c.platform->readPixels(s.rgba, s.width, s.height)) s = {};
  return s;
}

Color Screenshot::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace orrindal::gfx
