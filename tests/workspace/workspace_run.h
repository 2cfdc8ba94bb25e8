// Driving the built program's workspace window from a test: the program run on a thread of its
// own with HOME pointed at a temporary folder, and the window system's close request sent to its
// window as a close button would.
#pragma once

#include <dlfcn.h>

#include <string>

#include "app/clipboard.h"
#include "tests/support/test_support.h"
#include "tests/support/window_program.h"

namespace orrindal::test {

// Keys sent while the loading screen shows are ignored: the first document is copied (repeated
// until the clipboard holds it) to know that the Editor takes keys and holds `text`.
inline bool editorHolds(const std::string& window, const std::string& text) {
  auto clipboardHolds = [&] {
    auto clip = clipboardReadText();
    return clip && *clip == text;
  };
  for (const Deadline deadline(90); !clipboardHolds() && !deadline.passed();) {
    for (const char* key : {"F1", "ctrl+c"}) pressKey(window, key);
    waitFor(clipboardHolds, 1);
  }
  return clipboardHolds();
}

// Xlib's error handler for the close request: a window gone meanwhile (the request sent again
// while the program ends) is only noted, where Xlib's own handler would end the test.
inline int& closeRequestErrors() {
  static int errors = 0;
  return errors;
}
inline int noteCloseRequestError(void*, void*) {
  ++closeRequestErrors();
  return 0;
}

// Sends the window manager's close request (WM_DELETE_WINDOW) to an X window, as a close button
// would; false when it could not be sent (the window is gone, say). Xlib is reached at run time:
// the tests do not link it.
inline bool sendCloseRequest(const std::string& windowId) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return false;
  using OpenDisplay = void* (*)(const char*);
  using InternAtom = unsigned long (*)(void*, const char*, int);
  using SendEvent = int (*)(void*, unsigned long, int, long, void*);
  using Sync = int (*)(void*, int);
  using CloseDisplay = int (*)(void*);
  using ErrorHandler = int (*)(void*, void*);
  using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
  auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
  auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
  auto send = reinterpret_cast<SendEvent>(dlsym(x11, "XSendEvent"));
  auto sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
  auto close = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
  auto setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
  bool sent = false;
  if (open && intern && send && sync && close && setErrorHandler) {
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
      // The handler is the process's: ours only while this request's answer is awaited.
      const ErrorHandler before = setErrorHandler(noteCloseRequestError);
      closeRequestErrors() = 0;
      sent = send(dpy, ev.window, 0, 0, &ev) != 0;
      sync(dpy, 0);
      sent = sent && closeRequestErrors() == 0;
      close(dpy);
      setErrorHandler(before);
    }
  }
  dlclose(x11);
  return sent;
}

// The workspace window run by the built program on a thread of its own, with HOME at `home`.
class WorkspaceRun : public ProgramRun {
 public:
  explicit WorkspaceRun(const std::string& home) : ProgramRun({}, {{"HOME", home}}) {}
};

}  // namespace orrindal::test
