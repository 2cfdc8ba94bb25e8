// A system library opened on first use instead of at program start. Modes that print a version
// or read a file should not pay for mapping the window, sound and X libraries (and everything
// those pull in) that only a recording or a window needs.
//
// A source file that calls such a library declares, in its own unnamed namespace, a function
// pointer of the same name for each function it uses; those hide the header's declarations, so
// the calls stay as written and go through the pointers once `bind` has filled them:
//
//   #define ORRINDAL_X11_FUNCTIONS(X) X(XOpenDisplay) X(XCloseDisplay)
//   ORRINDAL_X11_FUNCTIONS(ORRINDAL_LAZY_POINTER)
//   bool x11Ready() {
//     static const bool ok = [] {
//       SharedLibrary lib("libX11.so.6");
//       ORRINDAL_X11_FUNCTIONS(ORRINDAL_LAZY_BIND)
//       return lib.ok();
//     }();
//     return ok;
//   }
#pragma once
#include <string>

namespace orrindal {

class SharedLibrary {
 public:
  // Opens `soname` as the loader would find it (the program's run path, then the system's).
  // The library stays loaded for the life of the process: the ones opened this way start
  // threads or register handlers that must outlive any handle.
  explicit SharedLibrary(const char* soname);

  // True while the library is open and every symbol asked for so far was found.
  bool ok() const { return handle_ != nullptr && error_.empty(); }
  // Why ok() is false: the loader's message, or the first symbol that is missing.
  const std::string& error() const { return error_; }

  void* symbol(const char* name);

  // Fills `slot` with the function `name`; leaves it null when it is missing (ok() then fails).
  template <typename Fn>
  void bind(Fn*& slot, const char* name) {
    slot = reinterpret_cast<Fn*>(symbol(name));
  }

 private:
  void* handle_ = nullptr;
  std::string soname_;
  std::string error_;
};

}  // namespace orrindal

// A null pointer of the declared function's own type, hiding the declaration from the header.
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is a declarator, not an expression
#define ORRINDAL_LAZY_POINTER(name) decltype(&::name) name = nullptr;
// Fills that pointer from a SharedLibrary named `lib` in the enclosing scope.
#define ORRINDAL_LAZY_BIND(name) lib.bind(name, #name);
