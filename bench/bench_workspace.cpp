// Workspace window costs: CPU time per frame for each tab, on the scripted platform (the window's
// own work and the drawing layer) and on a real window under a private Xvfb with frame pacing
// off; the idle window's CPU share at 8 frames per second next to a bare GLFW window loop of the
// same size, multisample hint and rate (clearing and presenting every frame); the time from an
// input to the picture that shows it while the window rests at 8 frames a second; and the time
// until both loaders are done with 1,000 history captures and 500 conversation logs in the data
// folder.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <time.h>

#include <dlfcn.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "bench/bench_display.h"
#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "workspace/gui.h"

namespace {

using orrindal::GuiState;
using orrindal::GuiTab;

// A private home for the whole run (the window creates its data folder there).
const std::string& benchHome() {
  static std::string home = [] {
    char tmpl[] = "/tmp/orrindal-bench-ws-XXXXXX";
    std::string h = ::mkdtemp(tmpl);
    ::setenv("HOME", h.c_str(), 1);
    ::unsetenv("USERPROFILE");
    return h;
  }();
  return home;
}

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

constexpr int kFunctionKey[5] = {KEY_F5, KEY_F1, KEY_F2, KEY_F3, KEY_F4};  // by GuiTab value

// One benchmark iteration per frame of the chosen tab, once both loaders are done.
void runFramesOfTab(benchmark::State& state, bool real) {
  benchHome();
  const auto tab = static_cast<GuiTab>(state.range(0));
  orrindal::Config config = orrindal::defaultConfig();
  orrindal::GuiRunOptions options;
  bool switched = false, measuring = false;
  double cpuStart = 0;
  long frames = 0;
  options.after_frame = [&](const GuiState& s) {
    if (!switched && s.data_ready.load() && s.player_ready.load()) {
      if (!real)
        orrindal::gfx::addScriptedInput(
            orrindal::gfx::InputScript().at(0).tap(kFunctionKey[state.range(0)]));
      switched = true;
      return;
    }
    if (!switched) return;
    if (real && s.tab != tab) {
      // No scripted keys on a real window: the tab is chosen through the state's own field.
      const_cast<GuiState&>(s).tab = tab;
      return;
    }
    if (s.tab != tab) return;
    SetTargetFPS(0);  // unpaced: the loop only asks again when its own target changes
    // A new status text every frame, so each frame differs from the last and is drawn in full
    // (an unchanged frame is not drawn again; the idle benchmark below measures that case).
    if (real) {
      orrindal::setStatus(const_cast<GuiState&>(s).status, "frame " + std::to_string(frames++),
                          orrindal::StatusKind::info);
    }
    if (!measuring) {
      measuring = true;
      cpuStart = processCpuSeconds();
    }
    if (!state.KeepRunning()) orrindal::gfx::requestWindowClose();
  };
  if (real) {
    orrindal::bench::ensureDisplay();
    orrindal::gfx::useRealPlatform();
  } else {
    orrindal::gfx::useScriptedPlatform({}, {.monitors = {{0, 0, 1440, 980}}});
  }
  if (!orrindal::runGui(config, options)) state.SkipWithError("the workspace window did not run");
  orrindal::gfx::useRealPlatform();
  // All threads of the process: on a real window the software renderer works in threads of its own.
  state.counters["process_cpu_ms_per_frame"] =
      (processCpuSeconds() - cpuStart) * 1e3 /
      static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.SetLabel(orrindal::tabLabel(tab));
}

void BM_ScriptedFrame(benchmark::State& state) { runFramesOfTab(state, false); }
void BM_RealWindowFrame(benchmark::State& state) { runFramesOfTab(state, true); }

// CPU seconds per wall second over `seconds` of a running loop, from the frame hook.
struct ShareMeter {
  double cpu0 = 0, wall0 = 0;
  bool started = false;
  double share = -1;
  bool done(double seconds) {
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (!started) {
      started = true;
      cpu0 = processCpuSeconds();
      wall0 = wall;
      return false;
    }
    if (wall - wall0 < seconds) return false;
    share = (processCpuSeconds() - cpu0) / (wall - wall0);
    return true;
  }
};

void BM_IdleCpuShareAt8Fps(benchmark::State& state) {
  benchHome();
  orrindal::bench::ensureDisplay();
  orrindal::gfx::useRealPlatform();
  constexpr double kSeconds = 4.0;
  double windowShare = 0, bareShare = 0;
  int width = 0, height = 0;
  long windowFrames = 0;  // frames of the measured seconds
  for (auto _ : state) {
    // The workspace window, left alone until it has dropped to 8 frames per second.
    orrindal::Config config = orrindal::defaultConfig();
    orrindal::GuiRunOptions options;
    ShareMeter window;
    options.after_frame = [&](const GuiState& s) {
      if (s.target_fps != 8) return;
      width = GetScreenWidth();
      height = GetScreenHeight();
      ++windowFrames;
      if (window.done(kSeconds)) orrindal::gfx::requestWindowClose();
    };
    if (!orrindal::runGui(config, options)) state.SkipWithError("the workspace window did not run");
    windowShare = window.share;

    // A bare loop straight on GLFW: same size, multisample hint and rate, clearing and
    // presenting each frame.
    glfwInit();
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_SAMPLES, 4);
    GLFWwindow* bareWindow = glfwCreateWindow(width, height, "bare", nullptr, nullptr);
    glfwMakeContextCurrent(bareWindow);
    glfwSwapInterval(0);
    ShareMeter bare;
    auto next = std::chrono::steady_clock::now();
    while (!bare.done(kSeconds)) {
      glClearColor(16 / 255.0f, 21 / 255.0f, 30 / 255.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      glfwSwapBuffers(bareWindow);
      glfwPollEvents();
      next += std::chrono::milliseconds(125);
      std::this_thread::sleep_until(next);
    }
    glfwDestroyWindow(bareWindow);
    glfwTerminate();
    bareShare = bare.share;
  }
  state.counters["window_cpu_share"] = windowShare;
  state.counters["window_fps"] = static_cast<double>(windowFrames) / kSeconds;
  state.counters["bare_cpu_share"] = bareShare;
  state.counters["ratio"] = bareShare > 0 ? windowShare / bareShare : 0;
  state.counters["width"] = width;
  state.counters["height"] = height;
}

// Moves the X pointer from a connection of its own, as a user's mouse would. Xlib is reached at
// run time (the benchmark does not link it).
class PointerMover {
 public:
  PointerMover() {
    lib_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib_) return;
    open_ = reinterpret_cast<void* (*)(const char*)>(dlsym(lib_, "XOpenDisplay"));
    root_ = reinterpret_cast<unsigned long (*)(void*)>(dlsym(lib_, "XDefaultRootWindow"));
    warp_ = reinterpret_cast<int (*)(void*, unsigned long, unsigned long, int, int, unsigned,
                                     unsigned, int, int)>(dlsym(lib_, "XWarpPointer"));
    flush_ = reinterpret_cast<int (*)(void*)>(dlsym(lib_, "XFlush"));
    close_ = reinterpret_cast<int (*)(void*)>(dlsym(lib_, "XCloseDisplay"));
    if (open_ && root_ && warp_ && flush_ && close_) display_ = open_(nullptr);
  }
  ~PointerMover() {
    if (display_) close_(display_);
    if (lib_) dlclose(lib_);
  }
  PointerMover(const PointerMover&) = delete;
  PointerMover& operator=(const PointerMover&) = delete;
  bool ok() const { return display_ != nullptr; }
  // To (x, y) of the screen.
  void moveTo(int x, int y) {
    warp_(display_, 0, root_(display_), 0, 0, 0, 0, x, y);
    flush_(display_);
  }

 private:
  void* lib_ = nullptr;
  void* display_ = nullptr;
  void* (*open_)(const char*) = nullptr;
  unsigned long (*root_)(void*) = nullptr;
  int (*warp_)(void*, unsigned long, unsigned long, int, int, unsigned, unsigned, int,
               int) = nullptr;
  int (*flush_)(void*) = nullptr;
  int (*close_)(void*) = nullptr;
};

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Input at the idle rate: the workspace window is left alone until it runs at 8 frames a second,
// then the pointer moves over it (from another X connection, at a different point of the idle
// period each time). Measured from the move to the frame that shows it, as that frame goes out
// (the frame hook runs just before the picture is presented). Each sample waits for the window to
// rest again. Also the CPU share of the resting window between the samples' moves.
void BM_InputToPictureAtIdleRate(benchmark::State& state) {
  benchHome();
  orrindal::bench::ensureDisplay();
  orrindal::gfx::useRealPlatform();
  constexpr int kSamples = 24;
  std::vector<double> latencies;
  double restCpu = 0, restWall = 0;
  for (auto _ : state) {
    latencies.clear();
    std::atomic<bool> resting{false}, done{false}, ended{false};
    std::atomic<int> winX{-1}, winY{-1};
    std::atomic<int> wantX{-1};  // the pointer's x in the window that the next picture must show
    std::atomic<double> sentAt{0};
    orrindal::gfx::setFrameHook([&](long) {
      const int want = wantX.load();
      if (want >= 0 && static_cast<int>(GetMousePosition().x) == want) {
        latencies.push_back(steadySeconds() - sentAt.load());
        wantX = -1;
      }
    });
    orrindal::Config config = orrindal::defaultConfig();
    orrindal::GuiRunOptions options;
    options.after_frame = [&](const GuiState& s) {
      const auto w = orrindal::gfx::windowState();
      winX = w.x;
      winY = w.y;
      resting = s.target_fps == 8;
      if (done) orrindal::gfx::requestWindowClose();
    };
    std::thread driver([&] {
      PointerMover mover;
      if (!mover.ok()) {
        done = true;
        return;
      }
      for (int i = 0; i < kSamples; ++i) {
        while (!resting && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (ended) break;
        // Rested for a while: measure the share, then move at a point of the period.
        const double cpu0 = processCpuSeconds(), wall0 = steadySeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(250 + (i * 37) % 125));
        if (!resting) {  // something woke it meanwhile: this sample does not count
          --i;
          continue;
        }
        restCpu += processCpuSeconds() - cpu0;
        restWall += steadySeconds() - wall0;
        const int x = 200 + (i % 2) * 40;
        wantX = x;
        sentAt = steadySeconds();
        mover.moveTo(winX + x, winY + 200);
        const double give = steadySeconds() + 10;
        while (wantX >= 0 && steadySeconds() < give)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Wait for the window to leave its rest, so that the next sample starts from a new one.
        while (resting && steadySeconds() < give)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      done = true;
    });
    const bool ran = orrindal::runGui(config, options).has_value();
    ended = true;
    driver.join();
    orrindal::gfx::setFrameHook(nullptr);
    if (!ran) {
      state.SkipWithError("the workspace window did not run");
      return;
    }
  }
  std::sort(latencies.begin(), latencies.end());
  const auto n = latencies.size();
  double sum = 0;
  for (double l : latencies) sum += l;
  state.counters["samples"] = static_cast<double>(n);
  state.counters["mean_ms"] = n ? sum / static_cast<double>(n) * 1e3 : -1;
  state.counters["median_ms"] = n ? latencies[n / 2] * 1e3 : -1;
  state.counters["max_ms"] = n ? latencies.back() * 1e3 : -1;
  state.counters["rest_cpu_share"] = restWall > 0 ? restCpu / restWall : -1;
}

// 1,000 history captures (transcript and audio) and 500 conversation logs.
void fillDataFolder(const std::string& home) {
  const std::string data = home + "/.orrindal";
  (void)orrindal::makeDir(data);
  (void)orrindal::makeDir(data + "/audio-history");
  (void)orrindal::makeDir(data + "/conversations");
  for (int i = 0; i < 1000; ++i) {
    std::string base =
        data + "/audio-history/" + std::to_string(1'700'000'000'000'000'000LL + i) + "-cloud";
    (void)orrindal::writeFile(base + ".txt", "a transcript of capture " + std::to_string(i));
    (void)orrindal::writeFile(base + ".opus", std::string(512, 'o'));
  }
  for (int i = 0; i < 500; ++i) {
    std::string line =
        R"({"ts":1700000000000,"role":"user","language":"en","text":"hello number )" +
        std::to_string(i) + "\"}\n";
    (void)orrindal::writeFile(
        data + "/conversations/" + std::to_string(1'700'000'000'000'000'000LL + i) + ".jsonl",
        line + line);
  }
}

void BM_TimeToBothReadyFlags(benchmark::State& state) {
  const std::string& home = benchHome();
  static bool filled = false;
  if (!filled) {
    fillDataFolder(home);
    filled = true;
  }
  for (auto _ : state) {
    orrindal::Config config = orrindal::defaultConfig();
    orrindal::GuiRunOptions options;
    auto start = std::chrono::steady_clock::now();
    options.after_frame = [&](const GuiState& s) {
      if (s.data_ready.load() && s.player_ready.load()) {
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        orrindal::gfx::requestWindowClose();
      }
    };
    orrindal::gfx::useScriptedPlatform({}, {.monitors = {{0, 0, 1440, 980}}});
    if (!orrindal::runGui(config, options)) state.SkipWithError("the workspace window did not run");
    orrindal::gfx::useRealPlatform();
  }
}

}  // namespace

BENCHMARK(BM_ScriptedFrame)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealWindowFrame)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_IdleCpuShareAt8Fps)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_InputToPictureAtIdleRate)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_TimeToBothReadyFlags)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
