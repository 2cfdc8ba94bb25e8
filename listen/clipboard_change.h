// A cheap test of whether the X clipboard may hold new text: it listens for changes of the
// CLIPBOARD selection's owner (every copy in an X application takes the ownership again) over a
// connection of its own, so the listen daemon runs the clipboard program only after a change
// instead of on every check.
#pragma once

namespace orrindal {

class ClipboardChangeWatch {
 public:
  // Connects to the display named by DISPLAY; without a display or the XFIXES extension the
  // watch cannot tell, and reports a possible change every time.
  ClipboardChangeWatch();
  ~ClipboardChangeWatch();
  ClipboardChangeWatch(const ClipboardChangeWatch&) = delete;
  ClipboardChangeWatch& operator=(const ClipboardChangeWatch&) = delete;

  // True on the first call, and afterwards when the owner changed since the previous call (or
  // always, without a connection). Never waits.
  bool changedSinceLastCall();
  // Whether the owner changed since the last changedSinceLastCall(), without taking the change:
  // the next changedSinceLastCall() still reports it. Never waits; false without a connection.
  bool changedMeanwhile();
  // Whether changes are really being watched.
  bool watching() const { return display_ != nullptr; }

 private:
  void takeEvents();  // reads the queued owner changes into changed_

  void* display_ = nullptr;  // Display*
  int event_base_ = 0;
  bool changed_ = true;
};

}  // namespace orrindal
