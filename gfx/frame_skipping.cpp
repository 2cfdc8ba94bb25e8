// An idle window redraws the same picture several times a second, and on a software renderer
// every one of those frames costs a full fill of the window. This platform sits in front of the
// window's own: it keeps each frame's drawing as a list and, when the list, every vertex and the
// textures are what the window already shows, draws and presents nothing. The window keeps the
// picture it has; a window system that loses it (an exposed window) says so and gets a new one.
#include <cstring>
#include <utility>

#include "gfx/core.h"

namespace orrindal::gfx::detail {
namespace {

struct Command {
  enum Kind : unsigned char { Clear, Scissor, Draw } kind;
  bool on = false;                   // Scissor
  std::uint32_t color = 0;           // Clear: r, g, b, a
  int x = 0, y = 0, w = 0, h = 0;    // Scissor
  unsigned texture = 0;              // Draw
  std::size_t first = 0, count = 0;  // Draw: a range of the frame's vertices
  bool operator==(const Command&) const = default;
};

struct Frame {
  int fbWidth = 0, fbHeight = 0, width = 0, height = 0;
  std::vector<Command> commands;
  std::vector<Vertex> vertices;

  void reset(int fbw, int fbh, int w, int h) {
    fbWidth = fbw;
    fbHeight = fbh;
    width = w;
    height = h;
    commands.clear();  // keeps the capacity: a steady window allocates nothing
    vertices.clear();
  }
  bool sameAs(const Frame& o) const {
    static_assert(sizeof(Vertex) == 4 * sizeof(float) + 4, "Vertex must have no padding");
    return fbWidth == o.fbWidth && fbHeight == o.fbHeight && width == o.width &&
           height == o.height && commands == o.commands && vertices.size() == o.vertices.size() &&
           (vertices.empty() ||
            std::memcmp(vertices.data(), o.vertices.data(), vertices.size() * sizeof(Vertex)) == 0);
  }
};

class FrameSkippingPlatform final : public Platform {
 public:
  explicit FrameSkippingPlatform(std::unique_ptr<Platform> inner) : inner_(std::move(inner)) {
    // Room for a batch's worth of drawing, so ordinary frames never allocate; the pages are
    // touched only as frames fill them.
    for (Frame* f : {&frame_, &shown_}) {
      f->vertices.reserve(kBatchVertices);
      f->commands.reserve(256);
    }
  }

  bool open(int width, int height, const char* title, unsigned flags) override {
    shownValid_ = false;
    return inner_->open(width, height, title, flags);
  }
  void close() override {
    shownValid_ = false;
    inner_->close();
  }
  void poll() override { inner_->poll(); }
  double now() override { return inner_->now(); }
  void waitUntil(double when) override { inner_->waitUntil(when); }
  void waitForInput(double when) override { inner_->waitForInput(when); }
  bool virtualClock() const override { return inner_->virtualClock(); }
  bool takeContentLost() override { return inner_->takeContentLost(); }

  void setPosition(int x, int y) override { inner_->setPosition(x, y); }
  void setSize(int width, int height) override {
    shownValid_ = false;
    inner_->setSize(width, height);
  }
  void setMinSize(int width, int height) override { inner_->setMinSize(width, height); }
  void focus() override { inner_->focus(); }
  void setFullscreen(bool on, int monitor) override {
    shownValid_ = false;
    inner_->setFullscreen(on, monitor);
  }
  void setIcon(int width, int height, const unsigned char* rgba) override {
    inner_->setIcon(width, height, rgba);
  }
  std::vector<MonitorRect> monitors() override { return inner_->monitors(); }
  void framebufferSize(int& width, int& height) override { inner_->framebufferSize(width, height); }

  void beginFrame(int fbWidth, int fbHeight, int width, int height) override {
    frame_.reset(fbWidth, fbHeight, width, height);
    drawing_ = false;
    inFrame_ = true;
  }
  void clear(Color c) override {
    frame_.commands.push_back({.kind = Command::Clear,
                               .color = (std::uint32_t{c.r} << 24) | (std::uint32_t{c.g} << 16) |
                                        (std::uint32_t{c.b} << 8) | c.a});
    if (drawing_) inner_->clear(c);
  }
  void setScissor(bool on, int x, int y, int width, int height) override {
    frame_.commands.push_back(
        {.kind = Command::Scissor, .on = on, .x = x, .y = y, .w = width, .h = height});
    if (drawing_) inner_->setScissor(on, x, y, width, height);
  }
  void drawTriangles(const Vertex* vertices, int count, unsigned texture) override {
    if (count <= 0) return;
    frame_.commands.push_back({.kind = Command::Draw,
                               .texture = texture,
                               .first = frame_.vertices.size(),
                               .count = static_cast<std::size_t>(count)});
    frame_.vertices.insert(frame_.vertices.end(), vertices, vertices + count);
    if (drawing_) inner_->drawTriangles(vertices, count, texture);
  }
  void present() override {
    inFrame_ = false;
    const bool lost = inner_->takeContentLost();
    if (!drawing_) {
      if (!lost && shownValid_ && frame_.sameAs(shown_)) return;  // the window shows it already
      replay();
    }
    inner_->present();
    std::swap(frame_, shown_);
    shownValid_ = true;
  }

  // A texture made, changed or released may change what the same drawing looks like, so the
  // next frame is drawn. In the middle of a frame, what was drawn before the change is drawn
  // first, as it would have been without this layer (a released texture's name may come back
  // for the next one made).
  unsigned createTexture(const unsigned char* rgba, int width, int height) override {
    beforeTextureChange();
    return inner_->createTexture(rgba, width, height);
  }
  void deleteTexture(unsigned id) override {
    beforeTextureChange();
    inner_->deleteTexture(id);
  }
  void setTextureFilter(unsigned id, int filter) override {
    beforeTextureChange();
    inner_->setTextureFilter(id, filter);
  }

  // Reading the frame needs it drawn: what was kept so far is drawn now, the rest as it comes.
  bool readPixels(std::vector<unsigned char>& rgba, int& width, int& height) override {
    if (!drawing_) replay();
    return inner_->readPixels(rgba, width, height);
  }

 private:
  void beforeTextureChange() {
    shownValid_ = false;
    if (inFrame_ && !drawing_) replay();
  }

  void replay() {
    drawing_ = true;
    inner_->beginFrame(frame_.fbWidth, frame_.fbHeight, frame_.width, frame_.height);
    for (const Command& c : frame_.commands) {
      switch (c.kind) {
        case Command::Clear:
          inner_->clear(
              {static_cast<unsigned char>(c.color >> 24), static_cast<unsigned char>(c.color >> 16),
               static_cast<unsigned char>(c.color >> 8), static_cast<unsigned char>(c.color)});
          break;
        case Command::Scissor: inner_->setScissor(c.on, c.x, c.y, c.w, c.h); break;
        case Command::Draw:
          inner_->drawTriangles(frame_.vertices.data() + c.first, static_cast<int>(c.count),
                                c.texture);
          break;
      }
    }
  }

  std::unique_ptr<Platform> inner_;
  Frame frame_;  // the frame being drawn
  Frame shown_;  // the last frame presented
  bool shownValid_ = false;
  bool inFrame_ = false;  // between beginFrame and present
  bool drawing_ = false;  // the current frame goes straight to the window (after a read or a
                          // texture change in the middle of it)
};

}  // namespace

std::unique_ptr<Platform> makeFrameSkippingPlatform(std::unique_ptr<Platform> inner) {
  return std::make_unique<FrameSkippingPlatform>(std::move(inner));
}

}  // namespace orrindal::gfx::detail
