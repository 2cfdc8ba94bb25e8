#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/clock.h"
#include "platform/thread.h"

namespace fs = std::filesystem;

namespace orrindal::test {

void machineryFailed(const std::string& what) { throw std::runtime_error(what); }

namespace {
// When the running test's time began, and whether it has been told that its time is used up.
// CTest runs one test per test program and times the whole program: the clock starts with the
// program, so the test suite's own set-up counts too. A program run by hand runs every test:
// each one's time begins as the one before it ends.
std::atomic<double> gTestStart{monotonicSeconds()};
std::atomic<bool> gTestTimeToldUsedUp{false};
// Whether withinTest bounded a wait of the running test to less than it asked for.
std::atomic<bool> gTestWaitCut{false};

class TestClock : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& info) override {
    // A wait cut short that ran out without a word of its own (a tool run killed early fails
    // the check after it): the failure is read with this in mind.
    if (info.result() != nullptr && info.result()->Failed() && gTestWaitCut && !gTestTimeToldUsedUp)
      std::printf("note: some of this test's waits were cut to what was left of its %ld s\n",
                  static_cast<long>(kTestSeconds - kTestReportSeconds));
    gTestStart = monotonicSeconds();
    gTestTimeToldUsedUp = false;
    gTestWaitCut = false;
  }
};
const bool gTestClockListens = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new TestClock);
  return true;
}();

// A private folder (mode 0700) in the temporary folder named after `pattern` (ending in XXXXXX).
std::string makeTempFolder(const std::string& pattern) {
  std::string tmpl = (fs::temp_directory_path() / pattern).string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    const int err = errno;
    machineryFailed("could not make a folder " + tmpl + ": " + std::strerror(err));
  }
  return tmpl;
}

// A span of time for messages: "180 s".
std::string secondsText(double seconds) {
  return std::to_string(static_cast<long>(std::lround(seconds))) + " s";
}
// Text for a wait given up on after `seconds`.
std::string within(double seconds) { return "within " + secondsText(seconds); }
// What a message adds when withinTest bounded a wait of `asked` seconds to `bound`.
std::string cutNote(double bound, double asked) {
  return bound < asked ? " (all that was left of the test's time)" : "";
}
// The same for a wait of `asked` seconds that withinTest bounded to `bound`.
std::string within(double bound, double asked) { return within(bound) + cutNote(bound, asked); }
}  // namespace

double withinTest(double seconds) {
  const double left = gTestStart + (kTestSeconds - kTestReportSeconds) - monotonicSeconds();
  const double bound = std::min(seconds, std::max(0.5, left));
  if (bound < seconds) gTestWaitCut = true;
  return bound;
}

RunOptions toolRun(RunOptions opts) {
  opts.timeout_seconds = withinTest(opts.timeout_seconds > 0 ? opts.timeout_seconds : kToolSeconds);
  return opts;
}

void testTimeUsedUp(double seconds) {
  if (gTestTimeToldUsedUp.exchange(true)) return;
  ADD_FAILURE() << "the test has used its time: a wait of up to " << secondsText(seconds)
                << " was cut short, so that the test fails here with the wait's message rather "
                   "than being ended by CTest after "
                << secondsText(kTestSeconds) << " without one";
}

TempDir::TempDir() : path_(makeTempFolder("orrindal-test-XXXXXX")) {}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content, int mode) const {
  std::string p = file(name);
  fs::create_directories(fs::path(p).parent_path());
  test::writeFile(p, content, mode);
  return p;
}

std::string sourceDir() {
  if (const char* s = std::getenv("ORRINDAL_SOURCE_DIR")) return s;
  return ORRINDAL_TEST_SOURCE_DIR;
}

std::string buildDir() {
  if (const char* s = std::getenv("ORRINDAL_BUILD_DIR")) return s;
  return ORRINDAL_TEST_BUILD_DIR;
}

std::string binaryPath() {
  if (const char* s = std::getenv("ORRINDAL_BIN")) return s;
  return buildDir() + "/orrindal";
}

namespace {
// A test program run by hand finds this build's watch program (platform/child_watch.h) as under
// CTest, which sets the variable: the program never looks for it beside a test program.
[[maybe_unused]] const bool kWatchNamed = [] {
  return ::setenv("ORRINDAL_WATCH_BIN", ORRINDAL_TEST_BUILD_DIR "/orrindal-watch", 0) == 0;
}();
}  // namespace

std::string modelPath(const std::string& name) { return buildDir() + "/models/" + name; }

std::string makeTtsAssets(const TempDir& dir) {
  const std::string from = modelPath("tts");
  const std::string to = dir.file("assets");
  fs::create_directories(to + "/onnx");
  fs::create_directories(to + "/voice_styles");
  for (const char* m :
       {"duration_predictor.onnx", "text_encoder.onnx", "vector_estimator.onnx", "vocoder.onnx"})
    fs::create_symlink(from + "/onnx/" + m, to + "/onnx/" + m);
  for (const char* f : {"onnx/tts.json", "onnx/unicode_indexer.json", "voice_styles/F1.json"})
    fs::copy_file(from + "/" + f, to + "/" + f);
  return to;
}

std::string toolPath(const std::string& name) {
  std::string built = buildDir() + "/tools/" + name;
  if (fs::exists(built)) return built;
  return sourceDir() + "/tools/" + name;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& content, int mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  fs::permissions(path, static_cast<fs::perms>(mode));
}

bool fileExists(const std::string& path) { return fs::exists(path); }

std::vector<ProcessEntry> processes() {
  std::vector<ProcessEntry> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // The name stands in parentheses and may hold anything, parentheses and blanks too.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
      continue;
    ProcessEntry p{pid, stat.substr(open + 1, close - open - 1)};
    std::istringstream rest(stat.substr(close + 2));
    rest >> p.state >> p.parent >> p.group;
    out.push_back(std::move(p));
  }
  return out;
}

int fileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

bool endsUnlessHeld(const std::function<void()>& fn, double limit_seconds,
                    const std::function<void()>& release, const std::string& holding) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    fn();
    done = true;
  });
  const bool ended = waitFor([&] { return done.load(); }, limit_seconds);
  auto released = [&] {
    release();
    return done.load();
  };
  const bool freed = ended || waitFor(released, kToolSeconds);
  if (!freed) {
    // The call waits on something else: the thread cannot be left running on this frame's
    // objects, nor joined. The failure is reported as it happens, before the program ends.
    ADD_FAILURE() << "a call went on waiting with " << holding
                  << " released: the test program cannot go on";
    std::fflush(stdout);
    std::abort();
  }
  worker.join();
  return ended;
}

bool endsWhileFifoIsIdle(const std::string& fifo, const std::function<void()>& fn,
                         double limit_seconds) {
  // Read and write at once: a blocked opener of either side goes on, and nothing is written.
  auto openFor = [&] {
    int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  };
  return endsUnlessHeld(fn, limit_seconds, openFor, fifo);
}

void holdUntil(const std::atomic<bool>& release, double limit_seconds) {
  const double bound = withinTest(limit_seconds);
  const double until = nowSeconds() + bound;
  while (!release.load()) {
    if (nowSeconds() >= until) {
      ADD_FAILURE() << "a worker held by the test was not let go " << within(bound, limit_seconds);
      return;
    }
    pauseMillis(1);
  }
}

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(path, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
std::mutex gServers;
std::string gDisplay;
Child* gXvfb = nullptr;
std::string gPulseRuntime;
bool gPulseUp = false;
// Why a server did not start, once one did not: later tests fail at once with it instead of
// waiting again.
std::string gXvfbFailure, gPulseFailure;

// Fails the test with `what` and keeps it in `memo` for the tests after it.
[[noreturn]] void serverFailed(std::string& memo, const std::string& what) {
  memo = what;
  machineryFailed(what);
}

void stopServers() {
  if (!gPulseRuntime.empty()) {
    // Within the end of the test's time kept for its tear-down (kTestReportSeconds).
    (void)runQuiet({"pactl", "exit"}, {.timeout_seconds = kTestReportSeconds / 2});
    std::error_code ec;
    fs::remove_all(gPulseRuntime, ec);
  }
  delete gXvfb;  // kills and reaps
  gXvfb = nullptr;
}

void registerStop() {
  static bool done = false;
  if (!done) {
    done = true;
    std::atexit(stopServers);
  }
}
}  // namespace

const std::string& ensureXvfb(const std::string& screen) {
  std::lock_guard lock(gServers);
  if (!gDisplay.empty()) return gDisplay;
  if (!gXvfbFailure.empty()) machineryFailed(gXvfbFailure + " (for an earlier test)");
  const double bound = withinTest(kStartSeconds);
  auto started = startXvfb(screen, bound);
  if (!started) serverFailed(gXvfbFailure, started.error() + cutNote(bound, kStartSeconds));
  gXvfb = new Child(std::move(started->server));
  gDisplay = started->display;
  ::setenv("DISPLAY", gDisplay.c_str(), 1);
  registerStop();
  return gDisplay;
}

void ensurePulse() {
  std::lock_guard lock(gServers);
  if (gPulseUp) return;
  if (!gPulseFailure.empty()) machineryFailed(gPulseFailure + " (for an earlier test)");
  const std::string runtime = makeTempFolder("orrindal-pulse-XXXXXX");
  gPulseRuntime = runtime;  // removed at exit, with the daemon stopped
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::string server = "unix:" + runtime + "/pulse/native";
  ::setenv("PULSE_SERVER", server.c_str(), 1);
  registerStop();
  // One bound for the whole start: the steps share it.
  const double bound = withinTest(kStartSeconds);
  const double until = nowSeconds() + bound;
  auto left = [&] { return std::max(1.0, until - nowSeconds()); };
  // The command returns once the daemon it forked is ready, or has given up.
  auto started =
      runQuiet({"pulseaudio", "--daemonize=yes", "-n", "--exit-idle-time=-1", "--disallow-exit=no",
                "--load=module-native-protocol-unix auth-anonymous=1",
                "--load=module-null-sink sink_name=spk rate=48000",
                "--load=module-remap-source master=spk.monitor source_name=virtmic"},
               {.timeout_seconds = left()});
  if (!started)
    serverFailed(gPulseFailure, "PulseAudio did not start " + within(bound, kStartSeconds) + ": " +
                                    errorText(started.error()));
  if (*started != 0)
    serverFailed(gPulseFailure, "PulseAudio did not start (exit " + std::to_string(*started) + ")");
  // Each step is repeated until it works: a starved daemon may turn a client away.
  auto pactl = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return waitFor(
        [&] {
          auto done = runQuiet(argv, {.timeout_seconds = left()});
          return done && *done == 0;
        },
        until - nowSeconds());
  };
  if (!pactl({"info"}))
    serverFailed(gPulseFailure, "PulseAudio did not answer " + within(bound, kStartSeconds));
  if (!pactl({"set-default-sink", "spk"}) || !pactl({"set-default-source", "virtmic"}))
    serverFailed(gPulseFailure, "PulseAudio did not take spk and virtmic as its defaults " +
                                    within(bound, kStartSeconds));
  gPulseUp = true;
}

void playIntoMic(const std::string& wavPath) {
  ensurePulse();
  (void)spawnDetached({"paplay", "--device=spk", wavPath});
}

bool playIntoMicAndWait(const std::string& wavPath) {
  ensurePulse();
  // paplay drains its stream before it exits: the null sink has played (and its monitor, the
  // virtual microphone, has passed on) every sample by then.
  auto played = runQuiet({"paplay", "--device=spk", wavPath}, {.timeout_seconds = withinTest(120)});
  return played && *played == 0;
}

double nowSeconds() { return monotonicSeconds(); }
void pauseMillis(int ms) { sleepMillis(ms); }

bool captureRunning() {
  auto listed = runCollect({"pactl", "list", "source-outputs"},
                           {.timeout_seconds = withinTest(kToolSeconds)});
  if (!listed || listed->exit_code != 0) return false;
  // One block per stream; ours is named by the program's client name.
  const std::string& text = listed->out;
  for (std::size_t at = text.find("Source Output #"); at != std::string::npos;) {
    std::size_t next = text.find("Source Output #", at + 1);
    std::string block = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (contains(block, "application.name = \"Orrindal\"") && contains(block, "Corked: no"))
      return true;
    at = next;
  }
  return false;
}

namespace {
// The ids of the windows titled exactly `title`, or nothing when the search failed (xdotool also
// fails when a window it looks at goes away meanwhile; that says nothing about ours). xdotool
// ends with 1 also when it finds no window, with no output then.
std::optional<std::vector<std::string>> windowsTitled(const std::string& title) {
  std::vector<std::string> ids;
  auto found = runCollect({"xdotool", "search", "--name", "^" + title + "$"},
                          {.timeout_seconds = withinTest(kToolSeconds)});
  if (!found) return std::nullopt;
  if (found->exit_code != 0) {
    if (found->err.empty() && found->out.empty()) return ids;
    return std::nullopt;
  }
  std::istringstream lines(found->out);
  for (std::string id; std::getline(lines, id);)
    if (!id.empty()) ids.push_back(id);
  return ids;
}
}  // namespace

std::optional<std::string> waitForWindow(const std::string& title, double timeout_seconds) {
  std::optional<std::string> id;
  waitFor(
      [&] {
        auto ids = windowsTitled(title);
        if (ids && !ids->empty()) id = ids->front();
        return id.has_value();
      },
      timeout_seconds);
  return id;
}

bool pressKey(const std::string& window, const std::string& key) {
  RunOptions opts;
  opts.timeout_seconds = withinTest(kToolSeconds);
  auto sent = runQuiet({"xdotool", "windowfocus", "--sync", window, "key", key}, opts);
  return sent && *sent == 0;
}

std::array<int, 3> ScreenGrab::at(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  if (x < 0 || y < 0 || x >= width || y >= height || i + 2 >= rgb.size()) return {-1, -1, -1};
  return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
          static_cast<unsigned char>(rgb[i + 2])};
}

ScreenGrab waitForScreen(int x, int y, int width, int height,
                         const std::function<bool(const ScreenGrab&)>& shows,
                         double timeout_seconds) {
  const std::string& display = ensureXvfb();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string where = display + "+" + std::to_string(x) + "," + std::to_string(y);
  const Deadline deadline(timeout_seconds);
  ScreenGrab last;
  do {
    // A grab may take its own ten seconds on a loaded machine, past the deadline's end.
    RunOptions opts;
    opts.timeout_seconds = withinTest(std::max(10.0, deadline.left()));
    opts.max_output = static_cast<std::size_t>(width) * height * 3 + 1;
    auto run =
        runCollect({"ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", size, "-i",
                    where, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                   opts);
    if (run && run->exit_code == 0 &&
        run->out.size() == static_cast<std::size_t>(width) * height * 3) {
      last = ScreenGrab{width, height, std::move(run->out)};
      if (shows(last)) return last;
    }
    pauseMillis(50);
  } while (!deadline.passed());
  return last;
}

void writeSineWav(const std::string& path, int rate, double seconds, double freq, double amp) {
  auto n = static_cast<std::uint32_t>(rate * seconds);
  std::string data;
  data.reserve(n * 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    auto v = static_cast<std::int16_t>(
        std::lround(amp * 32767.0 * std::sin(2 * M_PI * freq * i / rate)));
    data.push_back(static_cast<char>(v & 0xff));
    data.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  auto le32 = [](std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  auto le16 = [](std::uint16_t v) {
    std::string s(2, '\0');
    s[0] = static_cast<char>(v & 0xff);
    s[1] = static_cast<char>(v >> 8);
    return s;
  };
  std::string wav = "RIFF" + le32(36 + data.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                    le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(data.size()) +
                    data;
  writeFile(path, wav);
}

BinaryRun runBinary(const std::vector<std::string>& args, const EnvChanges& env,
                    double timeout_seconds, std::optional<std::string> stdin_data) {
  std::vector<std::string> argv{binaryPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  // Start from a small, known environment so the developer's own settings never leak in.
  std::map<std::string, std::optional<std::string>> vars;
  for (const char* keep : {"PATH", "DISPLAY", "XDG_RUNTIME_DIR", "PULSE_SERVER", "TMPDIR", "LANG",
                           "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) vars[keep] = v;
  }
  static TempDir defaultHome;  // removed when the test program exits
  vars["HOME"] = defaultHome.path();
  for (auto& [k, v] : env) vars[k] = v;
  // Build the child environment by hand: RunOptions::env only adds, so run through env -i.
  std::vector<std::string> full{"/usr/bin/env", "-i"};
  for (auto& [k, v] : vars) {
    if (v) full.push_back(k + "=" + *v);
  }
  full.insert(full.end(), argv.begin(), argv.end());
  RunOptions opts;
  opts.timeout_seconds = withinTest(timeout_seconds);
  opts.max_output = 16 << 20;
  opts.stdin_data = std::move(stdin_data);
  auto r = runCollect(full, opts);
  BinaryRun out;
  if (!r && r.error() == Error::Timeout) {
    out.err = "the program did not end " + within(opts.timeout_seconds, timeout_seconds) +
              " and was killed";
    return out;
  }
  if (!r) {
    out.err = "runCollect failed: " + std::string(errorName(r.error()));
    return out;
  }
  out.exit_code = r->exit_code;
  out.out = std::move(r->out);
  out.err = std::move(r->err);
  return out;
}

RecordingRun driveRecording(const RecordingDrive& drive) {
  ensureXvfb();
  ensurePulse();
  RecordingRun result;
  BinaryRun run;
  std::atomic<bool> ended{false};
  auto worker = startThread([&] {
    run = runBinary(drive.args, drive.env, drive.timeout_seconds);
    ended = true;
  });
  if (!worker) {
    result.err = "could not start the run";
    return result;
  }
  const double deadline = monotonicSeconds() + withinTest(drive.timeout_seconds);
  auto left = [&] { return std::max(0.0, deadline - monotonicSeconds()); };
  while (!ended) {
    // The next recording window (the last one is gone; a new one may reuse its X id), or the end
    // of the program.
    std::string window;
    waitFor(
        [&] {
          auto ids = windowsTitled(drive.title);
          if (ids && !ids->empty()) window = ids->front();
          return ended || !window.empty();
        },
        left());
    if (window.empty()) break;
    const std::string& key = drive.keys[std::min<std::size_t>(
        static_cast<std::size_t>(result.windows), drive.keys.size() - 1)];
    ++result.windows;
    waitFor([&] { return ended || captureRunning(); }, left());
    if (result.windows == 1 && drive.sound && !ended) {
      // A sound server starved by a loaded machine can refuse a client; try again then.
      for (int attempt = 0; attempt < 3 && !result.sound_played && !ended; ++attempt)
        result.sound_played = playIntoMicAndWait(*drive.sound);
    }
    auto gone = [&] {
      auto ids = windowsTitled(drive.title);
      return ended || (ids && std::find(ids->begin(), ids->end(), window) == ids->end());
    };
    while (!gone() && left() > 0) {
      pressKey(window, key);
      waitFor(gone, std::min(2.0, left()));
    }
    if (left() <= 0) break;
  }
  worker->join();
  static_cast<BinaryRun&>(result) = std::move(run);
  if (drive.sound && !result.sound_played)
    result.err = "(the sound was never played)\n" + result.err;
  return result;
}

FakeService::FakeService() {
  writeScript();
  std::string portFile = dir_.file("port");
  auto child = Child::spawn(
      {"/usr/bin/python3", sourceDir() + "/tools/fake_service.py", dir_.file("script.json"),
       dir_.file("log.jsonl"), portFile, std::to_string(::getpid())},
      Child::Pipes{.stdin_pipe = false, .stdout_pipe = false, .stderr_null = true});
  if (!child) machineryFailed("the fake service could not be started: " + errorText(child.error()));
  child_ = std::move(*child);
  // The port file appears whole (written aside, then renamed) once the service listens.
  bool ended = false;
  const double bound = withinTest(kStartSeconds);
  waitFor([&] { return fileExists(portFile) || (ended = child_.tryWait()); }, kStartSeconds);
  if (!fileExists(portFile))
    machineryFailed(ended ? "the fake service ended before it listened"
                          : "the fake service did not listen " + within(bound, kStartSeconds));
  port_ = std::atoi(readFile(portFile).c_str());
  if (port_ <= 0) machineryFailed("the fake service gave no port: " + readFile(portFile));
}

FakeService::~FakeService() { child_.kill(); }

std::string FakeService::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeService::script(const std::string& path, const std::vector<Reply>& replies) {
  script_[path] = replies;
  writeScript();
}

void FakeService::writeScript() {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [path, replies] : script_) {
    auto arr = nlohmann::json::array();
    for (auto& r : replies) {
      arr.push_back({{"status", r.status},
                     {"body", r.body},
                     {"content_type", r.content_type},
                     {"delay_ms", r.delay_ms},
                     {"body_file", r.body_file}});
    }
    j[path] = arr;
  }
  std::string tmp = dir_.file("script.json.tmp");
  writeFile(tmp, j.dump());
  fs::rename(tmp, dir_.file("script.json"));
}

std::vector<FakeService::Request> FakeService::requests() const {
  std::vector<Request> out;
  std::ifstream in(dir_.file("log.jsonl"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    Request r;
    r.method = j.value("method", "");
    r.path = j.value("path", "");
    r.query = j.value("query", "");
    for (auto& [k, v] : j["headers"].items()) {
      std::string key = k;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers[key] = v.get<std::string>();
    }
    r.body = base64Decode(j.value("body_b64", ""));
    out.push_back(std::move(r));
  }
  return out;
}

std::string writeStub(const std::string& dir, const std::string& name, const std::string& body) {
  std::string p = dir + "/" + name;
  writeFile(p, "#!/bin/sh\n" + body + "\n", 0755);
  return p;
}

std::string base64Decode(const std::string& in) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  int buf = 0, bits = 0;
  for (char c : in) {
    int v = val(c);
    if (v < 0) continue;
    buf = (buf << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buf >> bits) & 0xff));
    }
  }
  return out;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  saved_ = ::dup(STDERR_FILENO);
  int fd = ::open(dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (saved_ < 0 || fd < 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (saved_ >= 0) ::close(saved_);
    saved_ = -1;
    machineryFailed("could not send standard error to a file: " + std::string(std::strerror(err)));
  }
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

StderrCapture::~StderrCapture() { text(); }

std::string StderrCapture::sofar() const {
  if (saved_ < 0) return captured_;
  std::fflush(stderr);
  return readFile(dir_.file("stderr"));
}

std::string StderrCapture::text() {
  if (saved_ >= 0) {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    captured_ = readFile(dir_.file("stderr"));
  }
  return captured_;
}

int closedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool killWriterMidLoop(const std::function<void(unsigned)>& write, unsigned spin) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(ready[0]);
    for (unsigned k = 0;; ++k) {
      write(k);
      if (k == 0) (void)!::write(ready[1], "x", 1);
    }
  }
  ::close(ready[1]);
  // The writer is mid-loop once its first write has ended (or never, when that write hangs).
  pollfd first{ready[0], POLLIN, 0};
  const auto waitMs = static_cast<int>(withinTest(kStartSeconds) * 1000);
  char x;
  const bool started = ::poll(&first, 1, waitMs) == 1 && ::read(ready[0], &x, 1) == 1;
  ::close(ready[0]);
  for (; spin > 0; --spin) asm volatile("");
  ::kill(pid, SIGKILL);
  (void)reapChild(pid, kToolSeconds);
  return started;
}

std::optional<int> reapChild(pid_t pid, double timeout_seconds) {
  int status = 0;
  pid_t got = 0;
  auto reaped = [&] { return (got = ::waitpid(pid, &status, WNOHANG)) != 0; };
  waitFor(reaped, timeout_seconds);
  if (got == pid) return status;
  if (got == 0) {
    ::kill(pid, SIGKILL);
    // A killed child ends at once, unless the kernel holds it in a wait it cannot break off.
    if (!waitFor(reaped, kToolSeconds) && got == 0)
      ADD_FAILURE() << "process " << pid << " did not end within "
                    << secondsText(withinTest(kToolSeconds)) << " of SIGKILL; it is left unreaped";
  }
  return std::nullopt;
}

}  // namespace orrindal::test

namespace orrindal {
void PrintTo(Error e, std::ostream* os) { *os << errorName(e); }
}  // namespace orrindal
