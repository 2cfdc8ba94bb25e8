// Test machinery: temporary folders, the real binary, Xvfb, a private PulseAudio daemon, the
// fake HTTP service, stub programs and stand-in models. Every server is started by the tests.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "tests/support/server_start.h"

namespace orrindal::test {

// How long one run of a helper tool (xdotool, xwininfo, pactl) may take on such a machine.
inline constexpr double kToolSeconds = 60;

// The longest one test may run: CTest ends a test still running after this long, with no word
// of what it waited for. One definition (ORRINDAL_TEST_SECONDS, cmake/Orrindal.cmake) sets both
// that limit (each test's TIMEOUT) and this constant.
inline constexpr double kTestSeconds = ORRINDAL_TEST_SECONDS;
// The end of a test's time kept for it to report and tear down (kill its children, stop its
// servers) once its waits have used the rest.
inline constexpr double kTestReportSeconds = 60;
// Bounds a wait of `seconds` by the running test's time: what is left of kTestSeconds -
// kTestReportSeconds since the test started, never less than half a second (never 0, which
// means "no limit" to a child run). Every wait of this machinery (waitFor, repeatUntil,
// holdUntil, the server starts, runBinary, the tool runs) is bounded so, however many waits a
// test adds up: one that runs out fails the test with its own message before CTest ends it.
double withinTest(double seconds);
// Fails the running test (once per test) saying that a wait of `seconds` was cut short because
// the test had used its time: for the waits withinTest bounded whose evidence did not come. A
// test that fails after withinTest cut any of its waits (a tool run killed early, say) is told so
// as it ends, in its output.
void testTimeUsedUp(double seconds);

// `opts` for a run of a helper program by a test (ffmpeg making a fixture, xdotool, xclip, a
// script): its time limit, kToolSeconds when it has none, cut by withinTest. RunOptions' own
// default is no limit at all: a hung program would hold the test until CTest ends it.
RunOptions toolRun(RunOptions opts = {});

// The test machinery could not do its part (a server did not start, a folder could not be made):
// fails the running test with `what` (GoogleTest reports the text of an exception a test lets
// out); outside a test the program ends with `what` on standard error.
[[noreturn]] void machineryFailed(const std::string& what);

// A fresh folder removed (recursively) when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file below the folder (creating parent folders) and returns its path.
  std::string write(const std::string& name, const std::string& content, int mode = 0644) const;

 private:
  std::string path_;
};

std::string sourceDir();
std::string buildDir();
// The orrindal executable under test.
std::string binaryPath();
// A stand-in model generated at build time: <build>/models/<name>.
std::string modelPath(const std::string& name);
// A private speech-synthesis assets folder `dir`/assets: links to the stand-in models, copies of
// their "tts.json", "unicode_indexer.json" and voice "F1" that a test may overwrite. Its path.
std::string makeTtsAssets(const TempDir& dir);
// A helper program built from tools/<name>.cpp, or a script in tools/.
std::string toolPath(const std::string& name);

// Whether `hay` holds `needle` anywhere (for messages in captured output).
inline bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}
// Whether `text` holds `line` as one whole line (ended by a line feed).
inline bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content, int mode = 0644);
bool fileExists(const std::string& path);
std::vector<std::string> listDir(const std::string& path);
// The permission bits of a path (st_mode & 0777), or -1 when it cannot be read.
int fileMode(const std::string& path);

// A process as its /proc/<pid>/stat line shows it.
struct ProcessEntry {
  std::string pid;
  std::string name;  // the command name (at most 15 bytes)
  char state = '?';  // 'Z' once it has ended and is not yet reaped
  int parent = 0;
  int group = 0;  // its process group
};
// Every process of the machine, as they stand now (those that end meanwhile are left out).
std::vector<ProcessEntry> processes();

// Runs `fn` on a thread of its own and tells whether it ended while nothing opened the FIFO at
// `fifo` (a call that waits on a FIFO never ends by itself). When it has not ended after
// `limit_seconds` the FIFO is opened from here, reading and writing, until the call goes on, so
// the fault fails the test instead of hanging it; a call that still waits after kToolSeconds more
// (on something else) fails the test and ends the test program.
bool endsWhileFifoIsIdle(const std::string& fifo, const std::function<void()>& fn,
                         double limit_seconds = 60);
// The machinery of such checks: runs `fn` on a thread of its own and tells whether it ended
// within `limit_seconds`. When it has not, `release` is called again and again (it undoes what
// holds the call: opens a FIFO, ends a hanging tool) until the call goes on; a call that still
// waits after kToolSeconds more fails the test, saying `holding` is released, and ends the test
// program (its thread can be neither left running nor joined).
bool endsUnlessHeld(const std::function<void()>& fn, double limit_seconds,
                    const std::function<void()>& release, const std::string& holding);

struct BinaryRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Environment changes for a run of the binary: a value of nullopt removes the variable.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs orrindal with `args` and an environment built from scratch: PATH, DISPLAY and the
// PulseAudio variables of the running test servers (when any), plus `env` (a value of nullopt
// removes the variable). HOME defaults to a fresh folder when not given.
BinaryRun runBinary(const std::vector<std::string>& args, const EnvChanges& env = {},
                    double timeout_seconds = 120, std::optional<std::string> stdin_data = {});

// A run of the program through its recording windows, driven as a user would: every step waits
// for its evidence (the window mapped, the capture stream running, the sound played out, the
// window gone, the program ended), so a loaded machine only makes it slower.
struct RecordingDrive {
  std::vector<std::string> args;
  EnvChanges env;
  std::string title = "Orrindal";  // exact title of the recording windows
  // The key for each recording window in the order they show; the last one also ends every
  // further window. A key is pressed again until its window is gone (a key sent while a loaded
  // machine is still mapping the window can be lost).
  std::vector<std::string> keys{"Return"};
  // Played into the microphone in the first window once its capture runs; its key is pressed
  // once the sound has been played out.
  std::optional<std::string> sound;
  double timeout_seconds = 240;
};
struct RecordingRun : BinaryRun {
  int windows = 0;            // recording windows that showed
  bool sound_played = false;  // the sound was played out in the first window
};
// Starts Xvfb and PulseAudio when needed, runs the program and drives it until it ends.
RecordingRun driveRecording(const RecordingDrive& drive);
// Whether the program under test has a microphone stream open and running (not paused).
bool captureRunning();

double nowSeconds();  // a monotonic clock
void pauseMillis(int ms);

// The end of a wait of `seconds` from now, cut by withinTest: for a loop that does work of its own
// between its checks (a window's frames, a key sent again, a child polled). The test's one rule
// for time: every wait ends inside the test's time.
class Deadline {
 public:
  explicit Deadline(double seconds)
      : asked_(seconds), bound_(withinTest(seconds)), until_(nowSeconds() + bound_) {}
  // Whether it has come, saying nothing.
  bool due() const { return nowSeconds() >= until_; }
  // Whether it has come; when it has and it was cut short by the test's time, the test fails
  // saying so (testTimeUsedUp). For the check that gives the wait up.
  bool passed() const {
    if (!due()) return false;
    if (bound_ < asked_) testTimeUsedUp(asked_);
    return true;
  }
  // Seconds left, 0 once it has come.
  double left() const { return std::max(0.0, until_ - nowSeconds()); }

 private:
  double asked_, bound_, until_;
};

// Waits for `done` (checked every `poll_ms`) for at most `timeout_seconds` (withinTest); returns
// its last value.
template <typename Done>
bool waitFor(const Done& done, double timeout_seconds, int poll_ms = 50) {
  const Deadline deadline(timeout_seconds);
  while (!done()) {
    if (deadline.due()) {
      if (done()) return true;
      (void)deadline.passed();
      return false;
    }
    pauseMillis(poll_ms);
  }
  return true;
}

// Does `act` and waits up to `settle_seconds` for `done`, again and again until `done` holds or
// kStartSeconds have passed (withinTest); returns its last value. For a key or request sent to a
// window that can lose it (one that arrives while the window still maps, or before the program
// listens).
template <typename Act, typename Done>
bool repeatUntil(Act act, Done done, double settle_seconds = 0.5) {
  const Deadline deadline(kStartSeconds);
  while (!done()) {
    if (deadline.due()) {
      if (done()) return true;
      (void)deadline.passed();
      return false;
    }
    act();
    waitFor(done, std::min(settle_seconds, deadline.left()));
  }
  return true;
}

// For a hook that holds a worker of the program until the test lets it go: returns once `release`
// is set. When it is not within `limit_seconds` (the frames that were to set it never came: the
// program waits for the very worker held) the test fails with a message and the worker goes on,
// instead of the test hanging.
void holdUntil(const std::atomic<bool>& release, double limit_seconds = kStartSeconds);

// Starts Xvfb once per test program on a display it picks itself, and sets DISPLAY.
// Returns the display name (":N"). The first call decides the screen's size (WIDTHxHEIGHTxDEPTH;
// the depth must be 24); later calls get that display whatever they ask. When Xvfb gives no
// display within kStartSeconds the test fails (machineryFailed), and so does every later call.
const std::string& ensureXvfb(const std::string& screen = "1280x1024x24");

// Starts a private PulseAudio daemon once per test program with a null sink "spk" and a
// virtual microphone "virtmic" (the default source); sets XDG_RUNTIME_DIR and PULSE_SERVER.
// When it does not answer within kStartSeconds the test fails, and so does every later call.
void ensurePulse();
// Plays a sound file into the virtual microphone (paplay --device=spk), without waiting.
void playIntoMic(const std::string& wavPath);
// Plays a sound file into the virtual microphone and returns once it has been played out.
bool playIntoMicAndWait(const std::string& wavPath);
// Waits up to `timeout_seconds` for a window whose title is exactly `title` on the test display
// and returns its X id (xdotool search), or nothing when none showed.
std::optional<std::string> waitForWindow(const std::string& title,
                                         double timeout_seconds = kStartSeconds);
// Focuses the window and sends one key (an xdotool key name such as "Return") through XTEST.
bool pressKey(const std::string& window, const std::string& key);
// A rectangle of the test display's screen as the X server holds it, 8-bit RGB rows.
struct ScreenGrab {
  int width = 0, height = 0;
  std::string rgb;
  // The pixel at (x, y) of the grab, each channel 0-255.
  std::array<int, 3> at(int x, int y) const;
};
// Grabs the rectangle again and again (ffmpeg x11grab) until `shows` holds for a grab, for at most
// `timeout_seconds`; returns the last grab (empty when none could be taken). Another process
// draws the screen, so one grab can see a frame too early: wait for what the test expects.
ScreenGrab waitForScreen(int x, int y, int width, int height,
                         const std::function<bool(const ScreenGrab&)>& shows,
                         double timeout_seconds = 90);
// Writes a 16-bit mono WAV of a sine tone.
void writeSineWav(const std::string& path, int rate, double seconds, double freq, double amp);

// The fake HTTP service (tools/fake_service.py) on an ephemeral loopback port. The constructor
// fails the test when the service does not listen within kStartSeconds.
class FakeService {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    int delay_ms = 0;
    std::string body_file;
  };
  struct Request {
    std::string method, path, query;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
  };
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;
  // Replies used in turn for `path`; the last repeats.
  void script(const std::string& path, const std::vector<Reply>& replies);
  std::vector<Request> requests() const;
  int port() const { return port_; }
  std::string baseUrl() const;

 private:
  void writeScript();
  TempDir dir_;
  std::map<std::string, std::vector<Reply>> script_;
  Child child_;
  int port_ = 0;
};

// A loopback TCP port nothing listens on (bound once, then released): connections are refused.
int closedPort();

// Writes an executable shell script `name` into `dir` (for stub programs on PATH).
std::string writeStub(const std::string& dir, const std::string& name, const std::string& body);

// Base64 decode helper for request bodies.
std::string base64Decode(const std::string& in);

// Sets (or, with nullopt, removes) an environment variable of this process for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Sends this process's standard error to a file for one scope; text() gives what was written.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Restores standard error (once) and returns everything captured.
  std::string text();
  // What was captured so far, capturing on (for waiting on another thread's message).
  std::string sofar() const;

 private:
  TempDir dir_;
  int saved_ = -1;
  std::string captured_;
};

// Runs `write(k)` for k = 0, 1, 2, ... in a forked child until it is killed, and kills it with
// SIGKILL `spin` busy turns after its first write ended; returns when the child is gone (reaped
// as reapChild does, within kToolSeconds). Whatever the kill interrupted is left on disk for the
// caller to check. False when no child could run or its first write did not end within
// kStartSeconds.
bool killWriterMidLoop(const std::function<void(unsigned)>& write, unsigned spin);

// Waits at most `timeout_seconds` (withinTest) for the forked child `pid` to end and reaps it: its
// wait status (for WIFEXITED and the like), or nothing when it had not ended (it is then killed
// and reaped) or was no child of ours. A child that does not end within kToolSeconds of its
// SIGKILL (held by the kernel) fails the test and is left unreaped.
std::optional<int> reapChild(pid_t pid, double timeout_seconds);

}  // namespace orrindal::test

namespace orrindal {
// Error values print by name in test messages.
void PrintTo(Error e, std::ostream* os);
}  // namespace orrindal
