// The one posix_spawn call behind every child of the program (platform/process) and the watch
// process (platform/child_watch): the standard streams routed, the child's signals back at their
// defaults, and its process group chosen.
#pragma once
#include <signal.h>
#include <sys/types.h>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace orrindal {

// The child's standard streams: a descriptor of ours to give it, -1 for the null device, -2 (not
// for standard input) to share ours.
struct SpawnIo {
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Starts `argv` (looked up on PATH when its first word has no "/") with `io` (no other descriptor
// of ours reaches it), in `opts`' folder and environment. `group`: nothing keeps the child in our
// process group, 0 makes it the leader of a new one, a number puts it into that group. SIGPIPE,
// which we ignore, is back at its default in the child. The child starts with the signals of
// `blocked` blocked (none when it is null): a program that sets its own handlers unblocks them
// then, and one sent meanwhile is not lost to the default action. Errors: posix_spawn's error
// number (EPERM when `group` no longer exists).
std::expected<pid_t, int> spawnProcess(const std::vector<std::string>& argv, const SpawnIo& io,
                                       const RunOptions& opts, std::optional<pid_t> group,
                                       const sigset_t* blocked = nullptr);

}  // namespace orrindal
