// Children that end with the program, and the steady-clock moment each track's player ends.
//
// The player's children (ffplay, its duration probe and waveform job) must not outlive the
// program, however it ends: a SIGKILL runs none of our code. They are started in the process
// group of one small watch process of ours (the program "orrindal-watch", started with the first
// of them and kept for the program's life). The watch holds one end of a socket whose other end
// only this program holds; when the program ends the socket reports it and the watch kills its
// whole group, itself included.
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
#include <optional>
#include <string>

#include "platform/fs.h"

namespace orrindal {

// The process group a child that ends with the program is started in, starting the watch when
// none runs (or the last one has ended); nothing when the watch cannot run.
std::optional<pid_t> childWatchGroup();

// Tells the watch that a start into `group` was refused (EPERM: the group may no longer exist, its
// watch killed from outside): a watch that has ended is forgotten, and the next childWatchGroup
// starts a new one.
void childWatchLost(pid_t group);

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
