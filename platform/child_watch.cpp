// The watch process that ends the player's children with the program and notes their ends (see
// child_watch.h). The watch itself is platform/child_watch/main.cpp.
#include "platform/child_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/env.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/spawn.h"

namespace orrindal {

namespace {

struct Watch {
  std::mutex mutex;
  pid_t pid = -1;        // the watch: our child, the leader of its own process group
  UniqueFd socket;       // our end; only this program holds it
  bool missing = false;  // no program of it may run: not looked for again
  bool warned = false;   // the user was told that no watch runs
};

// Kept until the program ends: the socket must stay open as long as the program runs.
Watch& theWatch() {
  static auto* watch = new Watch;
  return *watch;
}

// Forgets a watch that has ended, reaping it; true while it runs.
bool runs(Watch& w) {
  if (w.pid <= 0) return false;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(w.pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return true;
  w.pid = -1;
  w.socket.reset();
  return false;
}

void end(Watch& w) {
  if (w.pid > 0) (void)killAndReap(w.pid);
  w.pid = -1;
  w.socket.reset();
}

// Said once a run: without the watch nothing ends the players when the program is killed.
void warnNoWatch(Watch& w, const std::string& why) {
  if (w.warned) return;
  w.warned = true;
  logWarn("orrindal-watch not started (", singleLine(why),
          "): the players (ffplay and its helper jobs) will not end with the program if it is "
          "killed");
}

bool start(Watch& w) {
  const ChildWatchChoice program =
      childWatchChoice(getEnvNonEmpty("ORRINDAL_WATCH_BIN"), executableDir());
  if (program.path.empty()) {
    w.missing = true;
    warnNoWatch(w, program.problem);
    return false;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    warnNoWatch(w, strCat("no socket for it: ", errorFromErrno(errno)));
    return false;
  }
  UniqueFd ours(ends[0]);
  const UniqueFd theirs(ends[1]);
  // The socket as its standard input; nothing to say, and no pipe of anyone's held open by it;
  // the leader of a group of its own, which the guarded children join. It starts with hang-ups and
  // requests to end blocked until its handlers are set: a hang-up then (its group orphaned by the
  // program's end as it starts) would end it before it could end the group, a request to end
  // would end it alone.
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&blocked, sig);
  const auto pid = spawnProcess({program.path}, SpawnIo{theirs.get(), -1, -1}, {}, 0, &blocked);
  if (!pid) {
    warnNoWatch(w, strCat(program.path, " could not start: ", errorFromErrno(pid.error())));
    return false;
  }
  w.pid = *pid;
  w.socket = std::move(ours);
  return true;
}

// Why the watch program at `path` may not run: "" when it may, nothing when there is no file.
// Its folder's own folders are not looked at: whoever may rename them may as well replace the
// program itself.
std::optional<std::string> refusal(const std::string& path) {
  const uid_t me = ::geteuid();
  auto ownedByOther = [me](const struct stat& st) { return st.st_uid != 0 && st.st_uid != me; };
  auto others = [](const struct stat& st) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return strCat("writable by its group or others (mode ", mode, ")");
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return strCat(path, " cannot be looked at: ", errorFromErrno(errno));
  }
  if (S_ISLNK(st.st_mode)) return strCat(path, " is a symbolic link");
  if (!S_ISREG(st.st_mode)) return strCat(path, " is not a regular file");
  if (ownedByOther(st)) return strCat(path, " is owned by another user (uid ", st.st_uid, ")");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return strCat(path, " is ", others(st));
  const std::string folder(dirName(path));
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0)
    return strCat("the folder of ", path, " cannot be looked at: ", errorFromErrno(errno));
  if (ownedByOther(dir))
    return strCat("the folder of ", path, " is owned by another user (uid ", dir.st_uid, ")");
  if (dir.st_mode & (S_IWGRP | S_IWOTH)) return strCat("the folder of ", path, " is ", others(dir));
  return std::string();
}

}  // namespace

ChildWatchChoice childWatchChoice(const std::optional<std::string>& named,
                                  const std::string& programDir) {
  if (named) {
    if (!named->starts_with('/'))
      return {"", strCat("ORRINDAL_WATCH_BIN is not absolute: ", *named)};
    const std::optional<std::string> why = refusal(*named);
    if (!why) return {"", strCat("ORRINDAL_WATCH_BIN names ", *named, ", which does not exist")};
    if (!why->empty()) return {"", strCat("ORRINDAL_WATCH_BIN: ", *why)};
    return {*named, ""};
  }
  if (!programDir.starts_with('/')) return {"", "the program's own folder is unknown"};
  // The program's folder is its real one (from /proc/self/exe), so ".." is its parent.
  auto join = [](std::string_view dir, std::string_view name) {
    return strCat(dir == "/" ? "" : dir, "/", name);
  };
  const std::string places[] = {programDir, join(dirName(programDir), ORRINDAL_PRIVATE_LIBDIR)};
  std::vector<std::string> refused, missing;
  for (const std::string& place : places) {
    std::string path = join(place, "orrindal-watch");
    const std::optional<std::string> why = refusal(path);
    if (why && why->empty()) return {std::move(path), ""};
    if (why)
      refused.push_back(*why);
    else
      missing.push_back(place);
  }
  std::string problem;
  for (const std::string& why : refused) problem += strCat(problem.empty() ? "" : "; ", why);
  for (std::size_t i = 0; i < missing.size(); ++i)
    problem += strCat(i == 0 ? (problem.empty() ? "not found in " : "; not found in ") : " or ",
                      missing[i]);
  return {"", problem};
}

std::optional<pid_t> childWatchGroup() {
  Watch& w = theWatch();
  const std::lock_guard lock(w.mutex);
  if (runs(w)) return w.pid;
  if (w.missing || !start(w)) return std::nullopt;
  return w.pid;
}

void childWatchLost(pid_t group) {
  Watch& w = theWatch();
  const std::lock_guard lock(w.mutex);
  if (w.pid == group) (void)runs(w);  // forgotten only when it has really ended
}

std::optional<UniqueFd> noteChildEnd(int pidfd) {
  Watch& w = theWatch();
  const std::lock_guard lock(w.mutex);
  if (!runs(w)) return std::nullopt;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  UniqueFd readEnd(ends[0]);
  const UniqueFd writeEnd(ends[1]);
  const int fds[2] = {pidfd, writeEnd.get()};
  char byte = 'w';
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(c), fds, sizeof fds);
  ssize_t n;
  do {
    // Never waits: a watch too busy to take the message leaves the end to the caller.
    n = ::sendmsg(w.socket.get(), &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n == 1) return readEnd;
  if (errno == EPIPE || errno == ECONNRESET) end(w);
  return std::nullopt;
}

}  // namespace orrindal
