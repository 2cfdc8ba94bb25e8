// Child programs, always started from argument lists (a shell runs only when the list names
// one). Every descriptor of ours is close-on-exec and none but the standard streams reaches a
// child; every child is reaped.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"

namespace orrindal {

// Output caps of collected runs.
inline constexpr std::size_t kOutputCap = 51'200;
inline constexpr std::size_t kRemoteOutputCap = 262'144;

struct RunOptions {
  // Bytes written to the child's standard input; without it standard input is the null device.
  std::optional<std::string> stdin_data;
  // Cap for each of stdout and stderr; more fails with StdoutStreamTooLong / StderrStreamTooLong.
  std::size_t max_output = kOutputCap;
  // Variables set (or replaced) in the inherited environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Working folder of the child; empty keeps ours.
  std::string cwd;
  // Seconds before the child is killed and the run fails with Timeout; 0 waits forever.
  double timeout_seconds = 0;
  // Killed when this program ends, however it ends (see child_watch.h): started in the watch
  // process's group, or in ours when the watch cannot run.
  bool ends_with_program = false;
};

struct RunOutput {
  std::uint8_t exit_code = 0;  // the exit code reduced to 8 bits (128 + signal when killed)
  bool terminated = false;     // ended by a signal, without an exit code of its own
  std::string out;
  std::string err;
};

// Runs the program and collects stdout and stderr separately. Errors: FileNotFound or
// AccessDenied when it cannot start, the stream caps, Timeout, ProcessFailed when the child
// could not be waited for (it was reaped elsewhere).
Result<RunOutput> runCollect(const std::vector<std::string>& argv, const RunOptions& opts = {});

// How long one wait of a run whose deadline is `deadline` (monotonic seconds; 0 or less: none)
// may block at `now`: -1 (no limit) without a deadline, nothing once it has passed, else the
// milliseconds left, rounded up so a wait never ends just before the deadline.
std::optional<int> pollWaitMs(double deadline, double now);

// Runs with standard input, output and error on the null device and waits; returns the exit code.
// With `stdin_data` standard input is a pipe holding those bytes, written before the wait: keep
// them small (a few header or config lines) or the child must read them as they come.
Result<std::uint8_t> runQuiet(const std::vector<std::string>& argv, const RunOptions& opts = {});
// The same, telling an exit code of the child's own from an end by a signal.
struct QuietExit {
  std::uint8_t exit_code = 0;  // 128 + signal when terminated
  bool terminated = false;
};
Result<QuietExit> runQuietExit(const std::vector<std::string>& argv, const RunOptions& opts = {});

// Kills child `pid` of ours with SIGKILL and reaps it, holding the caller a few milliseconds at
// most: a child that takes longer to end is reaped by a thread of its own as soon as it ends.
// Its status word (that of the SIGKILL when it was left to that thread); an error when it cannot
// be waited for (reaped elsewhere).
Result<int> killAndReap(pid_t pid);

// Starts the program with null standard streams and does not wait; it is reaped in the
// background when it ends.
Result<> spawnDetached(const std::vector<std::string>& argv, const RunOptions& opts = {});

// A running child with pipes to its standard input and/or output, for line protocols.
class Child {
 public:
  struct Pipes {
    bool stdin_pipe = true;
    bool stdout_pipe = true;
    bool stderr_null = true;  // else inherited
    // Without a stdin pipe: inherit our standard input instead of the null device.
    bool inherit_stdin = false;
    // Without a stdout pipe: our standard error instead of the null device (a child whose
    // messages belong in our console while our standard output stays clean).
    bool stdout_to_stderr = false;
    // When 0 or more: the child's standard error goes to this descriptor (stderr_null is then
    // not looked at). The caller keeps and closes it.
    int stderr_fd = -1;
  };
  Child() = default;
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills (SIGKILL) and reaps a child that is still running, as kill() does.
  ~Child();

  static Result<Child> spawn(const std::vector<std::string>& argv, Pipes pipes,
                             const RunOptions& opts = {});

  pid_t pid() const { return pid_; }
  int stdinFd() const { return in_.get(); }
  int stdoutFd() const { return out_.get(); }
  bool running() const { return pid_ > 0; }
  void closeStdin();
  // Forgets the child without stopping it (it is no longer killed on destruction); its pid.
  pid_t release();
  // Writes all bytes to the child's standard input.
  Result<> writeStdin(std::string_view bytes);
  // Reads one line (without the line feed) from stdout, waiting at most `timeout_seconds`
  // (0: forever). Errors: Timeout, BrokenPipe at end of stream, StreamTooLong past max_len.
  Result<std::string> readLine(double timeout_seconds, std::size_t max_len = 1 << 20);
  // What the child's stdout holds right now (with anything readLine had buffered), at most
  // `max_len` bytes; never waits. "" when nothing has come; BrokenPipe once the stream has ended
  // and nothing is left. For callers that poll once a frame.
  Result<std::string> readAvailable(std::size_t max_len = 1 << 16);
  // Whether the child has ended, without waiting: its 8-bit exit status once it has (the child
  // is then reaped and running() is false), nothing while it runs. Errors: the wait's own.
  Result<std::optional<std::uint8_t>> pollExit();
  // Waits for the exit; after `timeout_seconds` (0: forever) the child is killed. Returns the
  // 8-bit exit status; a wait that fails (the child reaped elsewhere) is an error.
  Result<std::uint8_t> wait(double timeout_seconds = 0);
  // pollExit for callers that only ask "has it ended?": true once it has (a failed wait counts
  // as ended), false while it runs. The pipes stay open.
  bool tryWait();
  // Kills (SIGKILL) and reaps the child without waiting for it past a few milliseconds (see
  // killAndReap); a replacing assignment and the destructor do the same. The exit status
  // pollExit gives afterwards is the child's own when it ended within that time, else that of
  // the SIGKILL. A caller that needs the real status asks wait().
  void kill();

 private:
  pid_t pid_ = -1;
  UniqueFd in_;
  UniqueFd out_;
  std::string buffered_;
  std::uint8_t status_ = 0;
};

// The 8-bit exit status of a waitpid status word.
std::uint8_t exitStatusByte(int status);

}  // namespace orrindal
