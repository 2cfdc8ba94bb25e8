// Restamping key presses as Xlib reads them (see x11_press_times.h). Xlib turns every event it
// reads from the server into an XEvent through a per-type routine that a client may wrap; the
// wrapper sees each key press once, in the server's order, whoever made Xlib read (GLFW's poll,
// an XPending). Events that an input method puts back into the queue do not pass through it.
#include "gfx/x11_press_times.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <array>

#include "platform/shared_library.h"

namespace orrindal::gfx::detail {
namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
using SetWireToEvent = WireToEvent (*)(Display*, int, WireToEvent);

SetWireToEvent setWireToEvent() {
  static const SetWireToEvent fn = [] {
    SharedLibrary lib("libX11.so.6");  // mapped by the window already
    return reinterpret_cast<SetWireToEvent>(lib.symbol("XESetWireToEvent"));
  }();
  return fn;
}

struct PressTimes {
  Display* display = nullptr;
  WireToEvent previous = nullptr;  // Xlib's own routine for key presses
  std::array<Time, 256> last{};    // the last press of each key code as restamped; 0: none
};
PressTimes gTimes;

// GLFW keeps a press when its time minus the key's last press time (unsigned arithmetic) is
// above 0 and below 2^31, or when the key had no press yet; any other press it drops.
Bool restampKeyPress(Display* display, XEvent* event, xEvent* wire) {
  const Bool converted = gTimes.previous(display, event, wire);
  if (!converted || event->type != KeyPress || event->xkey.send_event) return converted;
  const unsigned code = event->xkey.keycode;
  if (code >= gTimes.last.size()) return converted;
  Time& last = gTimes.last[code];
  if (last != 0) {
    const Time diff = event->xkey.time - last;
    if (diff == 0 || diff >= (Time{1} << 31)) event->xkey.time = last + 1;
  }
  last = event->xkey.time;
  return converted;
}

}  // namespace

void keepKeyPressesApart(void* display) {
  SetWireToEvent set = setWireToEvent();
  if (display == nullptr || set == nullptr || gTimes.display != nullptr) return;
  auto* d = static_cast<Display*>(display);
  gTimes = {};
  gTimes.display = d;
  // Xlib hands back the routine it had (its own for a core event, never none).
  gTimes.previous = set(d, KeyPress, restampKeyPress);
}

void stopKeepingKeyPressesApart(void* display) {
  SetWireToEvent set = setWireToEvent();
  if (display == nullptr || set == nullptr || gTimes.display != display) return;
  set(gTimes.display, KeyPress, gTimes.previous);
  gTimes = {};
}

}  // namespace orrindal::gfx::detail
