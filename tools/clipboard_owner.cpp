// A clipboard owner for tests, as a password manager behaves: it takes the CLIPBOARD selection
// and offers its text as UTF8_STRING and, when given a hint, the target
// "x-kde-passwordManagerHint" with that value. xclip can offer only one target at a time.
//
//   clipboard_owner TEXT [HINT]
//
// Prints "owning" on standard output once it owns the clipboard, serves requests until another
// program takes the clipboard or it is terminated, then exits 0. Exit 1 without a display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/select.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

void reply(Display* dpy, const XSelectionRequestEvent& req, Atom property) {
  XEvent ev{};
  ev.xselection.type = SelectionNotify;
  ev.xselection.display = req.display;
  ev.xselection.requestor = req.requestor;
  ev.xselection.selection = req.selection;
  ev.xselection.target = req.target;
  ev.xselection.property = property;
  ev.xselection.time = req.time;
  XSendEvent(dpy, req.requestor, False, 0, &ev);
  XFlush(dpy);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: clipboard_owner TEXT [HINT]\n");
    return 2;
  }
  const std::string text = argv[1];
  const bool withHint = argc >= 3;
  const std::string hint = withHint ? argv[2] : "";
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);

  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return 1;
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  Atom targets = XInternAtom(dpy, "TARGETS", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom hintAtom = XInternAtom(dpy, "x-kde-passwordManagerHint", False);

  XSetSelectionOwner(dpy, clipboard, win, CurrentTime);
  if (XGetSelectionOwner(dpy, clipboard) != win) return 1;
  std::printf("owning\n");
  std::fflush(stdout);

  std::vector<Atom> offered{targets, utf8};
  if (withHint) offered.push_back(hintAtom);
  const int fd = ConnectionNumber(dpy);
  while (!gStop) {
    if (XPending(dpy) == 0) {
      // Wait for the next event without spinning; a signal ends the wait.
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd, &set);
      timeval tv{0, 200'000};
      select(fd + 1, &set, nullptr, nullptr, &tv);
      continue;
    }
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == SelectionClear) break;
    if (ev.type != SelectionRequest) continue;
    const XSelectionRequestEvent& req = ev.xselectionrequest;
    Atom property = req.property != None ? req.property : req.target;
    if (req.target == targets) {
      XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered.data()),
                      static_cast<int>(offered.size()));
    } else if (req.target == utf8) {
      XChangeProperty(dpy, req.requestor, property, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
    } else if (withHint && req.target == hintAtom) {
      XChangeProperty(dpy, req.requestor, property, hintAtom, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(hint.data()),
                      static_cast<int>(hint.size()));
    } else {
      property = None;  // refused
    }
    reply(dpy, req, property);
  }
  XDestroyWindow(dpy, win);
  XCloseDisplay(dpy);
  return 0;
}
