/*
 * Hands out one private folder per base directory, made with mkdtemp and cached in a map guarded
 * by gMutex, and builds temporary file names inside it. An atexit hook, registered when the first
 * folder is made, calls rmdir on every cached folder, which succeeds only for empty ones.
 * RemoveFileOnExit unlinks its path on destruction, and on move assignment before taking the new
 * path.
 */
#include "platform/temp.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/log.h"

namespace orrindal {

namespace {
std::mutex gMutex;
std::map<std::string, std::string>& madeDirs() {
  static auto* m = new std::map<std::string, std::string>();
  return *m;
}

void removeEmptyDirsAtExit() {
  std::lock_guard lock(gMutex);
  for (auto& [base, dir] : madeDirs()) ::rmdir(dir.c_str());
}
}  // namespace

std::string tempBaseDir() {
  if (auto t = getEnvNonEmpty("TMPDIR")) return *t;
  return "/tmp";
}

Result<std::string> privateTempDirIn(const std::string& base) {
  std::lock_guard lock(gMutex);
  auto& dirs = madeDirs();
  if (auto it = dirs.find(base); it != dirs.end()) {
    // A cached folder that has vanished or is no longer writable is dropped, and a new one is
    // made.
    if (::access(it->second.c_str(), W_OK) == 0) return it->second;
    dirs.erase(it);
  }
  std::string tmpl = base;
  if (tmpl.empty() || tmpl.back() != '/') tmpl.push_back('/');
  // The pid in the name lets a later run remove the folder of a run that was killed.
  tmpl += strCat("orrindal-", ::getpid(), "-XXXXXX");
  if (::mkdtemp(tmpl.data()) == nullptr) return Unexpected(errorFromErrno(errno));
  // Read and set under gMutex like the map, so the hook is registered once.
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(removeEmptyDirsAtExit);
  }
  dirs.emplace(base, tmpl);
  return tmpl;
}

Result<std::string> privateTempDir() { return privateTempDirIn(tempBaseDir()); }

Result<std::string> makeTempPath(std::string_view prefix, std::string_view extension) {
  auto dir = privateTempDir();
  if (!dir) return Unexpected(dir.error());
  return strCat(*dir, "/", prefix, "-", nowNanos(), ".", extension);
}

RemoveFileOnExit& RemoveFileOnExit::operator=(RemoveFileOnExit&& o) noexcept {
  if (this != &o) {
    if (!path.empty()) ::unlink(path.c_str());
    path = std::exchange(o.path, {});
  }
  return *this;
}

RemoveFileOnExit::~RemoveFileOnExit() {
  if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace orrindal
