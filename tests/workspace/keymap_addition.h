// Typing characters beyond the X server's keymap in a real window: keys bound to them for a
// test's run, as a keyboard layout that has them would give.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <vector>

namespace orrindal::test {

// Binds Unicode characters to unused keys of the X server's keymap (keycodes from 248 down) for
// its lifetime. Xlib is reached at run time: the tests do not link it.
class KeymapAddition {
 public:
  explicit KeymapAddition(const std::vector<int>& codepoints)
      : count_(static_cast<int>(codepoints.size())) {
    std::vector<unsigned long> syms;
    for (int cp : codepoints) syms.push_back(0x1000000ul + static_cast<unsigned long>(cp));
    change(syms);
  }
  ~KeymapAddition() { change(std::vector<unsigned long>(static_cast<std::size_t>(count_), 0)); }

 private:
  void change(const std::vector<unsigned long>& syms) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return;
    using Open = void* (*)(const char*);
    using Change = int (*)(void*, int, int, unsigned long*, int);
    using Sync = int (*)(void*, int);
    using Close = int (*)(void*);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto changeMap = reinterpret_cast<Change>(dlsym(x11, "XChangeKeyboardMapping"));
    auto sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
    auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
    if (open && changeMap && sync && close) {
      if (void* dpy = open(nullptr)) {
        std::vector<unsigned long> copy = syms;
        changeMap(dpy, 248 - count_ + 1, 1, copy.data(), count_);
        sync(dpy, 0);
        close(dpy);
      }
    }
    dlclose(x11);
  }
  int count_;
};

}  // namespace orrindal::test
