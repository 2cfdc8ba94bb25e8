// Frame cost of the drawing layer on a real window under a private Xvfb: the recording window
// and a screen of 1,000 text lines, reported per frame (frame pacing off), with the heap
// allocations each frame makes (the layer must make none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "assets/assets.h"
#include "bench/allocation_counter.h"
#include "bench/bench_display.h"
#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "platform/process.h"
#include "speech/overlay.h"

namespace {

void reportAllocations(benchmark::State& state, long before) {
  state.counters["allocs_per_frame"] = benchmark::Counter(
      static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations()));
}

void BM_RecordingWindowFrame(benchmark::State& state) {
  orrindal::bench::ensureDisplay();
  if (!orrindal::initOverlayWindow(420, 130, "Orrindal")) {
    state.SkipWithError("no window");
    return;
  }
  orrindal::loadOverlayFont();
  SetTargetFPS(0);
  orrindal::LevelHistory history;
  float level = 0;
  // The GL driver builds its pipelines during the first frames drawn; count from a warm window.
  // (Each frame moves the meter: a frame the same as the last one would not be drawn at all.)
  for (int i = 0; i < 10; ++i) {
    history.push(0.07f * static_cast<float>(i));
    orrindal::drawRecordingFrame(history, "USB Microphone");
  }
  long before = gAllocations.load();
  for (auto _ : state) {
    level = level > 1 ? 0 : level + 0.07f;
    history.push(level);
    orrindal::drawRecordingFrame(history, "USB Microphone");
  }
  reportAllocations(state, before);
  orrindal::closeOverlayWindow();
}
BENCHMARK(BM_RecordingWindowFrame)->Unit(benchmark::kMicrosecond);

// state.range(0): 1 draws on a real window under Xvfb (Mesa's software rasteriser), 0 on the
// scripted platform, which measures the layer alone (glyph lookup, quads, batching).
void BM_ThousandLineTextFrame(benchmark::State& state) {
  bool real = state.range(0) != 0;
  if (real) {
    orrindal::bench::ensureDisplay();
    orrindal::gfx::useRealPlatform();
  } else {
    orrindal::gfx::useScriptedPlatform();
  }
  SetConfigFlags(FLAG_WINDOW_RESIZABLE);
  InitWindow(1280, 1000, "Orrindal");
  if (!IsWindowReady()) {
    state.SkipWithError("no window");
    return;
  }
  auto data = orrindal::assets::uiFont();
  Font font =
      LoadFontFromMemory(".ttf", data.data(), static_cast<int>(data.size()), 28, nullptr, 0);
  SetTextureFilter(font.texture, TEXTURE_FILTER_BILINEAR);
  SetTargetFPS(0);
  // 1,000 lines of 64 characters in four columns of 250 lines.
  static char lines[1000][65];
  for (int i = 0; i < 1000; ++i) {
    for (int k = 0; k < 64; ++k) lines[i][k] = static_cast<char>(' ' + 1 + (i * 7 + k * 13) % 94);
    lines[i][64] = '\0';
  }
  long frames = 0;
  auto drawScreen = [&] {
    // The first line moves by a pixel every other frame, so each frame differs from the last and
    // is drawn in full (an unchanged frame would not reach the real window at all).
    const float nudge = static_cast<float>(frames++ & 1);
    BeginDrawing();
    ClearBackground({16, 21, 30, 255});
    for (int i = 0; i < 1000; ++i) {
      Vector2 at{static_cast<float>((i / 250) * 320) + (i == 0 ? nudge : 0.0f),
                 static_cast<float>((i % 250) * 4)};
      DrawTextEx(font, lines[i], at, 10, 0.5f, {235, 240, 246, 255});
    }
    EndDrawing();
  };
  for (int i = 0; i < 3; ++i) drawScreen();  // warm the driver
  long before = gAllocations.load();
  for (auto _ : state) {
    drawScreen();
  }
  reportAllocations(state, before);
  UnloadFont(font);
  CloseWindow();
  orrindal::gfx::useRealPlatform();
}
BENCHMARK(BM_ThousandLineTextFrame)
    ->ArgName("real_window")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
