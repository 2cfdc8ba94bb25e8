// posix_spawn-based child processes with pipes, caps, timeouts and reaping.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/child_watch.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/spawn.h"
#include "platform/thread.h"

extern char** environ;

namespace orrindal {

namespace {

Result<std::pair<int, int>> makePipe() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return Unexpected(errorFromErrno(errno));
  return std::pair{p[0], p[1]};
}

// Builds the child's environment: ours with the overrides applied.
std::vector<std::string> buildEnv(const std::vector<std::pair<std::string, std::string>>& over) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    std::string_view key = kv.substr(0, eq);
    bool replaced = std::any_of(over.begin(), over.end(), [&](auto& o) { return o.first == key; });
    if (!replaced) env.emplace_back(kv);
  }
  for (auto& [k, v] : over) env.push_back(k + "=" + v);
  return env;
}

}  // namespace

std::expected<pid_t, int> spawnProcess(const std::vector<std::string>& argv, const SpawnIo& io,
                                       const RunOptions& opts, std::optional<pid_t> group,
                                       const sigset_t* blocked) {
  // A child that closes its input early must give us EPIPE, not kill us.
  static const bool sigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);
  (void)sigpipeIgnored;
  if (argv.empty()) return std::unexpected(ENOENT);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  auto route = [&](int fd, int target, int oflag) {
    if (fd >= 0)
      posix_spawn_file_actions_adddup2(&fa, fd, target);
    else if (fd == -1)
      posix_spawn_file_actions_addopen(&fa, target, "/dev/null", oflag, 0);
  };
  route(io.stdin_fd, 0, O_RDONLY);
  route(io.stdout_fd, 1, O_WRONLY);
  route(io.stderr_fd, 2, O_WRONLY);
  // Nothing but the three standard streams reaches the child, even a descriptor some library
  // opened without close-on-exec: a pipe the program closes must reach its end, whatever the
  // child (a player kept for minutes, the watch kept for the program's life) runs on.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // We ignore SIGPIPE; children must get the default back (ignored signals survive exec).
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &def);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, blocked ? blocked : &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (group) {
    posix_spawnattr_setpgroup(&attr, *group);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<std::string> envStore;
  std::vector<char*> cenv;
  char** envp = environ;
  if (!opts.env.empty()) {
    envStore = buildEnv(opts.env);
    for (auto& e : envStore) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    envp = cenv.data();
  }
  pid_t pid = -1;
  int rc = argv[0].find('/') == std::string::npos
               ? posix_spawnp(&pid, argv[0].c_str(), &fa, &attr, cargv.data(), envp)
               : posix_spawn(&pid, argv[0].c_str(), &fa, &attr, cargv.data(), envp);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

namespace {

Result<pid_t> spawnWith(const std::vector<std::string>& argv, const SpawnIo& io,
                        const RunOptions& opts) {
  auto start = [&](std::optional<pid_t> group) { return spawnProcess(argv, io, opts, group); };
  const std::expected<pid_t, int> pid =
      opts.ends_with_program ? spawnEndingWithProgram(start) : start(std::nullopt);
  if (!pid) return Unexpected(errorFromErrno(pid.error()));
  return *pid;
}

// The waitpid status word of the ended child. A failed wait (ECHILD when someone else reaped
// it) is an error, never a status: it must not read as "exit code 0".
Result<int> waitPid(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Unexpected(errorFromErrno(errno));
  }
  return status;
}

// The status word if the child has ended, nothing while it runs; never waits.
Result<std::optional<int>> waitPidNow(pid_t pid) {
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r == 0) return std::nullopt;
    if (errno != EINTR) return Unexpected(errorFromErrno(errno));
  }
}

// Polls waitpid until the child ends or the deadline passes; returns nullopt on timeout.
std::optional<Result<int>> waitPidUntil(pid_t pid, double deadline) {
  for (;;) {
    auto now = waitPidNow(pid);
    if (!now) return Result<int>(Unexpected(now.error()));
    if (*now) return Result<int>(**now);
    if (monotonicSeconds() >= deadline) return std::nullopt;
    sleepMillis(5);
  }
}

}  // namespace

Result<int> killAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  // Usually ended within a millisecond; its reaping is left to a thread of its own when it takes
  // longer (the kernel tearing down a large address space on a loaded machine, a tracer that
  // holds its end), so that no caller, a window's frame least of all, waits on it.
  constexpr int kTryMs = 5;
  if (const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u))); pidfd.valid()) {
    pollfd p{pidfd.get(), POLLIN, 0};
    const double deadline = monotonicSeconds() + kTryMs / 1000.0;
    for (std::optional<int> wait; (wait = pollWaitMs(deadline, monotonicSeconds()));) {
      if (::poll(&p, 1, *wait) >= 0 || errno != EINTR) break;
    }
  } else {
    for (int i = 0; i < kTryMs; ++i) {
      auto now = waitPidNow(pid);
      if (!now) return Unexpected(now.error());
      if (*now) return **now;
      sleepMillis(1);
    }
  }
  auto now = waitPidNow(pid);
  if (!now) return Unexpected(now.error());
  if (*now) return **now;
  // Without a thread the child stays a zombie until the program ends: holding the caller would
  // not help a program that can start no thread.
  (void)startDetachedThread([pid] { (void)waitPid(pid); });
  return W_EXITCODE(0, SIGKILL);
}

namespace {

struct Reaped {
  Result<int> status;
  bool timed_out;  // the deadline passed first; the child was killed and reaped
};

// Waits for the child until `deadline` (0: without limit), then kills it.
Reaped reapBy(pid_t pid, double deadline) {
  if (deadline <= 0) return {waitPid(pid), false};
  if (auto st = waitPidUntil(pid, deadline)) return {*st, false};
  return {killAndReap(pid), true};
}

double deadlineAfter(double seconds) { return seconds > 0 ? monotonicSeconds() + seconds : 0; }

}  // namespace

std::uint8_t exitStatusByte(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint8_t>(WEXITSTATUS(status) & 0xff);
  if (WIFSIGNALED(status)) return static_cast<std::uint8_t>((128 + WTERMSIG(status)) & 0xff);
  return 0xff;
}

namespace {

// The pipes of a collected run: our ends (the child's output and error to read, its input to
// write when there is input) and the child's, which we close once it has started.
struct CollectPipes {
  UniqueFd out, err, in;
  UniqueFd child_out, child_err, child_in;  // without input the child reads the null device

  SpawnIo childIo() const { return {child_in.get(), child_out.get(), child_err.get()}; }
  void closeChildEnds() {
    child_in.reset();
    child_out.reset();
    child_err.reset();
  }
};

Result<CollectPipes> openCollectPipes(bool with_input) {
  CollectPipes p;
  auto out = makePipe();
  if (!out) return Unexpected(out.error());
  p.out.reset(out->first);
  p.child_out.reset(out->second);
  auto err = makePipe();
  if (!err) return Unexpected(err.error());
  p.err.reset(err->first);
  p.child_err.reset(err->second);
  if (with_input) {
    auto in = makePipe();
    if (!in) return Unexpected(in.error());
    p.child_in.reset(in->first);
    p.in.reset(in->second);
  }
  return p;
}

// Moves the child's output, error and input until both outputs have ended, the deadline has
// passed (Timeout) or an output passes its cap. Output read in one wake-up of poll is taken from
// both streams before a failure counts; a later failure of the same wake-up wins.
class CollectPump {
 public:
  CollectPump(CollectPipes& pipes, std::string_view input, std::size_t cap, RunOutput& into)
      : p_(pipes), input_(input), cap_(cap), into_(into) {
    if (p_.in.valid()) {
      if (input_.empty())
        p_.in.reset();
      else
        ::fcntl(p_.in.get(), F_SETFL, O_NONBLOCK);
    }
  }

  Result<> run(double deadline) {
    while ((p_.out.valid() || p_.err.valid()) && !failure_) {
      auto wait = pollWaitMs(deadline, monotonicSeconds());
      if (!wait) {
        failure_ = Error::Timeout;
        break;
      }
      wakeUp(*wait);
    }
    p_.in.reset();
    if (failure_) return Unexpected(*failure_);
    return {};
  }

 private:
  // One poll over the open streams, then whatever each of them is ready for.
  void wakeUp(int wait_ms) {
    pollfd fds[3];
    int n = 0;
    int iOut = -1, iErr = -1, iIn = -1;
    if (p_.out.valid()) {
      iOut = n;
      fds[n++] = {p_.out.get(), POLLIN, 0};
    }
    if (p_.err.valid()) {
      iErr = n;
      fds[n++] = {p_.err.get(), POLLIN, 0};
    }
    if (p_.in.valid()) {
      iIn = n;
      fds[n++] = {p_.in.get(), POLLOUT, 0};
    }
    int pr = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (pr < 0) {
      if (errno != EINTR) failure_ = errorFromErrno(errno);
      return;
    }
    if (pr == 0) return;
    auto ready = [&](int idx, short events) { return idx >= 0 && (fds[idx].revents & events); };
    constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
    if (ready(iOut, kReadable)) drain(p_.out, into_.out, Error::StdoutStreamTooLong);
    if (ready(iErr, kReadable)) drain(p_.err, into_.err, Error::StderrStreamTooLong);
    if (ready(iIn, POLLOUT | POLLERR | POLLHUP)) feed();
  }

  // Reads what one output stream holds; its end closes it.
  void drain(UniqueFd& fd, std::string& text, Error too_long) {
    ssize_t got = ::read(fd.get(), buf_, sizeof buf_);
    if (got < 0) {
      if (errno != EINTR && errno != EAGAIN) fd.reset();
      return;
    }
    if (got == 0) {
      fd.reset();
      return;
    }
    if (text.size() + static_cast<std::size_t>(got) > cap_) {
      failure_ = too_long;
      return;
    }
    text.append(buf_, static_cast<std::size_t>(got));
  }

  // Writes what the input pipe takes; the input's end, or a child that closed it, closes it.
  void feed() {
    ssize_t w = ::write(p_.in.get(), input_.data() + fed_, input_.size() - fed_);
    if (w < 0) {
      if (errno != EAGAIN && errno != EINTR) p_.in.reset();
      return;
    }
    fed_ += static_cast<std::size_t>(w);
    if (fed_ >= input_.size()) p_.in.reset();
  }

  CollectPipes& p_;
  std::string_view input_;
  std::size_t fed_ = 0;
  const std::size_t cap_;
  RunOutput& into_;
  std::optional<Error> failure_;
  char buf_[16384];
};

}  // namespace

std::optional<int> pollWaitMs(double deadline, double now) {
  if (deadline <= 0) return -1;
  const double left = deadline - now;
  if (left <= 0) return std::nullopt;
  return static_cast<int>(left * 1000) + 1;
}

Result<RunOutput> runCollect(const std::vector<std::string>& argv, const RunOptions& opts) {
  auto pipes = openCollectPipes(opts.stdin_data.has_value());
  if (!pipes) return Unexpected(pipes.error());
  auto pid = spawnWith(argv, pipes->childIo(), opts);
  if (!pid) return Unexpected(pid.error());
  pipes->closeChildEnds();

  RunOutput result;
  const double deadline = deadlineAfter(opts.timeout_seconds);
  const std::string_view input = opts.stdin_data ? std::string_view(*opts.stdin_data) : "";
  CollectPump pump(*pipes, input, opts.max_output, result);
  if (auto pumped = pump.run(deadline); !pumped) {
    (void)killAndReap(*pid);
    return Unexpected(pumped.error());
  }
  Reaped end = reapBy(*pid, deadline);
  if (end.timed_out) return Unexpected(Error::Timeout);
  if (!end.status) return Unexpected(end.status.error());
  result.exit_code = exitStatusByte(*end.status);
  result.terminated = !WIFEXITED(*end.status);
  return result;
}

Result<QuietExit> runQuietExit(const std::vector<std::string>& argv, const RunOptions& opts) {
  UniqueFd inR, inW;
  if (opts.stdin_data && !opts.stdin_data->empty()) {
    auto inPipe = makePipe();
    if (!inPipe) return Unexpected(inPipe.error());
    inR.reset(inPipe->first);
    inW.reset(inPipe->second);
  }
  auto pid = spawnWith(argv, SpawnIo{inR.get()}, opts);
  if (!pid) return Unexpected(pid.error());
  inR.reset();
  if (inW.valid()) {
    // Written whole before the wait; a child that stops reading early gives EPIPE, not a hang.
    (void)writeAllFd(inW.get(), *opts.stdin_data);
    inW.reset();
  }
  Reaped end = reapBy(*pid, deadlineAfter(opts.timeout_seconds));
  if (end.timed_out) return Unexpected(Error::Timeout);
  if (!end.status) return Unexpected(end.status.error());
  return QuietExit{exitStatusByte(*end.status), !WIFEXITED(*end.status)};
}

Result<std::uint8_t> runQuiet(const std::vector<std::string>& argv, const RunOptions& opts) {
  auto run = runQuietExit(argv, opts);
  if (!run) return Unexpected(run.error());
  return run->exit_code;
}

Result<> spawnDetached(const std::vector<std::string>& argv, const RunOptions& opts) {
  auto pid = spawnWith(argv, SpawnIo{}, opts);
  if (!pid) return Unexpected(pid.error());
  pid_t p = *pid;
  // A small reaper thread keeps the finished child from lingering as a zombie.
  if (!startDetachedThread([p] { (void)waitPid(p); })) {
    // Without a reaper the child still runs; it is reaped when we exit.
  }
  return {};
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      in_(std::move(o.in_)),
      out_(std::move(o.out_)),
      buffered_(std::move(o.buffered_)),
      status_(o.status_) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    kill();
    pid_ = std::exchange(o.pid_, -1);
    in_ = std::move(o.in_);
    out_ = std::move(o.out_);
    buffered_ = std::move(o.buffered_);
    status_ = o.status_;
  }
  return *this;
}

// The pipes close after the child is gone.
Child::~Child() { kill(); }

Result<Child> Child::spawn(const std::vector<std::string>& argv, Pipes pipes,
                           const RunOptions& opts) {
  UniqueFd inR, inW, outR, outW;
  if (pipes.stdin_pipe) {
    auto p = makePipe();
    if (!p) return Unexpected(p.error());
    inR.reset(p->first);
    inW.reset(p->second);
  }
  if (pipes.stdout_pipe) {
    auto p = makePipe();
    if (!p) return Unexpected(p.error());
    outR.reset(p->first);
    outW.reset(p->second);
  }
  SpawnIo io{pipes.stdin_pipe ? inR.get() : (pipes.inherit_stdin ? -2 : -1),
             pipes.stdout_pipe ? outW.get() : (pipes.stdout_to_stderr ? 2 : -1),
             pipes.stderr_fd >= 0 ? pipes.stderr_fd : (pipes.stderr_null ? -1 : -2)};
  auto pid = spawnWith(argv, io, opts);
  if (!pid) return Unexpected(pid.error());
  Child c;
  c.pid_ = *pid;
  c.in_ = std::move(inW);
  c.out_ = std::move(outR);
  return c;
}

void Child::closeStdin() { in_.reset(); }

pid_t Child::release() { return std::exchange(pid_, -1); }

Result<> Child::writeStdin(std::string_view bytes) {
  if (!in_.valid()) return Unexpected(Error::BrokenPipe);
  return writeAllFd(in_.get(), bytes);
}

Result<std::string> Child::readLine(double timeout_seconds, std::size_t max_len) {
  double deadline = deadlineAfter(timeout_seconds);
  for (;;) {
    auto nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (buffered_.size() > max_len) return Unexpected(Error::StreamTooLong);
    if (!out_.valid()) return Unexpected(Error::BrokenPipe);
    int waitMs = -1;
    if (deadline > 0) {
      double left = deadline - monotonicSeconds();
      if (left <= 0) return Unexpected(Error::Timeout);
      waitMs = static_cast<int>(left * 1000) + 1;
    }
    pollfd p{out_.get(), POLLIN, 0};
    int pr = ::poll(&p, 1, waitMs);
    if (pr < 0 && errno != EINTR) return Unexpected(errorFromErrno(errno));
    if (pr <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(out_.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Unexpected(errorFromErrno(errno));
    }
    if (n == 0) {
      out_.reset();
      return Unexpected(Error::BrokenPipe);
    }
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
}

Result<std::string> Child::readAvailable(std::size_t max_len) {
  std::string got = std::move(buffered_);
  buffered_.clear();
  char buf[4096];
  while (out_.valid() && got.size() < max_len) {
    pollfd p{out_.get(), POLLIN, 0};
    int pr = ::poll(&p, 1, 0);
    if (pr < 0 && errno == EINTR) continue;
    if (pr < 0) return Unexpected(errorFromErrno(errno));
    if (pr == 0) break;
    ssize_t n = ::read(out_.get(), buf, std::min(sizeof buf, max_len - got.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      return Unexpected(errorFromErrno(errno));
    }
    if (n == 0) {
      out_.reset();
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  if (got.size() > max_len) {
    buffered_ = got.substr(max_len);
    got.resize(max_len);
  }
  if (got.empty() && !out_.valid()) return Unexpected(Error::BrokenPipe);
  return got;
}

Result<std::optional<std::uint8_t>> Child::pollExit() {
  if (pid_ <= 0) return status_;
  auto now = waitPidNow(pid_);
  if (!now) return Unexpected(now.error());
  if (!*now) return std::nullopt;
  status_ = exitStatusByte(**now);
  pid_ = -1;
  return status_;
}

bool Child::tryWait() {
  auto ended = pollExit();
  if (ended) return ended->has_value();
  // The child is not ours to wait for any more: treat it as ended.
  status_ = 0xff;
  pid_ = -1;
  return true;
}

Result<std::uint8_t> Child::wait(double timeout_seconds) {
  if (pid_ <= 0) return status_;
  auto end = reapBy(pid_, deadlineAfter(timeout_seconds)).status;
  pid_ = -1;
  if (!end) return Unexpected(end.error());
  status_ = exitStatusByte(*end);
  return status_;
}

void Child::kill() {
  if (pid_ <= 0) return;
  if (auto end = killAndReap(pid_)) status_ = exitStatusByte(*end);
  pid_ = -1;
}

}  // namespace orrindal
