// Editor tab costs: one frame (input step + drawing) with a full 64 KiB markdown document, with
// and without the preview pane, on the scripted platform (the tab and the drawing layer alone) and
// on a real window under a private Xvfb; typing with the preview on into a small document and
// into one 64 KiB line; and pasting 64 KiB in front of existing text, in chunks as the editor does
// against byte-by-byte insertion.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "bench/allocation_counter.h"
#include "bench/bench_display.h"
#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "platform/process.h"
#include "workspace/editor.h"
#include "workspace/widgets.h"

namespace {

// 64 KiB of mixed markdown: headings, lists, tasks, quotes, fenced code and plain lines.
std::string markdownText() {
  static const char* kLines[] = {"# Heading",
                                 "Some plain text with a [link](url) in it.",
                                 "- bullet item",
                                 "- [ ] open task",
                                 "> a quote",
                                 "```",
                                 "int x = 42;",
                                 "```",
                                 "**bold** words",
                                 "---",
                                 ""};
  std::string t;
  for (int i = 0; t.size() < orrindal::kEditorTextMax; ++i) {
    t += kLines[i % std::size(kLines)];
    t += '\n';
  }
  t.resize(orrindal::kEditorTextMax);
  return t;
}

// Opens the window the tab is drawn in, `width` x `height`: a real one under a private Xvfb, or
// the scripted platform's. False (the benchmark skipped) when it does not open.
bool openWindow(benchmark::State& state, bool real, int width, int height) {
  if (real) {
    orrindal::bench::ensureDisplay("1440x1024x24");
    orrindal::gfx::useRealPlatform();
  } else {
    orrindal::gfx::useScriptedPlatform();
  }
  InitWindow(width, height, "Orrindal");
  if (!IsWindowReady()) {
    state.SkipWithError("no window");
    return false;
  }
  orrindal::loadUiFont();
  SetTargetFPS(0);
  return true;
}

// Runs `frame` as the benchmark's loop, after three frames to warm up, counting allocations per
// frame; then closes the window.
template <typename Frame>
void runFrames(benchmark::State& state, Frame&& frame) {
  for (int i = 0; i < 3; ++i) frame();
  long before = gAllocations.load();
  for (auto _ : state) frame();
  state.counters["allocs_per_frame"] = benchmark::Counter(
      static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations()));
  orrindal::unloadUiFont();
  CloseWindow();
  orrindal::gfx::useRealPlatform();
}

void BM_EditorFrame64KiB(benchmark::State& state) {
  const bool preview = state.range(0) != 0;
  const bool real = state.range(1) != 0;
  if (!openWindow(state, real, 1440, 980)) return;

  auto editor = std::make_unique<orrindal::EditorState>();
  orrindal::resetEditorState(*editor);
  std::string text = markdownText();
  auto& doc = editor->docs[0];
  doc.text.assign(text);
  doc.cursor = text.size() / 2;  // the view follows it to the middle of the document
  doc.editing = true;
  editor->preview = preview;
  orrindal::SetStatus status = [](std::string_view, Color) {};
  const Rectangle panel{20, 90, 1400, 850};
  long frames = 0;
  const std::size_t flip = text.find_last_not_of('\n', doc.cursor - 1);  // not a line break
  auto frame = [&] {
    // The letter before the caret alternates, so every frame differs from the last and is drawn
    // in full (an unchanged frame would not reach the real window at all).
    doc.text.data()[flip] = (frames++ & 1) ? 'a' : 'b';
    orrindal::editorInputStep(*editor, status);
    BeginDrawing();
    ClearBackground({16, 21, 30, 255});
    orrindal::drawEditorTab(*editor, panel, status);
    EndDrawing();
  };
  runFrames(state, frame);
}
BENCHMARK(BM_EditorFrame64KiB)
    ->ArgNames({"preview", "real_window"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// Typing with the preview on, one frame per typed character (inserted, then taken back, so the
// text changes every frame and the preview lays it out again each time), in an 800 x 600 window:
// a small document against one line of 65,534 bytes (words and blanks) with the caret in its
// middle. The two should cost about the same: the preview measures only what it can show.
void BM_TypingWithPreview(benchmark::State& state) {
  const bool longLine = state.range(0) != 0;
  const bool real = state.range(1) != 0;
  if (!openWindow(state, real, 800, 600)) return;

  auto editor = std::make_unique<orrindal::EditorState>();
  orrindal::resetEditorState(*editor);
  std::string text;
  if (longLine) {
    while (text.size() < orrindal::kEditorTextMax - 1) text += "lorem ipsum dolor sit amet ";
    text.resize(orrindal::kEditorTextMax - 1);
  } else {
    text = "# Einkauf\n- Brot\n- Käse\nMorgen früh, vor der Arbeit.\n";
  }
  auto& doc = editor->docs[0];
  doc.text.assign(text);
  doc.cursor = longLine ? text.size() / 2 : text.size();
  doc.editing = true;
  editor->preview = true;
  orrindal::SetStatus status = [](std::string_view, Color) {};
  const Rectangle panel{14, 80, 800 - 28, 600 - 116};  // the compact layout's panel
  long frames = 0;
  auto frame = [&] {
    if (frames++ & 1) {
      orrindal::backspace(doc);
    } else {
      orrindal::insertByte(doc, 'x');
    }
    doc.dirty = true;
    orrindal::editorInputStep(*editor, status);
    BeginDrawing();
    ClearBackground({16, 21, 30, 255});
    orrindal::drawEditorTab(*editor, panel, status);
    EndDrawing();
  };
  runFrames(state, frame);
}
BENCHMARK(BM_TypingWithPreview)
    ->ArgNames({"long_line", "real_window"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// Pasting 32 KiB in front of 32 KiB of text: the editor's chunked paste against inserting byte
// by byte (each byte moving the whole tail).
void BM_Paste(benchmark::State& state) {
  const bool byteByByte = state.range(0) != 0;
  auto editor = std::make_unique<orrindal::EditorState>();
  std::string clip(32 * 1024, 'p');
  for (std::size_t i = 80; i < clip.size(); i += 81) clip[i] = '\n';
  for (auto _ : state) {
    auto& doc = editor->docs[0];
    doc.text.assign(std::string(32 * 1024, 't'));
    doc.cursor = 0;
    if (byteByByte) {
      for (char c : clip) orrindal::insertByte(doc, c);
    } else {
      orrindal::pasteInto(doc, clip);
    }
    benchmark::DoNotOptimize(doc.text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * clip.size()));
}
BENCHMARK(BM_Paste)->ArgName("byte_by_byte")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
