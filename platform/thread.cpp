/*
 * Starts POSIX threads with a fixed stack size and wraps joinable ones in a move-only Thread that
 * joins on destruction or reassignment. The body is moved to the heap and passed through
 * pthread_create to trampoline, which owns and deletes it after running it; when creation fails,
 * spawn deletes it instead. started_ marks a handle that still needs a join or detach, and a move
 * clears it in the source.
 */
#include "platform/thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

namespace orrindal {

namespace {
void* trampoline(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

Result<pthread_t> spawn(std::function<void()> body, bool detached) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return Unexpected(Error::ThreadSpawnFailed);
  pthread_attr_setstacksize(&attr, kThreadStackBytes);
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* heap = new std::function<void()>(std::move(body));
  pthread_t t{};
  int rc = pthread_create(&t, &attr, trampoline, heap);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete heap;
    return Unexpected(Error::ThreadSpawnFailed);
  }
  return t;
}
}  // namespace

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), started_(std::exchange(other.started_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // A running thread held here is joined before the new handle replaces it, blocking until that
    // thread ends.
    if (started_) join();
    handle_ = other.handle_;
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

Thread::~Thread() {
  if (started_) join();
}

void Thread::join() {
  if (!started_) return;
  pthread_join(handle_, nullptr);
  started_ = false;
}

void Thread::detach() {
  if (!started_) return;
  pthread_detach(handle_);
  started_ = false;
}

Result<Thread> startThread(std::function<void()> body) {
  auto t = spawn(std::move(body), false);
  if (!t) return Unexpected(t.error());
  Thread th;
  th.handle_ = *t;
  th.started_ = true;
  return th;
}

Result<> startDetachedThread(std::function<void()> body) {
  auto t = spawn(std::move(body), true);
  if (!t) return Unexpected(t.error());
  return {};
}

void lowerThreadPriority() {
  // On Linux a thread's nice value is its own: PRIO_PROCESS with a thread id sets only it.
  const auto self = static_cast<id_t>(::gettid());
  // getpriority may legitimately return -1, so errno, cleared first, is what tells a failure
  // apart.
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, self);
  // Adds 10 to the nice value, capped at 19: 0 gives 10, 15 gives 19.
  if (errno == 0) (void)::setpriority(PRIO_PROCESS, self, std::min(now + 10, 19));
}

}  // namespace orrindal
