// The layer in front of a real window that presents nothing when a frame is what the window
// already shows: what counts as the same frame, what forces a new one, and pixel reads mid-frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gfx/core.h"

namespace orrindal::gfx::detail {
namespace {

// A window that writes down what reaches it.
class LoggingPlatform final : public Platform {
 public:
  std::vector<std::string>& log;
  bool lost = false;
  explicit LoggingPlatform(std::vector<std::string>& l) : log(l) {}

  bool open(int, int, const char*, unsigned) override { return true; }
  void close() override {}
  void poll() override {}
  double now() override { return 0; }
  void waitUntil(double) override {}
  void setPosition(int, int) override {}
  void setSize(int, int) override {}
  void setMinSize(int, int) override {}
  void focus() override {}
  void setFullscreen(bool, int) override {}
  void setIcon(int, int, const unsigned char*) override {}
  std::vector<MonitorRect> monitors() override { return {}; }
  void framebufferSize(int& w, int& h) override { w = h = 100; }
  void beginFrame(int fbw, int, int, int) override {
    log.push_back("begin " + std::to_string(fbw));
  }
  void clear(Color c) override { log.push_back("clear " + std::to_string(c.r)); }
  void setScissor(bool on, int x, int, int, int) override {
    log.push_back(on ? "scissor " + std::to_string(x) : "scissor off");
  }
  void drawTriangles(const Vertex* v, int count, unsigned texture) override {
    log.push_back("draw " + std::to_string(count) + " tex " + std::to_string(texture) + " x " +
                  std::to_string(static_cast<int>(v[0].x)));
  }
  void present() override { log.push_back("present"); }
  bool takeContentLost() override { return std::exchange(lost, false); }
  unsigned createTexture(const unsigned char*, int, int) override { return 7; }
  void deleteTexture(unsigned id) override { log.push_back("delete " + std::to_string(id)); }
  void setTextureFilter(unsigned, int) override {}
  bool readPixels(std::vector<unsigned char>&, int&, int&) override {
    log.push_back("read");
    return true;
  }
};

std::vector<Vertex> triangle(float x) {
  return {{x, 0, 0, 0, 1, 2, 3, 4}, {x + 1, 0, 0, 0, 1, 2, 3, 4}, {x, 1, 0, 0, 1, 2, 3, 4}};
}

// One frame: a clear, a clip, a triangle at `x`.
void drawFrame(Platform& p, float x, int fbw = 100) {
  p.beginFrame(fbw, 100, 100, 100);
  p.clear({9, 0, 0, 255});
  p.setScissor(true, 5, 5, 10, 10);
  auto t = triangle(x);
  p.drawTriangles(t.data(), 3, 1);
  p.present();
}

const std::vector<std::string> kDrawn{"begin 100", "clear 9", "scissor 5", "draw 3 tex 1 x 4",
                                      "present"};

TEST(FrameSkipping, TheSameFrameAgainReachesTheWindowNotAtAll) {
  std::vector<std::string> log;
  auto inner = std::make_unique<LoggingPlatform>(log);
  auto p = makeFrameSkippingPlatform(std::move(inner));
  drawFrame(*p, 4);
  EXPECT_EQ(log, kDrawn);  // the first frame is always drawn
  log.clear();
  for (int i = 0; i < 3; ++i) drawFrame(*p, 4);
  EXPECT_TRUE(log.empty());
  drawFrame(*p, 5);  // one vertex moved
  EXPECT_EQ(log.size(), kDrawn.size());
  log.clear();
  drawFrame(*p, 4);  // differs from what is shown now
  EXPECT_EQ(log, kDrawn);
}

TEST(FrameSkipping, WhatMayChangeThePictureDrawsTheNextFrame) {
  const std::vector<std::pair<const char*, std::function<void(Platform&, LoggingPlatform&)>>> cases{
      {"picture lost", [](Platform&, LoggingPlatform& w) { w.lost = true; }},
      {"texture made", [](Platform& p, LoggingPlatform&) { p.createTexture(nullptr, 1, 1); }},
      {"texture released", [](Platform& p, LoggingPlatform&) { p.deleteTexture(1); }},
      {"texture filter", [](Platform& p, LoggingPlatform&) { p.setTextureFilter(1, 1); }},
      {"resized", [](Platform& p, LoggingPlatform&) { p.setSize(50, 50); }},
      {"fullscreen", [](Platform& p, LoggingPlatform&) { p.setFullscreen(true, 0); }},
      {"window opened again", [](Platform& p, LoggingPlatform&) { p.open(1, 1, "", 0); }},
  };
  for (const auto& [name, event] : cases) {
    std::vector<std::string> log;
    auto inner = std::make_unique<LoggingPlatform>(log);
    LoggingPlatform& window = *inner;
    auto p = makeFrameSkippingPlatform(std::move(inner));
    drawFrame(*p, 4);
    event(*p, window);
    log.clear();
    drawFrame(*p, 4);
    EXPECT_EQ(log, kDrawn) << name;
    log.clear();
    drawFrame(*p, 4);
    EXPECT_TRUE(log.empty()) << name << ": only the frame after it";
  }
  // A framebuffer of another size is another frame.
  std::vector<std::string> log;
  auto p = makeFrameSkippingPlatform(std::make_unique<LoggingPlatform>(log));
  drawFrame(*p, 4);
  log.clear();
  drawFrame(*p, 4, 120);
  EXPECT_EQ(log.front(), "begin 120");
}

TEST(FrameSkipping, AReadMidFrameDrawsWhatCameSoFarAndTheRestGoesStraightThrough) {
  std::vector<std::string> log;
  auto p = makeFrameSkippingPlatform(std::make_unique<LoggingPlatform>(log));
  drawFrame(*p, 4);
  log.clear();
  // The same frame, read before it ends: it must be on the window to be read.
  p->beginFrame(100, 100, 100, 100);
  p->clear({9, 0, 0, 255});
  p->setScissor(true, 5, 5, 10, 10);
  std::vector<unsigned char> rgba;
  int w = 0, h = 0;
  p->readPixels(rgba, w, h);
  auto t = triangle(4);
  p->drawTriangles(t.data(), 3, 1);
  p->present();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 100", "clear 9", "scissor 5", "read",
                                           "draw 3 tex 1 x 4", "present"}));
  // What was read is what is shown: the same frame again is skipped.
  log.clear();
  drawFrame(*p, 4);
  EXPECT_TRUE(log.empty());
}

TEST(FrameSkipping, ATextureReleasedMidFrameIsReleasedAfterWhatWasDrawnWithIt) {
  std::vector<std::string> log;
  auto p = makeFrameSkippingPlatform(std::make_unique<LoggingPlatform>(log));
  p->beginFrame(100, 100, 100, 100);
  auto t = triangle(4);
  p->drawTriangles(t.data(), 3, 1);
  p->deleteTexture(1);
  p->drawTriangles(t.data(), 3, 2);
  p->present();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 100", "draw 3 tex 1 x 4", "delete 1",
                                           "draw 3 tex 2 x 4", "present"}));
}

}  // namespace
}  // namespace orrindal::gfx::detail
