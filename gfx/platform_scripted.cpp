// The scripted platform for tests: a virtual window on virtual monitors, input from an
// InputScript delivered frame by frame, and a virtual clock that frames advance without sleeping.
#include <algorithm>

#include "gfx/core.h"

namespace orrindal::gfx {

// Every event added after this call carries this frame until the next at(). Calls need not come in
// frame order, because the platform sorts the events by frame.
InputScript& InputScript::at(long frame) {
  frame_ = frame;
  return *this;
}

InputScript& InputScript::keyDown(int key) {
  events.push_back({frame_, Kind::KeyDown, key});
  return *this;
}

InputScript& InputScript::keyUp(int key) {
  events.push_back({frame_, Kind::KeyUp, key});
  return *this;
}

// Both events land on the same frame, so one poll sees the key pressed and released. onKey keeps
// the press latched for that poll.
InputScript& InputScript::tap(int key) { return keyDown(key).keyUp(key); }

InputScript& InputScript::repeat(int key) {
  events.push_back({frame_, Kind::KeyRepeat, key});
  return *this;
}

// The string is copied so that GetCodepointNext reads from a null-terminated buffer. Each decoded
// codepoint becomes one Char event, and an invalid byte gives '?' and advances by one byte. For
// example, "é!" takes two bytes and then one, and queues 233 and 33.
InputScript& InputScript::type(std::string_view utf8) {
  std::string s(utf8);
  for (std::size_t i = 0; i < s.size();) {
    int n = 1;
    int cp = GetCodepointNext(s.c_str() + i, &n);
    events.push_back({frame_, Kind::Char, cp});
    i += static_cast<std::size_t>(n);
  }
  return *this;
}

InputScript& InputScript::mouseMove(float x, float y) {
  events.push_back({frame_, Kind::MouseMove, 0, x, y});
  return *this;
}

InputScript& InputScript::mouseDown(int button) {
  events.push_back({frame_, Kind::ButtonDown, button});
  return *this;
}

InputScript& InputScript::mouseUp(int button) {
  events.push_back({frame_, Kind::ButtonUp, button});
  return *this;
}

InputScript& InputScript::click(int button) { return mouseDown(button).mouseUp(button); }

// The amount travels in the y field, and poll hands it to onWheel as vertical movement.
InputScript& InputScript::wheel(float amount) {
  events.push_back({frame_, Kind::Wheel, 0, 0, amount});
  return *this;
}

InputScript& InputScript::drop(std::vector<std::string> paths) {
  events.push_back({frame_, Kind::Drop, 0, 0, 0, std::move(paths)});
  return *this;
}

InputScript& InputScript::requestClose() {
  events.push_back({frame_, Kind::Close});
  return *this;
}

// The seconds are stored as a float in y. poll adds them to the virtual clock after the frame's
// time has been measured, so the stall shows in the next frame's GetFrameTime.
InputScript& InputScript::stall(double seconds) {
  events.push_back({frame_, Kind::Stall, 0, 0, static_cast<float>(seconds)});
  return *this;
}

namespace detail {
namespace {

// Textures of the scripted window that were created and not deleted, with their filter.
std::map<unsigned, int>& liveTextures() {
  // All scripted platforms share this one map, and makeScriptedPlatform empties it.
  static std::map<unsigned, int> textures;
  return textures;
}

class ScriptedPlatform final : public Platform {
 public:
  ScriptedPlatform(const InputScript& script, const ScriptedPlatformOptions& options)
      : events_(script.events), options_(options) {
    // The sort is stable, so events on the same frame keep their call order. For example, tap's
    // down stays before its up.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
  }

  // Only the events not yet delivered are re-sorted. An added event whose frame has already passed
  // is delivered at the next poll.
  void add(const InputScript& more) {
    for (const auto& e : more.events) events_.push_back(e);
    std::stable_sort(events_.begin() + static_cast<long>(next_), events_.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
  }

  // A width or height of 0 or less takes the first monitor's size; with no monitors, the size
  // stays as passed. failOpen makes InitWindow drop the platform.
  bool open(int width, int height, const char*, unsigned) override {
    if (options_.failOpen) return false;
    Core& c = core();
    c.windowX = options_.windowX;
    c.windowY = options_.windowY;
    if (width <= 0 || height <= 0) {
      auto ms = monitors();
      if (!ms.empty()) {
        c.screenWidth = width > 0 ? width : ms[0].width;
        c.screenHeight = height > 0 ? height : ms[0].height;
      }
    }
    return true;
  }
  void close() override {}

  void poll() override {
    long frame = core().frameIndex;
    // Delivers every pending event whose frame is at or below frameIndex, in sorted order. next_
    // only grows, so each event is delivered once. For example, at frame 3 any undelivered events
    // of frames 0 to 3 all arrive.
    while (next_ < events_.size() && events_[next_].frame <= frame) {
      const auto& e = events_[next_++];
      switch (e.kind) {
        case InputScript::Kind::KeyDown: onKey(e.code, true); break;
        case InputScript::Kind::KeyUp: onKey(e.code, false); break;
        case InputScript::Kind::KeyRepeat: onKey(e.code, true, true); break;
        case InputScript::Kind::Char: onChar(static_cast<unsigned>(e.code)); break;
        case InputScript::Kind::MouseMove: onMouseMove(e.x, e.y); break;
        case InputScript::Kind::ButtonDown: onMouseButton(e.code, true); break;
        case InputScript::Kind::ButtonUp: onMouseButton(e.code, false); break;
        case InputScript::Kind::Wheel: onWheel(0, e.y); break;
        case InputScript::Kind::Drop: onDrop(e.paths); break;
        case InputScript::Kind::Close: onCloseRequest(); break;
        case InputScript::Kind::Stall: clock_ += e.y; break;
      }
    }
  }

  double now() override { return clock_; }
  // The clock jumps forward and never goes back. Because virtualClock is true, EndDrawing paces at
  // 1/60 s when no target FPS is set.
  void waitUntil(double when) override { clock_ = std::max(clock_, when); }
  bool virtualClock() const override { return true; }

  void setPosition(int, int) override {}
  void setSize(int, int) override {}
  void setMinSize(int, int) override {}
  void focus() override {}
  void setFullscreen(bool, int) override {}
  void setIcon(int, int, const unsigned char*) override {}
  // The monitors are copied in option order, and index 0 is what open and GetCurrentMonitor fall
  // back to.
  std::vector<MonitorRect> monitors() override {
    std::vector<MonitorRect> out;
    out.reserve(options_.monitors.size());
    for (const auto& m : options_.monitors)
      out.push_back({m.x, m.y, m.width, m.height, m.workX, m.workY, m.workWidth, m.workHeight});
    return out;
  }
  // The framebuffer matches the window size, so BeginScissorMode scales by 1.
  void framebufferSize(int& w, int& h) override {
    w = core().screenWidth;
    h = core().screenHeight;
  }

  void beginFrame(int, int, int, int) override {}
  void clear(Color) override {}
  void setScissor(bool, int, int, int, int) override {}
  void drawTriangles(const Vertex*, int, unsigned) override {}
  void present() override {}
  // Ids start at 1, leaving 0 as "no texture". A new texture's filter reads -1 until
  // setTextureFilter sets one.
  unsigned createTexture(const unsigned char*, int, int) override {
    liveTextures()[nextTexture_] = -1;
    return nextTexture_++;
  }
  void deleteTexture(unsigned id) override { liveTextures().erase(id); }
  void setTextureFilter(unsigned id, int filter) override {
    // An unknown or deleted id is ignored.
    if (auto it = liveTextures().find(id); it != liveTextures().end()) it->second = filter;
  }
  // Returning false makes readScreenPixels give an empty Screenshot.
  bool readPixels(std::vector<unsigned char>&, int&, int&) override { return false; }

 private:
  std::vector<InputScript::Event> events_;
  std::size_t next_ = 0;
  ScriptedPlatformOptions options_;
  double clock_ = 1000.0;  // any origin: callers only see differences
  unsigned nextTexture_ = 1;
};

// addScriptedInput sends new events to the platform recorded here.
ScriptedPlatform* gActive = nullptr;

}  // namespace

std::unique_ptr<Platform> makeScriptedPlatform(const InputScript& script,
                                               const ScriptedPlatformOptions& options) {
  // Textures left over from an earlier window are forgotten.
  liveTextures().clear();
  auto p = std::make_unique<ScriptedPlatform>(script, options);
  gActive = p.get();
  return p;
}

}  // namespace detail

// Returns a copy, so later texture calls don't change the map a test holds.
std::map<unsigned, int> scriptedTextures() { return detail::liveTextures(); }

// While a scripted window is open, the events join its queue directly. Otherwise they are appended
// to the script that the next InitWindow uses.
void addScriptedInput(const InputScript& more) {
  auto& c = detail::core();
  if (c.platform && c.useScripted && detail::gActive) {
    detail::gActive->add(more);
  } else {
    for (const auto& e : more.events) c.script.events.push_back(e);
  }
}

}  // namespace orrindal::gfx
