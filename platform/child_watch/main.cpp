// orrindal-watch: the small process that keeps the program's player children (ffplay, its
// probes) from outliving it and notes, on the steady clock, the moment each track's player ends.
//
// It is started by the program with one end of a socket as its standard input, as the leader of
// a process group of its own; the children it guards are started in that group. Once its handlers
// are set it says so with one message, the ready word ('r'): the program trusts no watch that has
// not. The program sends it, one message each, a process descriptor of a child whose end is to be
// noted and the writing end of a pipe for the note. When that child ends, the watch writes the
// steady clock's nanoseconds (8 bytes, one write) to the pipe and closes both. When the program
// ends, however it ends, the socket reports its end and the watch kills its whole group, itself
// included: also when the watch was stopped meanwhile and continued, or hung up. Asked to end
// (SIGTERM, SIGINT), it ends its group too; killed by another signal (SIGKILL above all) it leaves
// its group running.
//
// It is a separate program so that it shares none of the program's memory and goes on noting
// while the program is stopped or held up.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Watched {
  int pidfd;
  int note;
};

constexpr int kSocket = 0;

[[noreturn]] void endGroup() {
  // The socket is closed first: the program, having started a child into our group, looks at it
  // to learn whether we still lead the group. A child that joins after the kill below finds the
  // socket closed by then, and the program starts it again elsewhere; one that joined before is
  // killed with the rest.
  ::shutdown(kSocket, SHUT_RDWR);
  // Every process in our group: the guarded children, then (on return) ourselves.
  ::kill(0, SIGKILL);
  ::_exit(0);
}

// A request to end the watch ends what it guards first: without it nothing would.
void endGroupOnSignal(int) { endGroup(); }

// One message from the program: a descriptor pair to watch. False once the program is gone.
bool receive(int sock, std::vector<Watched>& watched) {
  char byte;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  std::vector<int> fds;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      fds.push_back(fd);
    }
  }
  if (fds.size() == 2 && !(msg.msg_flags & MSG_CTRUNC)) {
    watched.push_back({fds[0], fds[1]});
  } else {
    for (int fd : fds) ::close(fd);
  }
  return true;
}

void note(const Watched& w) {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::int64_t ns = static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  // The program may have stopped listening (a relaunch): the write then fails, and that is all.
  (void)!::write(w.note, &ns, sizeof ns);
  ::close(w.note);
  ::close(w.pidfd);
}

}  // namespace

int main() {
  // Ending the group must never reach processes of the program's own group: the watch leads a
  // group of its own or does nothing.
  if (::getpgrp() != ::getpid()) return 1;
  ::signal(SIGPIPE, SIG_IGN);
  // A hang-up says nothing about the program; the socket does. Once the program is gone our group
  // is orphaned, and when it holds a stopped process (the watch itself, stopped from outside) the
  // kernel sends every member SIGHUP, then SIGCONT: left at its default, SIGHUP would end the
  // watch before it could end the group.
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGTERM, endGroupOnSignal);
  ::signal(SIGINT, endGroupOnSignal);
  // The program starts us with these blocked, so that one sent before this point waited for the
  // dispositions above; it is taken now.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Ready: from here on a request to end, a hang-up or the program's end is handled.
  const char ready = 'r';
  if (::send(kSocket, &ready, 1, MSG_NOSIGNAL) != 1) endGroup();
  // The watch keeps the program's own priority: the moment it notes for a player's end is the
  // moment it runs, and a watch behind everything else on a busy core notes that end a second or
  // more late, enough to count a cut-short track as played whole. Its work on each launch and end
  // is an instant.
  std::vector<Watched> watched;
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign(1, pollfd{kSocket, POLLIN, 0});
    for (const Watched& w : watched) fds.push_back(pollfd{w.pidfd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      endGroup();
    }
    // Ends first: a child and the program ending together still gets its note written.
    std::vector<Watched> left;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (fds[i + 1].revents != 0)
        note(watched[i]);
      else
        left.push_back(watched[i]);
    }
    watched.swap(left);
    if (fds[0].revents & POLLIN) {
      if (!receive(kSocket, watched)) endGroup();
    } else if (fds[0].revents != 0) {
      endGroup();  // hung up or failed: the program is gone
    }
  }
}
