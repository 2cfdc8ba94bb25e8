// The desktop platform: a GLFW window with a legacy OpenGL context. Geometry arrives as
// batches of textured, coloured triangles in window pixels and is drawn with client-side
// vertex arrays under an orthographic projection.
#include <GL/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "gfx/core.h"
#include "gfx/x11_press_times.h"
#include "platform/shared_library.h"

#ifndef GL_CLAMP_TO_EDGE
// Defined here only when the included GL header lacks the name; createTexture uses it as the wrap
// mode on both axes.
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_MULTISAMPLE
// Defined here only when the included GL header lacks the name; open enables it when
// FLAG_MSAA_4X_HINT asks for four samples.
#define GL_MULTISAMPLE 0x809D
#endif

namespace orrindal::gfx::detail {
namespace {

// clang-format off
#define ORRINDAL_GLFW_FUNCTIONS(X) \
  X(glfwCreateWindow) X(glfwDefaultWindowHints) X(glfwDestroyWindow) X(glfwFocusWindow) \
  X(glfwGetCursorPos) X(glfwGetFramebufferSize) X(glfwGetMonitorPos) X(glfwGetMonitors) \
  X(glfwGetMonitorWorkarea) \
  X(glfwGetPrimaryMonitor) X(glfwGetVideoMode) X(glfwGetWindowAttrib) X(glfwGetWindowPos) \
  X(glfwInit) X(glfwMakeContextCurrent) X(glfwPollEvents) X(glfwSetCharCallback) \
  X(glfwSetCursorPosCallback) X(glfwSetDropCallback) X(glfwSetErrorCallback) \
  X(glfwSetKeyCallback) X(glfwSetMouseButtonCallback) X(glfwSetScrollCallback) \
  X(glfwSetWindowCloseCallback) X(glfwSetWindowFocusCallback) X(glfwSetWindowIcon) \
  X(glfwSetWindowMonitor) X(glfwSetWindowPos) X(glfwSetWindowPosCallback) \
  X(glfwSetWindowRefreshCallback) X(glfwSetWindowShouldClose) X(glfwSetWindowSize) \
  X(glfwSetWindowSizeCallback) \
  X(glfwSetWindowSizeLimits) X(glfwSwapBuffers) X(glfwSwapInterval) X(glfwTerminate) \
  X(glfwWaitEvents) X(glfwWaitEventsTimeout) X(glfwWindowHint)
// Each list feeds two macros, one declaring the pointers below and one binding them in
// loadWindowLibraries, so every GL entry this file calls is declared and bound from the same list.
#define ORRINDAL_GL_FUNCTIONS(X) \
  X(glBindTexture) X(glBlendFunc) X(glClear) X(glClearColor) X(glColorPointer) \
  X(glDeleteTextures) X(glDisable) X(glDrawArrays) X(glEnable) X(glEnableClientState) \
  X(glGenTextures) X(glLoadIdentity) X(glMatrixMode) X(glOrtho) X(glPixelStorei) \
  X(glReadBuffer) X(glReadPixels) X(glScissor) X(glTexCoordPointer) X(glTexImage2D) \
  X(glTexParameteri) X(glVertexPointer) X(glViewport)
// clang-format on
ORRINDAL_GLFW_FUNCTIONS(ORRINDAL_LAZY_POINTER)
ORRINDAL_GL_FUNCTIONS(ORRINDAL_LAZY_POINTER)

// The window and GL libraries load with the first window; modes without one never map them.
// Returns why they cannot be used, or nothing.
std::string loadWindowLibraries() {
  {
    // GLFW is tried first, in its own block so the name lib can serve again below; when it cannot
    // be opened its error returns before OpenGL is tried.
    SharedLibrary lib("libglfw.so.3");
    ORRINDAL_GLFW_FUNCTIONS(ORRINDAL_LAZY_BIND)
    if (!lib.ok()) return lib.error();
  }
  // The OpenGL library's error is returned as it stands, so an empty result means both libraries
  // opened.
  SharedLibrary lib("libOpenGL.so.0");
  ORRINDAL_GL_FUNCTIONS(ORRINDAL_LAZY_BIND)
  return lib.error();
}

bool windowLibrariesReady() {
  // Loading runs on the first call only (a function-local static): every later window reuses the
  // result, and a failure logs its warning again on each call.
  static const std::string error = loadWindowLibraries();
  if (!error.empty()) traceLog(LOG_WARNING, "cannot load the window libraries: " + error);
  return error.empty();
}

// A null description is logged as empty text after the code.
void errorCallback(int code, const char* description) {
  traceLog(LOG_WARNING, std::string("GLFW error ") + std::to_string(code) + ": " +
                            (description ? description : ""));
}

// GLFW's X display, or null (GLFW on another window system, or not initialised).
void* x11Display() {
  using GetDisplay = void* (*)();
  // Looked up once; a GLFW without this entry leaves the pointer null, and every call then answers
  // null.
  static const GetDisplay getDisplay = [] {
    SharedLibrary glfw("libglfw.so.3");  // mapped by the window already
    return reinterpret_cast<GetDisplay>(glfw.symbol("glfwGetX11Display"));
  }();
  return getDisplay ? getDisplay() : nullptr;
}

// Whether the X key `scancode` is the Linefeed key, which GLFW does not name: `xdotool type`
// and other text injectors send a typed line break as that key, and it must end the line as
// Enter does. The X calls are looked up by name (their headers clash with the layer's types).
bool isLinefeedKey(int scancode) {
  using KeycodeToKeysym = unsigned long (*)(void*, unsigned char, int, int);
  constexpr unsigned long kLinefeed = 0xff0a;  // XK_Linefeed
  // Resolved once on first use; without XkbKeycodeToKeysym no key is ever taken for Linefeed.
  static const KeycodeToKeysym toKeysym = [] {
    SharedLibrary x11("libX11.so.6");  // mapped by the window already
    return reinterpret_cast<KeycodeToKeysym>(x11.symbol("XkbKeycodeToKeysym"));
  }();
  void* display = toKeysym ? x11Display() : nullptr;
  // The range check comes before the cast to unsigned char, so an out-of-range scancode such as
  // 264 is refused instead of wrapping to 8 and naming another key.
  if (display == nullptr || scancode < 8 || scancode > 255) return false;
  // Group 0, level 0: the key's symbol with no modifier applied.
  return toKeysym(display, static_cast<unsigned char>(scancode), 0, 0) == kLinefeed;
}

void keyCallback(GLFWwindow*, int key, int scancode, int action, int) {
  // Only keys GLFW cannot name reach the X lookup; a Linefeed then goes to onKey as Enter for
  // press, repeat and release alike.
  if (key == GLFW_KEY_UNKNOWN && isLinefeedKey(scancode)) key = GLFW_KEY_ENTER;
  // GLFW's three actions map to a press, a press flagged as a repeat, and a release; the modifier
  // bits are not passed.
  if (action == GLFW_PRESS)
    onKey(key, true);
  else if (action == GLFW_REPEAT)
    onKey(key, true, true);  // only the event queue sees repeats
  else if (action == GLFW_RELEASE)
    onKey(key, false);
}

void charCallback(GLFWwindow*, unsigned codepoint) { onChar(codepoint); }

// Only GLFW_PRESS counts as down; any other action reaches onMouseButton as a release, and
// modifiers are dropped.
void mouseButtonCallback(GLFWwindow*, int button, int action, int) {
  onMouseButton(button, action == GLFW_PRESS);
}

// The pointer position is handed on in the window coordinates GLFW reports, narrowed to float.
void cursorCallback(GLFWwindow*, double x, double y) {
  onMouseMove(static_cast<float>(x), static_cast<float>(y));
}

// Both wheel axes go on as floats, horizontal first.
void scrollCallback(GLFWwindow*, double dx, double dy) {
  onWheel(static_cast<float>(dx), static_cast<float>(dy));
}

// The paths are copied into owned strings because GLFW's array lasts only for the callback; a null
// entry becomes an empty string so the count is kept.
void dropCallback(GLFWwindow*, int count, const char** paths) {
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) list.emplace_back(paths[i] ? paths[i] : "");
  onDrop(list);
}

void closeCallback(GLFWwindow* w) {
  // The layer decides; GLFW's own flag is not used.
  glfwSetWindowShouldClose(w, GLFW_FALSE);
  // The layer orders the request among the events already queued, as GetInputEvents describes.
  onCloseRequest();
}

// The window system dropped the window's picture (it was covered, or just mapped).
bool gContentLost = true;
// Sets the lost flag that takeContentLost hands over once, and wakes a frame waiting for its time
// so the window is drawn again without input.
void refreshCallback(GLFWwindow*) {
  gContentLost = true;
  wakeFrame();  // the window shows nothing until the next frame draws it
}

void posCallback(GLFWwindow*, int x, int y) { onWindowMoved(x, y); }
void sizeCallback(GLFWwindow*, int w, int h) { onWindowResized(w, h); }
// GLFW's int flag becomes a bool; only GLFW_TRUE counts as focused.
void focusCallback(GLFWwindow*, int focused) { onFocus(focused == GLFW_TRUE); }

// Owns one GLFW window and its context: open sets the GL state every frame relies on, beginFrame
// sets viewport and projection, drawTriangles only binds and points, and close undoes open, a
// half-done one included.
class GlfwPlatform final : public Platform {
 public:
  // A platform dropped without close still destroys its window and ends GLFW.
  ~GlfwPlatform() override { close(); }

  bool open(int width, int height, const char* title, unsigned flags) override {
    // Without the libraries open fails before any GLFW call.
    if (!windowLibrariesReady()) return false;
    glfwSetErrorCallback(errorCallback);
    if (!glfwInit()) return false;
    // Set straight after glfwInit so that every later failure's close() also terminates GLFW.
    initialised_ = true;
    flags_ = flags;
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_DECORATED, (flags & FLAG_WINDOW_UNDECORATED) ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHint(GLFW_FLOATING, (flags & FLAG_WINDOW_TOPMOST) ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, (flags & FLAG_WINDOW_RESIZABLE) ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, (flags & FLAG_WINDOW_HIDDEN) ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHint(GLFW_FOCUSED, (flags & FLAG_WINDOW_UNFOCUSED) ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHint(GLFW_SAMPLES, (flags & FLAG_MSAA_4X_HINT) ? 4 : 0);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);

    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = primary ? glfwGetVideoMode(primary) : nullptr;
    // A width or height of 0 or less takes the primary monitor's mode: 0 by 600 on a 1920 by 1080
    // mode opens 1920 by 600; with no mode the window is not opened.
    if ((width <= 0 || height <= 0) && mode) {
      if (width <= 0) width = mode->width;
      if (height <= 0) height = mode->height;
    }
    if (width <= 0 || height <= 0) {
      close();
      return false;
    }
    // A window, not fullscreen (no monitor) and sharing no context.
    window_ = glfwCreateWindow(width, height, title, nullptr, nullptr);
    if (!window_) {
      close();
      return false;
    }
    // A key pressed twice within a millisecond must reach the layer twice.
    keepKeyPressesApart(x11Display());
    // The core's size, position and focus start from the created window, since the callbacks
    // report only changes.
    Core& c = core();
    c.screenWidth = width;
    c.screenHeight = height;
    glfwGetWindowPos(window_, &c.windowX, &c.windowY);
    c.focused = glfwGetWindowAttrib(window_, GLFW_FOCUSED) == GLFW_TRUE;

    glfwMakeContextCurrent(window_);
    // Frames are paced by the layer; vsync does not throttle everywhere (Xvfb) and would add
    // its own wait on top.
    glfwSwapInterval((flags & FLAG_VSYNC_HINT) ? 1 : 0);
    glfwSetKeyCallback(window_, keyCallback);
    glfwSetCharCallback(window_, charCallback);
    glfwSetMouseButtonCallback(window_, mouseButtonCallback);
    glfwSetCursorPosCallback(window_, cursorCallback);
    glfwSetScrollCallback(window_, scrollCallback);
    glfwSetDropCallback(window_, dropCallback);
    glfwSetWindowCloseCallback(window_, closeCallback);
    glfwSetWindowPosCallback(window_, posCallback);
    glfwSetWindowSizeCallback(window_, sizeCallback);
    glfwSetWindowRefreshCallback(window_, refreshCallback);
    // A new window has no picture yet, so its first frame counts as lost even if no refresh is
    // reported.
    gContentLost = true;
    glfwSetWindowFocusCallback(window_, focusCallback);
    // Seeding the pointer keeps the first move from being measured from 0,0.
    double mx = 0, my = 0;
    glfwGetCursorPos(window_, &mx, &my);
    c.input.mouse = {static_cast<float>(mx), static_cast<float>(my)};

    // Drawing is flat and in call order: later triangles cover earlier ones with no depth test.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);  // triangles show whatever their corner order
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Texturing and the three client arrays stay on for the whole window; drawTriangles only binds
    // a texture and sets the array pointers.
    glEnable(GL_TEXTURE_2D);
    if (flags & FLAG_MSAA_4X_HINT) glEnable(GL_MULTISAMPLE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // Pixel rows are packed tightly both ways: textures of any width upload as given, and
    // readPixels' row copy counts w times 4 bytes per row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return true;
  }

  // Each step checks its own state, so close can run on a half-opened platform, twice, or from the
  // destructor after an explicit call.
  void close() override {
    if (window_) glfwDestroyWindow(window_);
    window_ = nullptr;
    // Comes before glfwTerminate because x11Display asks the initialised GLFW for its display.
    if (initialised_) stopKeepingKeyPressesApart(x11Display());
    if (initialised_) glfwTerminate();
    initialised_ = false;
  }

  void poll() override {
    glfwPollEvents();
    // A minimised window that need not keep running waits for the next event.
    if (!(flags_ & FLAG_WINDOW_ALWAYS_RUN)) {
      // closeRequested is checked too, so the close control of a minimised window ends the wait.
      while (window_ && glfwGetWindowAttrib(window_, GLFW_ICONIFIED) && !core().closeRequested) {
        glfwWaitEvents();
      }
    }
  }

  // Seconds since the steady clock's epoch; waitUntil converts back on the same clock, so
  // deadlines taken from now() line up.
  double now() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }

  void waitUntil(double when) override {
    using namespace std::chrono;
    // The seconds are cast back to the clock's own tick before sleeping.
    auto target =
        steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(when)));
    std::this_thread::sleep_until(target);
  }

  // The time left is measured again on each pass: with 0.2 s to go, a focus change at 0.05 s wakes
  // GLFW but sets no input, so the loop waits out the remaining 0.15 s.
  void waitForInput(double when) override {
    // Each event is taken as it comes; what is no input (focus, a property change) waits on.
    for (double left = when - now(); left > 0 && !core().input.arrived; left = when - now())
      glfwWaitEventsTimeout(left);
  }

  void setPosition(int x, int y) override {
    if (window_) glfwSetWindowPos(window_, x, y);
  }
  void setSize(int w, int h) override {
    if (window_) glfwSetWindowSize(window_, w, h);
  }
  void setMinSize(int w, int h) override {
    // Only a minimum is set; the maximum stays unlimited.
    if (window_) glfwSetWindowSizeLimits(window_, w, h, GLFW_DONT_CARE, GLFW_DONT_CARE);
  }
  void focus() override {
    if (window_) glfwFocusWindow(window_);
  }
  void setFullscreen(bool on, int monitor) override {
    if (!window_) return;
    if (on) {
      int count = 0;
      GLFWmonitor** ms = glfwGetMonitors(&count);
      if (count <= 0) return;
      // An index past the last monitor takes the last one: 5 with two monitors gives monitor 1,
      // and -1 gives monitor 0.
      GLFWmonitor* m = ms[std::clamp(monitor, 0, count - 1)];
      const GLFWvidmode* mode = glfwGetVideoMode(m);
      if (!mode) return;
      glfwSetWindowMonitor(window_, m, 0, 0, mode->width, mode->height, mode->refreshRate);
    } else {
      // Leaving fullscreen restores the rectangle the layer keeps in its core, at any refresh
      // rate.
      const Core& c = core();
      glfwSetWindowMonitor(window_, nullptr, c.restoreX, c.restoreY, c.restoreWidth,
                           c.restoreHeight, GLFW_DONT_CARE);
    }
  }
  void setIcon(int w, int h, const unsigned char* rgba) override {
    if (!window_) return;
    GLFWimage img{w, h, const_cast<unsigned char*>(rgba)};
    glfwSetWindowIcon(window_, 1, &img);
  }
  // A monitor with no video mode keeps a width and height of 0; GLFW fills in the work area.
  std::vector<MonitorRect> monitors() override {
    std::vector<MonitorRect> out;
    int count = 0;
    GLFWmonitor** ms = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
      MonitorRect r{};
      glfwGetMonitorPos(ms[i], &r.x, &r.y);
      if (const GLFWvidmode* mode = glfwGetVideoMode(ms[i])) {
        r.width = mode->width;
        r.height = mode->height;
      }
      glfwGetMonitorWorkarea(ms[i], &r.workX, &r.workY, &r.workWidth, &r.workHeight);
      out.push_back(r);
    }
    return out;
  }
  void framebufferSize(int& w, int& h) override {
    if (window_) glfwGetFramebufferSize(window_, &w, &h);
  }

  // The viewport is in framebuffer pixels and the projection in window units, so on a framebuffer
  // twice the window's size each window unit covers 2 by 2 pixels.
  void beginFrame(int fbw, int fbh, int w, int h) override {
    fbw_ = fbw;
    fbh_ = fbh;
    glViewport(0, 0, fbw, fbh);
    glDisable(GL_SCISSOR_TEST);  // a clip left on by the last frame ends with it
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top and bottom are swapped so y grows downward from the window's top-left corner.
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  void clear(Color c) override {
    // Channels scale from 0 to 255 onto 0 to 1: 255 gives 1.0 and 128 about 0.502.
    glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // glScissor counts from the framebuffer's bottom-left corner and x, y pass through unchanged; a
  // negative width or height becomes 0 and clips everything.
  void setScissor(bool on, int x, int y, int w, int h) override {
    if (!on) {
      glDisable(GL_SCISSOR_TEST);
      return;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, std::max(w, 0), std::max(h, 0));
  }
  // The vertices are interleaved with a stride of sizeof(Vertex): two floats from x, two from u
  // and four bytes from r; count is the number of vertices, not triangles.
  void drawTriangles(const Vertex* v, int count, unsigned texture) override {
    glBindTexture(GL_TEXTURE_2D, texture);
    glVertexPointer(2, GL_FLOAT, sizeof(Vertex), &v->x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &v->u);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), &v->r);
    glDrawArrays(GL_TRIANGLES, 0, count);
  }
  void present() override {
    if (window_) glfwSwapBuffers(window_);
  }
  // Answers true once per loss and clears the flag.
  bool takeContentLost() override { return std::exchange(gContentLost, false); }
  // New textures clamp at their edges and sample nearest until setTextureFilter changes that.
  unsigned createTexture(const unsigned char* rgba, int w, int h) override {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return id;
  }
  void deleteTexture(unsigned id) override {
    GLuint t = id;
    // Skipped without a window, whose context is gone, and for id 0.
    if (window_ && t) glDeleteTextures(1, &t);
  }
  void setTextureFilter(unsigned id, int filter) override {
    // Any filter other than point, bilinear or trilinear alike, becomes linear on both
    // minification and magnification.
    GLint f = filter == TEXTURE_FILTER_POINT ? GL_NEAREST : GL_LINEAR;
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  }
  // Reads the back buffer, which holds the frame being drawn before present; it fails before the
  // first beginFrame has set a size.
  bool readPixels(std::vector<unsigned char>& rgba, int& w, int& h) override {
    if (!window_ || fbw_ <= 0 || fbh_ <= 0) return false;
    w = fbw_;
    h = fbh_;
    std::vector<unsigned char> raw(static_cast<std::size_t>(w) * h * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    rgba.resize(raw.size());
    std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
      // GL returns the bottom row first; rows are flipped for Screenshot's top-first order, so
      // with h = 3 GL row 2 becomes row 0.
      std::copy_n(&raw[static_cast<std::size_t>(h - 1 - y) * row], row, &rgba[y * row]);
    }
    return true;
  }

 private:
  GLFWwindow* window_ = nullptr;
  bool initialised_ = false;
  unsigned flags_ = 0;
  // The framebuffer size of the current frame, set by beginFrame and used by readPixels.
  int fbw_ = 0, fbh_ = 0;
};

}  // namespace

// Opens nothing; the window and its libraries come with open.
std::unique_ptr<Platform> makeGlfwPlatform() { return std::make_unique<GlfwPlatform>(); }

}  // namespace orrindal::gfx::detail
