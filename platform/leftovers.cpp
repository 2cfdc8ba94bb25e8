/*
 * Finds and removes what dead runs left behind, judging each entry only by its name. Each name
 * parser pulls the owner pid out of one naming scheme. sweep walks a single folder and skips every
 * entry whose name yields no pid or whose pid is still alive. It then stats the entry without
 * following links and passes only entries of the effective user to a remove callback. That
 * callback unlinks a regular file, or empties a folder from the bottom up before removing it.
 */
#include "platform/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <csignal>

#include "platform/fs.h"

namespace orrindal {

namespace {

// Digits of a pid at the front of `text`, followed by `sep`; nothing otherwise.
std::optional<pid_t> pidBefore(std::string_view text, char sep) {
  // Example: "4321-998" with '-' gives 4321. "-5", "12x-" and "0-" give nothing: the separator
  // comes first, the digits stop before it, or the pid is not positive.
  const auto end = text.find(sep);
  if (end == 0 || end == std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + end, pid);
  if (ec != std::errc() || ptr != text.data() + end || pid <= 0) return std::nullopt;
  return pid;
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Removes everything below the folder `name` in `parent`, then the folder; never follows links.
void removeTree(int parent, const char* name, int depth) {
  // Beyond 16 levels nothing is removed, so removing the enclosing folder then fails, since it is
  // not empty.
  if (depth > 16) return;  // our folders are flat; a deep tree is not ours to walk
  if (auto d = DirHandle::openAt(parent, name)) {
    const int fd = d->fd();
    while (const dirent* e = d->next()) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      struct stat st {};
      // A link to a folder stats as a link, not a folder, so it is unlinked rather than walked
      // into.
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        removeTree(fd, e->d_name, depth + 1);
      } else {
        ::unlinkat(fd, e->d_name, 0);
      }
    }
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

template <typename Owner, typename Remove>
int sweep(const std::string& dir, Owner owner, Remove remove) {
  auto d = DirHandle::openAt(AT_FDCWD, dir.c_str());
  if (!d) return 0;
  const int fd = d->fd();
  int removed = 0;
  while (const dirent* e = d->next()) {
    auto pid = owner(std::string_view(e->d_name));
    // "." and ".." and foreign names yield no pid. Liveness is checked before the stat, so live
    // owners' entries are never touched.
    if (!pid || processAlive(*pid)) continue;
    struct stat st {};
    // Entries of other users are left alone even when their owner pid is dead.
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid())
      continue;
    if (remove(fd, e->d_name, st)) ++removed;
  }
  return removed;
}

}  // namespace

std::optional<pid_t> atomicTempOwner(std::string_view name) {
  // "." + name + ".tmp-" + pid + "-" + nanoseconds
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  // The last ".tmp-" is taken, so a name that itself contains ".tmp-" still parses:
  // ".a.tmp-b.tmp-42-7" gives 42. A match at index 0 would leave no target name.
  const auto at = name.rfind(".tmp-");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view rest = name.substr(at + 5);
  auto pid = pidBefore(rest, '-');
  if (!pid || !allDigits(rest.substr(rest.find('-') + 1))) return std::nullopt;
  return pid;
}

std::optional<pid_t> privateTempDirOwner(std::string_view name) {
  // "orrindal-" + pid + "-" + six characters from mkdtemp
  constexpr std::string_view kPrefix = "orrindal-";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = name.substr(kPrefix.size());
  auto pid = pidBefore(rest, '-');
  // The suffix after the pid must be exactly six characters: "orrindal-4321-a1B2c3" gives 4321,
  // "orrindal-4321-abc" gives nothing.
  if (!pid || rest.size() - rest.find('-') - 1 != 6) return std::nullopt;
  return pid;
}

// Signal 0 only probes. EPERM means the pid exists under another user, so it counts as alive; only
// ESRCH counts as gone.
bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

int removeDeadAtomicTemps(const std::string& dir) {
  return sweep(dir, atomicTempOwner, [](int fd, const char* name, const struct stat& st) {
    return S_ISREG(st.st_mode) && ::unlinkat(fd, name, 0) == 0;
  });
}

int removeDeadPrivateTempDirs(const std::string& base) {
  return sweep(base, privateTempDirOwner, [](int fd, const char* name, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return false;
    removeTree(fd, name, 0);
    return true;
  });
}

}  // namespace orrindal
