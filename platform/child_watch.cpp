// The watch process that ends the player's children with the program and notes their ends (see
// child_watch.h). The watch itself is platform/child_watch/main.cpp.
#include "platform/child_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/log.h"
#include "platform/spawn.h"

namespace orrindal {

namespace {

struct Watch {
  std::mutex mutex;
  pid_t pid = -1;        // the watch: our child, the leader of its own process group
  UniqueFd socket;       // our end; only this program holds it
  bool missing = false;  // its program was not found: not looked for again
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
  if (w.pid > 0) {
    ::kill(w.pid, SIGKILL);
    while (::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  w.pid = -1;
  w.socket.reset();
}

bool start(Watch& w) {
  const std::optional<std::string> program = childWatchProgram();
  if (!program) {
    w.missing = true;
    return false;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  UniqueFd ours(ends[0]);
  const UniqueFd theirs(ends[1]);
  // The socket as its standard input; nothing to say, and no pipe of anyone's held open by it;
  // the leader of a group of its own, which the guarded children join.
  const auto pid = spawnProcess({*program}, SpawnIo{theirs.get(), -1, -1}, {}, 0);
  if (!pid) return false;
  w.pid = *pid;
  w.socket = std::move(ours);
  return true;
}

}  // namespace

std::optional<std::string> childWatchProgram() {
  const std::string dir = executableDir();
  if (dir.empty()) return std::nullopt;
  for (const char* place : {"/", "/../", "/../" ORRINDAL_PRIVATE_LIBDIR "/"}) {
    std::string path = strCat(dir, place, "orrindal-watch");
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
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
