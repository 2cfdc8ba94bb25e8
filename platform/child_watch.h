// Children that end with the program, and the steady-clock moment each track's player ends.
//
// The player's children (ffplay, its duration probe and waveform job) must not outlive the
// program, however it ends: a SIGKILL runs none of our code. They are started in the process
// group of one small watch process of ours (the program "orrindal-watch", started with the first
// of them and kept for the program's life). The watch holds one end of a socket whose other end
// only this program holds; when the program ends the socket reports it and the watch kills its
// whole group, itself included.
//
// A watch is trusted only while it runs. It says on the socket when it is ready (its handlers
// set); one that ends first, or says nothing within kChildWatchReadySeconds, is reaped and not
// started again, and the program says why. One found ended later (killed from outside) is
// replaced. A child is never left in the group of a watch that has gone: the group outlives its
// leader while any member remains, so a child can join it as the watch dies; the program looks
// again once the child has joined and, if the watch has gone, kills the child and starts it anew.
//
// The watch also notes when a child it is given ends, on the steady clock, as it happens: it is
// a process of its own that shares none of the program's memory, so it goes on noting while the
// program is stopped or starved.
//
// The watch runs only from where the program was installed, beside the executable or in its
// private library folder, and only when nobody but root and the user running the program can
// have put it there (see childWatchChoice). Where it cannot run (its program missing or refused,
// no process descriptors) children start in the program's own group as any other child, and no
// end is noted: callers then note the end when they see it. The program then says once, as a
// warning, that its players will not end with it if it is killed.
#pragma once
#include <sys/types.h>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/fs.h"

namespace orrindal {

// How long the program waits for a new watch to say it is ready. The watch starts with the first
// player, in the frame that starts it; it answers within a millisecond or two (a small program
// that sets three handlers and sends one byte), so that frame is held no longer than that. The
// bound only runs out for a watch that hangs or is no watch at all, and then holds one frame once
// in the program's run (such a watch is not started again): five seconds are thousands of times
// the usual start, room for a heavily loaded machine where a new process waits its turn for the
// core, and still short of what a user takes for a hung window.
inline constexpr double kChildWatchReadySeconds = 5;

// Starts a child that is to end with the program. `start` starts it in the process group it is
// given (nothing: the program's own, as any other child) and returns its pid or posix_spawn's
// error number. The child goes into the group of the running watch, started when none runs;
// found in the group of a watch that has gone meanwhile, it is killed and started again, under a
// new watch or, failing that, in the program's own group. Without a watch it starts in the
// program's own group, and the program says once why (a warning).
std::expected<pid_t, int> spawnEndingWithProgram(
    const std::function<std::expected<pid_t, int>(std::optional<pid_t> group)>& start);

// Asks the watch to note when the process behind `pidfd` ends. The returned pipe end, never
// blocking, then holds that moment as the steady clock's nanoseconds (8 bytes, see
// steadyNanos); it reaches its end without them if the watch ends first. Nothing when the watch
// does not run.
std::optional<UniqueFd> noteChildEnd(int pidfd);

// The watch program the program may run, or why there is none.
struct ChildWatchChoice {
  std::string path;     // the program to run; empty when none may run
  std::string problem;  // when none may: each place looked at and what was found there
};

// Chooses the watch program. `named`, when given, is the only candidate (the variable
// ORRINDAL_WATCH_BIN, with which test and benchmark programs name their build's watch); else
// "orrindal-watch" beside the executable in `programDir`, then in the private library folder
// `programDir`/../ORRINDAL_PRIVATE_LIBDIR. A candidate runs only when it is a regular file (not a
// symbolic link) owned by root or by the effective user, neither it nor its folder writable by
// group or others, and its folder owned by root or that user too: anyone else who could write
// either could put their own program there, to be run as the user. A path that is not absolute
// is refused.
ChildWatchChoice childWatchChoice(const std::optional<std::string>& named,
                                  const std::string& programDir);

}  // namespace orrindal
