// Threads with the 16 MiB stacks the workers need (std::thread cannot set a stack size).
#pragma once
#include <pthread.h>
#include <functional>

#include "platform/error.h"

namespace orrindal {

inline constexpr std::size_t kThreadStackBytes = 16u << 20;

// A joinable thread. Destroying a Thread that was neither joined nor detached joins it.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const { return started_; }
  void join();
  void detach();

 private:
  friend Result<Thread> startThread(std::function<void()> body);
  pthread_t handle_{};
  bool started_ = false;
};

// Starts `body` on a new thread with a 16 MiB stack; ThreadSpawnFailed when it cannot start.
Result<Thread> startThread(std::function<void()> body);
// Starts `body` detached; the thread ends with the process if it is still running.
Result<> startDetachedThread(std::function<void()> body);
// Gives the calling thread a lower scheduling priority than the program's other threads (nice
// 10 above its own), for background work that the user's input must not wait behind: the thread
// still runs whenever the others leave a core free, and on a busy machine gets a share.
void lowerThreadPriority();

}  // namespace orrindal
