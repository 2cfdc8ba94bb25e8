// Reading what the drawing layer's trace recorded, for tests of windows on the scripted platform.
#pragma once
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"

namespace orrindal::test {

// The texts drawn in frame `frame` of a trace, in drawing order.
inline std::vector<std::string> textsOfFrame(const std::vector<gfx::DrawOp>& trace, long frame) {
  std::vector<std::string> out;
  for (const auto& op : trace)
    if (op.frame == frame && op.kind == gfx::DrawKind::Text) out.push_back(op.text);
  return out;
}

inline bool has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// One frame drawn by `draw` in a scripted `width` x `height` window whose first poll delivers
// `input`; that frame's trace. The real platform is selected again afterwards.
inline std::vector<gfx::DrawOp> traceOneFrame(gfx::InputScript input,
                                              const std::function<void()>& draw, int width,
                                              int height, const char* title) {
  gfx::useScriptedPlatform(std::move(input));
  InitWindow(width, height, title);
  gfx::startDrawTrace();
  BeginDrawing();
  draw();
  EndDrawing();
  auto trace = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  CloseWindow();
  gfx::useRealPlatform();
  return trace;
}

}  // namespace orrindal::test
