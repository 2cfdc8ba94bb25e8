// The watch process that ends the player's children with the program and notes their ends (see
// child_watch.h). The watch itself is platform/child_watch/main.cpp.
#include "platform/child_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/clock.h"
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
  std::string path;      // the program it runs
  std::string ended;     // how the last watch that ran ended, for the warning
  int lostInARow = 0;    // watches found gone as a child joined their group, none leading one since
  bool missing = false;  // no watch may run, or one failed as it started: not started again
  bool warned = false;   // the user was told that no watch runs
};

// Kept until the program ends: the socket must stay open as long as the program runs.
Watch& theWatch() {
  static auto* watch = new Watch;
  return *watch;
}

// How a wait status reads in a message.
std::string endOf(int status) {
  if (WIFEXITED(status)) return strCat("exit ", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return strCat("killed by signal ", WTERMSIG(status));
  return "ended";
}

// Forgets a watch that has ended, reaping it; true while it runs. A watch that has hung up its
// socket is ending (it does so before it ends its group) and counts as gone already.
bool runs(Watch& w) {
  if (w.pid <= 0) return false;
  pollfd p{w.socket.get(), 0, 0};  // hang-ups and errors are reported unasked
  int polled;
  do {
    polled = ::poll(&p, 1, 0);
  } while (polled < 0 && errno == EINTR);
  if (polled == 0) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(w.pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return true;
    w.ended = r == w.pid ? strCat(w.path, " ended (", endOf(status), ")") : "";
  } else {
    // Ending: reaped now, or by a thread of its own if the kernel takes its time.
    const Result<int> status = killAndReap(w.pid);
    w.ended = strCat(w.path, " ended", status ? strCat(" (", endOf(*status), ")") : "");
  }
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

// Waits for the watch just started to say it is ready; "" once it has, else why it never will.
// A watch that ends first is reaped; one that says nothing within kChildWatchReadySeconds is
// killed.
std::string awaitReady(pid_t pid, int socket, const std::string& path) {
  // Its end is seen through a process descriptor where the kernel gives one, else by polling.
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)));
  const double deadline = monotonicSeconds() + kChildWatchReadySeconds;
  bool listening = true;
  for (std::optional<int> wait; (wait = pollWaitMs(deadline, monotonicSeconds()));) {
    pollfd fds[2] = {{listening ? socket : -1, POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, pidfd.valid() ? *wait : std::min(*wait, 5));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && fds[0].revents != 0) {
      char word = 0;
      const ssize_t n = ::recv(socket, &word, 1, MSG_DONTWAIT);
      if (n == 1 && word == 'r') return "";
      // Closed, or a word out of turn: no ready word will come; its end is waited for.
      if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) listening = false;
    }
    if (pidfd.valid() && fds[1].revents == 0) continue;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return strCat(path, " ended as it started (", endOf(status), ")");
  }
  (void)killAndReap(pid);
  return strCat(path, " did not say it was ready within ", kChildWatchReadySeconds, " s");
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
  UniqueFd theirs(ends[1]);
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
  // Only the watch holds its end now: its end closes the socket.
  theirs.reset();
  if (const std::string why = awaitReady(*pid, ours.get(), program.path); !why.empty()) {
    w.missing = true;  // the same program would fail the same way
    warnNoWatch(w, why);
    return false;
  }
  w.pid = *pid;
  w.path = program.path;
  w.socket = std::move(ours);
  return true;
}

// The process group a child that ends with the program is started in, starting the watch when
// none runs (or the last one has ended); nothing when no watch runs.
std::optional<pid_t> watchGroup() {
  Watch& w = theWatch();
  const std::lock_guard lock(w.mutex);
  if (runs(w)) return w.pid;
  if (w.missing || !start(w)) return std::nullopt;
  return w.pid;
}

// Whether the watch leading `group` still runs, asked once a child has joined the group (or
// failed to): when it does, the child joined while it ran, and ends with the group whenever the
// watch ends it. Two watches in a row found gone so mean a watch that cannot be kept: it is not
// started again, and the program says so.
bool watchLeads(pid_t group) {
  Watch& w = theWatch();
  const std::lock_guard lock(w.mutex);
  if (w.pid == group && runs(w)) {
    w.lostInARow = 0;
    return true;
  }
  if (++w.lostInARow >= 2 && !w.missing) {
    w.missing = true;
    warnNoWatch(w, strCat(w.ended.empty() ? "the watch ended" : w.ended,
                          " each time a player was started in its group"));
  }
  return false;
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

std::expected<pid_t, int> spawnEndingWithProgram(
    const std::function<std::expected<pid_t, int>(std::optional<pid_t> group)>& start) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::optional<pid_t> group = watchGroup();
    if (!group) break;
    std::expected<pid_t, int> pid = start(group);
    // EPERM: the group was gone (its watch ended and was reaped); forgotten below.
    if (!pid && pid.error() != EPERM) return pid;
    if (watchLeads(*group)) {
      if (pid) return pid;
      continue;
    }
    // In the group of a watch that has gone, nothing would end it: it is started again. It ran
    // for an instant at most; the watch's own end, had it come a moment later, would have killed
    // it.
    if (pid) (void)killAndReap(*pid);
  }
  return start(std::nullopt);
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
