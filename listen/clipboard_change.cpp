// The clipboard owner watch over XFIXES.
#include "listen/clipboard_change.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>

#include "platform/shared_library.h"

namespace orrindal {
namespace {

#define ORRINDAL_X11_FUNCTIONS(X) \
  X(XOpenDisplay) X(XCloseDisplay) X(XInternAtom) X(XFlush) X(XPending) X(XNextEvent)
#define ORRINDAL_XFIXES_FUNCTIONS(X) X(XFixesQueryExtension) X(XFixesSelectSelectionInput)
ORRINDAL_X11_FUNCTIONS(ORRINDAL_LAZY_POINTER)
ORRINDAL_XFIXES_FUNCTIONS(ORRINDAL_LAZY_POINTER)

// The X libraries load with the first watch: only the listening daemon keeps one.
bool loadXLibraries() {
  {
    SharedLibrary lib("libX11.so.6");
    ORRINDAL_X11_FUNCTIONS(ORRINDAL_LAZY_BIND)
    if (!lib.ok()) return false;
  }
  SharedLibrary lib("libXfixes.so.3");
  ORRINDAL_XFIXES_FUNCTIONS(ORRINDAL_LAZY_BIND)
  return lib.ok();
}

bool xLibrariesReady() {
  static const bool ready = loadXLibraries();
  return ready;
}

}  // namespace

ClipboardChangeWatch::ClipboardChangeWatch() {
  if (!xLibrariesReady()) return;
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return;
  // Programs the daemon starts must not inherit the connection.
  ::fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);
  int error_base = 0;
  if (!XFixesQueryExtension(dpy, &event_base_, &error_base)) {
    XCloseDisplay(dpy);
    return;
  }
  Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), clipboard,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  XFlush(dpy);
  display_ = dpy;
}

ClipboardChangeWatch::~ClipboardChangeWatch() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

void ClipboardChangeWatch::takeEvents() {
  auto* dpy = static_cast<Display*>(display_);
  while (XPending(dpy) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == event_base_ + XFixesSelectionNotify) changed_ = true;
  }
}

bool ClipboardChangeWatch::changedSinceLastCall() {
  if (display_ == nullptr) return true;
  takeEvents();
  bool changed = changed_;
  changed_ = false;
  return changed;
}

bool ClipboardChangeWatch::changedMeanwhile() {
  if (display_ == nullptr) return false;
  // The server sends the owner change before it answers anyone's later request for the
  // clipboard, so a change that a finished read could have seen has arrived by now.
  takeEvents();
  return changed_;
}

}  // namespace orrindal
