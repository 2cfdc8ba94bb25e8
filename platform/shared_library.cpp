/*
 * Wraps dlopen and dlsym, keeping the first failure in error_ so that ok() can report it after a
 * run of binds.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace orrindal {

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    error_ = why ? why : soname_ + ": cannot open the library";
  }
}

void* SharedLibrary::symbol(const char* name) {
  if (handle_ == nullptr) return nullptr;
  void* found = ::dlsym(handle_, name);
  // Only the first missing symbol is recorded; later misses leave the earlier message in place.
  if (found == nullptr && error_.empty()) error_ = soname_ + ": no symbol " + name;
  return found;
}

}  // namespace orrindal
