// The workspace's Player tab with a large library, run as the real program on a private Xvfb: the
// time from a key that relaunches the playing track (".", the next speed) to the start of the new
// ffplay, while the library's search keys are still being built (relaunch_building_ms: the median
// of ORRINDAL_RELAUNCH_BUILDING_COUNT relaunches a third of a second apart, default 5, from the
// moment the first track started) and ORRINDAL_RELAUNCH_SETTLE_SECONDS later (default 30, by when
// a quiet machine has built them; relaunch_settled_ms, the median of
// ORRINDAL_RELAUNCH_SETTLED_COUNT relaunches a second apart, default 5); each series also gives its
// slowest (..._max_ms). Then the time from the window's close request to the program's end
// (close_ms). The "untouched" runs open
// the Player tab and close the window as long after that as the played runs do, launching nothing,
// for the close time to compare with.
//
// The library holds ORRINDAL_RELAUNCH_ITEMS items (default 1,000,000; "2" for the two files
// alone), of which the first two exist. ffplay is a small stand-in that notes when it started.
// ORRINDAL_BIN names the program (default: this build's); ORRINDAL_COMPARE_BIN another build to
// run beside it, round after round (ORRINDAL_RELAUNCH_ROUNDS, default 3), each pair under the
// same conditions. ORRINDAL_BENCH_LOAD=N runs N busy loops beside the whole run (a busy machine;
// pin the run with taskset to put them on the program's cores).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_display.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"

// Last: Xlib's macros (InputOutput, ...) would meet the names above.
#include <X11/Xlib.h>

namespace orrindal {
namespace {

namespace fs = std::filesystem;

constexpr double kPatience = 300;

std::optional<std::string> waitForWindow(const std::string& title) {
  for (const double end = monotonicSeconds() + kPatience; monotonicSeconds() < end;
       sleepMillis(100)) {
    auto run =
        runCollect({"xdotool", "search", "--name", "^" + title + "$"}, {.timeout_seconds = 30});
    if (run && run->exit_code == 0 && !run->out.empty())
      return run->out.substr(0, run->out.find('\n'));
  }
  return std::nullopt;
}

// Sends `key` to `window` through xdotool (for keys whose moment is not measured).
bool pressKey(const std::string& window, const std::string& key) {
  auto run =
      runQuiet({"xdotool", "windowfocus", "--sync", window, "key", key}, {.timeout_seconds = 60});
  return run && *run == 0;
}

// Gives `window` the keyboard and presses and releases the key `keysym` through the XTEST
// extension, from this process, so that the moment is known: the steady clock just before the
// press went to the X server. The extension's library is opened at run time (no headers here).
std::optional<std::int64_t> pressKeyNow(const std::string& window, const char* keysym) {
  static void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  using FakeKey = int (*)(Display*, unsigned int, int, unsigned long);
  static auto fakeKey =
      xtst ? reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
  if (!fakeKey) return std::nullopt;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return std::nullopt;
  XSetInputFocus(dpy, std::stoul(window), RevertToParent, CurrentTime);
  XSync(dpy, False);
  const unsigned int code = XKeysymToKeycode(dpy, XStringToKeysym(keysym));
  const std::int64_t at = steadyNanos();
  fakeKey(dpy, code, True, 0);
  fakeKey(dpy, code, False, 0);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return at;
}

// The window manager's close request, as the window's close button would send it; the steady
// clock once it is sent.
std::optional<std::int64_t> requestClose(const std::string& window) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return std::nullopt;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = std::stoul(window);
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(dpy, ev.xclient.window, False, NoEventMask, &ev) != 0;
  XSync(dpy, False);
  XCloseDisplay(dpy);
  if (!sent) return std::nullopt;
  return steadyNanos();
}

// The start times the stand-in ffplays noted, in order.
std::vector<std::int64_t> starts(const std::string& log) {
  std::vector<std::int64_t> out;
  std::ifstream in(log);
  long long ns = 0;
  int pid = 0;
  while (in >> ns >> pid) out.push_back(ns);
  return out;
}

// Waits until at least `n` stand-ins have started; the n-th one's start.
std::optional<std::int64_t> waitForStart(const std::string& log, std::size_t n) {
  for (const double end = monotonicSeconds() + kPatience; monotonicSeconds() < end;
       sleepMillis(2)) {
    const auto all = starts(log);
    if (all.size() >= n) return all[n - 1];
  }
  return std::nullopt;
}

double settleSeconds() {
  if (auto v = getEnvNonEmpty("ORRINDAL_RELAUNCH_SETTLE_SECONDS")) return std::stod(*v);
  return 30;
}

// Waits until the file at `path` holds `text`.
bool waitForText(const std::string& path, const std::string& text) {
  for (const double end = monotonicSeconds() + kPatience; monotonicSeconds() < end; sleepMillis(5))
    if (readFileCapped(path, 1 << 20).value_or("").find(text) != std::string::npos) return true;
  return false;
}

// How many relaunches a series measures: the variable `name`, default 5.
int relaunchCount(const char* name) {
  if (auto v = getEnvNonEmpty(name)) return std::max(1, std::stoi(*v));
  return 5;
}

std::size_t libraryItems() {
  if (auto v = getEnvNonEmpty("ORRINDAL_RELAUNCH_ITEMS")) return std::stoul(*v);
  return 1'000'000;
}

// The state file's text: `first` and `second`, both with a known duration of ten minutes (so
// that no probe runs), then the rest of the library's items.
std::string stateText(const std::string& first, const std::string& second) {
  static const std::string rest = [] {
    std::string t;
    for (std::size_t i = 2; i < libraryItems(); ++i)
      t += "/m/Artist " + std::to_string(i / 160) + "/Album " + std::to_string(i / 16 % 10) + "/" +
           std::to_string(i % 16) + " Song " + std::to_string(i) + ".mp3\n";
    return t;
  }();
  return "#orrindal-player-v2\n[L]\n" + first + "\n" + second + "\n" + rest +
         "[/L]\n[M]\n600.000\t" + first + "\n600.000\t" + second + "\n[/M]\n[P]Queue\n[/P]\n";
}

// Busy loops beside the run, for as long as the process lives.
void startLoad() {
  static std::vector<Child> loops;
  int n = 0;
  if (auto v = getEnvNonEmpty("ORRINDAL_BENCH_LOAD")) n = std::stoi(*v);
  for (int i = static_cast<int>(loops.size()); i < n; ++i)
    if (auto c = Child::spawn({"/bin/sh", "-c", "while :; do :; done"},
                              {.stdin_pipe = false, .stdout_pipe = false}))
      loops.push_back(std::move(*c));
}

void BM_Relaunch(benchmark::State& state, const std::string& bin, bool play) {
  bench::ensureDisplay();
  startLoad();
  for (auto _ : state) {
    std::string tmpl = (fs::temp_directory_path() / "orrindal-bench-relaunch-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return state.SkipWithError("no temporary folder");
    const std::string home = tmpl, log = home + "/starts";
    const std::string first = home + "/first.mp3", second = home + "/second.mp3";
    (void)writeFile(first, "");
    (void)writeFile(second, "");
    (void)makeDir(home + "/.orrindal");
    (void)writeFile(home + "/.orrindal/player_playlist.m3u", stateText(first, second));
    auto fail = [&](const std::string& why) {
      fs::remove_all(home);
      state.SkipWithError(why.c_str());
    };
    const std::string errPath = home + "/stderr";
    const UniqueFd err(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    auto program =
        Child::spawn({bin}, {.stdin_pipe = false, .stdout_pipe = false, .stderr_fd = err.get()},
                     {.env = {{"HOME", home},
                              {"ORRINDAL_FFPLAY_BIN", ORRINDAL_FFPLAY_STANDIN},
                              {"ORRINDAL_FFPROBE_BIN", "/bin/false"},
                              {"ORRINDAL_STANDIN_LOG", log}}});
    if (!program) return fail("cannot start " + bin);
    const auto window = waitForWindow("Orrindal");
    if (!window) return fail("no workspace window");
    // The library is loaded (keys sent while the window still loads are ignored).
    if (!waitForText(errPath, "info: player: restored selection")) return fail("no library");
    (void)pressKey(*window, "F4");
    if (play) {
      // Space plays the first item; it goes again only when no track started for a long while.
      std::optional<std::int64_t> played;
      for (int tries = 0; tries < 3 && !played; ++tries) {
        (void)pressKey(*window, "space");
        for (const double end = monotonicSeconds() + 60; !played && monotonicSeconds() < end;
             sleepMillis(2))
          if (!starts(log).empty()) played = starts(log).front();
      }
      if (!played) return fail("no track started");
      // Relaunches at once after the first start, a third of a second apart, then more after
      // the settling time, a second apart: the median of each series and its slowest.
      std::size_t launches = 1;
      auto series = [&](int count, int gapMs) -> std::optional<std::vector<double>> {
        std::vector<double> times;
        for (int i = 0; i < count; ++i) {
          if (i > 0) sleepMillis(gapMs);
          const auto key = pressKeyNow(*window, "period");
          const auto relaunched = waitForStart(log, ++launches);
          if (!key || !relaunched) return std::nullopt;
          times.push_back(static_cast<double>(*relaunched - *key) / 1e6);
        }
        std::sort(times.begin(), times.end());
        return times;
      };
      const auto building = series(relaunchCount("ORRINDAL_RELAUNCH_BUILDING_COUNT"), 333);
      if (!building) return fail("a relaunch while the keys are built never started");
      state.counters["relaunch_building_ms"] = (*building)[building->size() / 2];
      state.counters["relaunch_building_max_ms"] = building->back();
      sleepMillis(static_cast<std::int64_t>(settleSeconds() * 1000));
      const auto settled = series(relaunchCount("ORRINDAL_RELAUNCH_SETTLED_COUNT"), 1000);
      if (!settled) return fail("a later relaunch never started");
      state.counters["relaunch_settled_ms"] = (*settled)[settled->size() / 2];
      state.counters["relaunch_settled_max_ms"] = settled->back();
    } else {
      sleepMillis(static_cast<std::int64_t>(settleSeconds() * 1000));
    }
    const auto asked = requestClose(*window);
    if (!asked) return fail("cannot send the close request");
    if (!program->wait(kPatience)) return fail("the program did not end");
    state.counters["close_ms"] = static_cast<double>(steadyNanos() - *asked) / 1e6;
    fs::remove_all(home);
  }
}

// Registers the runs: round after round, this build and then the other, each played and then
// untouched.
const bool registered = [] {
  std::vector<std::pair<std::string, std::string>> bins{
      {"this", getEnvNonEmpty("ORRINDAL_BIN").value_or(ORRINDAL_PROGRAM)}};
  if (auto other = getEnvNonEmpty("ORRINDAL_COMPARE_BIN")) bins.emplace_back("other", *other);
  int rounds = 3;
  if (auto v = getEnvNonEmpty("ORRINDAL_RELAUNCH_ROUNDS")) rounds = std::stoi(*v);
  for (int r = 1; r <= rounds; ++r)
    for (const auto& [label, bin] : bins)
      for (const bool play : {true, false})
        benchmark::RegisterBenchmark(("BM_Relaunch/" + label + (play ? "/played" : "/untouched") +
                                      "/round:" + std::to_string(r))
                                         .c_str(),
                                     BM_Relaunch, bin, play)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
  return true;
}();

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();
