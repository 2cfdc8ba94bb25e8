// The default mode end to end under Xvfb: the program opens the "Orrindal" window, the tab bar
// and the Settings tab draw, a value typed into the form is saved by Enter, two new Editor
// documents saved with Ctrl+S give two files, and the window system's close request ends the
// process with 0.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <string>
#include <thread>

#include "gfx/raylib.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

// Sends the window manager's close request (WM_DELETE_WINDOW) to an X window, as a close button
// would. Xlib is reached at run time: the tests do not link it.
bool sendCloseRequest(const std::string& windowId) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return false;
  using OpenDisplay = void* (*)(const char*);
  using InternAtom = unsigned long (*)(void*, const char*, int);
  using SendEvent = int (*)(void*, unsigned long, int, long, void*);
  using Flush = int (*)(void*);
  using CloseDisplay = int (*)(void*);
  auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
  auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
  auto send = reinterpret_cast<SendEvent>(dlsym(x11, "XSendEvent"));
  auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
  auto close = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
  bool sent = false;
  if (open && intern && send && flush && close) {
    if (void* dpy = open(nullptr)) {
      // XClientMessageEvent on x86-64: type, serial, send_event, display, window, message_type,
      // format, then data.l[5].
      struct {
        int type;
        unsigned long serial;
        int send_event;
        void* display;
        unsigned long window;
        unsigned long message_type;
        int format;
        long l[5];
      } ev{};
      constexpr int kClientMessage = 33;
      ev.type = kClientMessage;
      ev.display = dpy;
      ev.window = std::stoul(windowId);
      ev.message_type = intern(dpy, "WM_PROTOCOLS", 0);
      ev.format = 32;
      ev.l[0] = static_cast<long>(intern(dpy, "WM_DELETE_WINDOW", 0));
      ev.l[1] = 0;  // CurrentTime
      sent = send(dpy, ev.window, 0, 0, &ev) != 0;
      flush(dpy);
      close(dpy);
    }
  }
  dlclose(x11);
  return sent;
}

Color pixelOf(const Image& img, int x, int y) {
  const auto* p = static_cast<const unsigned char*>(img.data) +
                  (static_cast<std::size_t>(y) * img.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The workspace window run by the built program on a thread of its own, with HOME at `home`;
// the program is waited for at the latest when the run goes out of scope.
class WorkspaceRun {
 public:
  explicit WorkspaceRun(std::string home)
      : runner_([this, home = std::move(home)] {
          result_ = test::runBinary({}, {{"HOME", home}}, 180);
        }) {}
  ~WorkspaceRun() {
    if (runner_.joinable()) runner_.join();
  }
  // Waits for the program to end; its outcome.
  const test::BinaryRun& wait() {
    if (runner_.joinable()) runner_.join();
    return result_;
  }

 private:
  test::BinaryRun result_;
  std::thread runner_;
};

TEST(WorkspaceWindow, DefaultModeSavesTypedSettingsAndEndsOnTheCloseRequest) {
  const std::string& display = test::ensureXvfb();
  test::TempDir home;
  WorkspaceRun run(home.path());

  auto window = test::waitForWindow("Orrindal", 90);
  ASSERT_TRUE(window) << "no workspace window";
  // Keys sent while the loading screen shows are ignored, so the whole sequence is repeated
  // (each round empties the field first) until the file shows the value.
  const std::string config = home.file(".orrindal/config.json");
  bool saved = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
       !saved && std::chrono::steady_clock::now() < deadline;) {
    for (const char* key : {"F5", "Tab", "ctrl+BackSpace", "a", "b", "c", "Return"}) {
      test::pressKey(*window, key);
    }
    for (int i = 0; i < 20 && !saved; ++i) {
      saved =
          test::fileExists(config) && test::contains(test::readFile(config), "\"api_key\":\"abc\"");
      if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  EXPECT_TRUE(saved) << (test::fileExists(config) ? test::readFile(config) : "no config.json");

  // The Settings tab is current: its tab has the accent border, the window its background.
  const std::string shot = home.file("shot.png");
  auto grab = runQuiet({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                        "1280x1024", "-i", display + "+0,0", "-frames:v", "1", shot},
                       RunOptions{.timeout_seconds = 60});
  ASSERT_TRUE(grab && *grab == 0);
  Image img = LoadImage(shot.c_str());
  ASSERT_TRUE(IsImageValid(img));
  ImageFormat(&img, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  // 1280 wide: pad 20, tab width (1280 - 40 - 56) / 5 = 236; Settings is the fifth tab.
  const Color border = pixelOf(img, 20 + 8 + 4 * 246 + 100, 26);
  const Color background = pixelOf(img, 5, 5);
  UnloadImage(img);
  EXPECT_EQ(border.r, 74);
  EXPECT_EQ(border.g, 198);
  EXPECT_EQ(border.b, 255);
  EXPECT_EQ(background.r, 16);
  EXPECT_EQ(background.g, 21);
  EXPECT_EQ(background.b, 30);

  // Esc is only a key for the tabs; the close request ends the window.
  test::pressKey(*window, "Escape");
  ASSERT_TRUE(sendCloseRequest(*window));
  const test::BinaryRun& result = run.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
}

// Each new document's first save takes a name of its own: the second never replaces the first.
TEST(WorkspaceWindow, TwoNewDocumentsSavedGiveTwoFiles) {
  test::ensureXvfb();
  test::TempDir home;
  WorkspaceRun run(home.path());
  auto window = test::waitForWindow("Orrindal", 90);
  ASSERT_TRUE(window) << "no workspace window";
  const std::string first = home.file(".orrindal/untitled.md");
  const std::string second = home.file(".orrindal/untitled-2.md");
  // F1 shows the Editor with the keyboard in the text; keys sent while the loading screen shows
  // are ignored, so a round is repeated until its file is there.
  auto typeAndSaveUntil = [&](const char* letter, const std::string& file) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
         !test::fileExists(file) && std::chrono::steady_clock::now() < deadline;) {
      for (const char* key : {"F1", letter, "ctrl+s"}) test::pressKey(*window, key);
      test::waitFor([&] { return test::fileExists(file); }, 1);
    }
    return test::fileExists(file);
  };
  ASSERT_TRUE(typeAndSaveUntil("a", first));
  test::pressKey(*window, "ctrl+n");
  ASSERT_TRUE(typeAndSaveUntil("b", second));
  ASSERT_TRUE(sendCloseRequest(*window));
  const test::BinaryRun& result = run.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(test::readFile(first).find('b'), std::string::npos);
  EXPECT_EQ(test::readFile(second).find('a'), std::string::npos);
  EXPECT_EQ(test::fileMode(first), 0600);
  EXPECT_EQ(test::fileMode(second), 0600);
}

}  // namespace
}  // namespace orrindal
