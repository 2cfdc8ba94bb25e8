// A second process that holds the exclusive lock of a file and is stopped, as a writer suspended
// part way through its append: whatever waits for that lock without a limit never goes on.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace orrindal::test {

class StoppedLockHolder {
 public:
  // Forks a process that opens `path` (created when missing), takes its exclusive lock and stops
  // itself; returns once it holds the lock and is stopped.
  explicit StoppedLockHolder(const std::string& path) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe in the copy of a process with threads.
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      const char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      ::raise(SIGSTOP);
      ::_exit(0);
    }
    ::close(ready[1]);
    // A lock held elsewhere for good would keep the child (and a blocking read) waiting: both
    // waits are bounded, and a holder that never got there is not holding().
    pollfd p{ready[0], POLLIN, 0};
    char c = 0;
    const bool locked = pid_ > 0 && waitFor([&] { return ::poll(&p, 1, 0) == 1; }, kStartSeconds) &&
                        ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    int status = 0;
    holding_ = locked && waitFor(
                             [&] {
                               return ::waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_ &&
                                      WIFSTOPPED(status);
                             },
                             kStartSeconds);
  }
  ~StoppedLockHolder() { release(); }
  StoppedLockHolder(const StoppedLockHolder&) = delete;
  StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;

  // Whether the lock is held by the stopped process.
  bool holding() const { return holding_ && pid_ > 0; }

  // Kills the holder, which frees its lock, and reaps it.
  void release() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)reapChild(pid_, kToolSeconds);
    }
    pid_ = -1;
    holding_ = false;
  }

  // Runs `fn` on a thread of its own and tells whether it ended while the lock was held; the
  // holder is released afterwards. A call that waits for the lock without a limit would never
  // end: after `limit_seconds` the holder is released so that it goes on and the test fails
  // instead of hanging.
  bool endsWhileHeld(const std::function<void()>& fn, double limit_seconds = 60) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      fn();
      done = true;
    });
    const bool ended = waitFor([&] { return done.load(); }, limit_seconds);
    release();
    worker.join();
    return ended;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace orrindal::test
