// Keeps two presses of one key apart on an X display that GLFW reads. GLFW drops a key press
// whose timestamp equals the last press of the same key (it takes it for a copy that an input
// method sent back), but the server stamps events in milliseconds: a key pressed twice within
// one millisecond (a typing tool, an on-screen keyboard, a burst replayed after a stall) loses
// its second press. Kept apart from the layer's own headers: Xlib's names clash with raylib's.
#pragma once

namespace orrindal::gfx::detail {

// From now on every key press that `display` (an Xlib Display*) reads from the server is stamped
// at least one millisecond after the previous press of its key. Presses that an input method puts
// back keep their stamp, so GLFW still drops those copies. Does nothing without Xlib.
void keepKeyPressesApart(void* display);
// Gives `display` its own reading of key presses back (before it is closed).
void stopKeepingKeyPressesApart(void* display);

}  // namespace orrindal::gfx::detail
