// Files and folders that a killed run leaves behind: the temporary file of an atomic write
// ("." + name + ".tmp-<pid>-<ns>", see writeFileAtomic) and the private temporary folder
// ("orrindal-<pid>-XXXXXX", see privateTempDirIn). Both carry the pid of the run that made them,
// so a later run can tell a dead owner's leftovers from a live one's work in progress.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace orrindal {

// The owner pid written into a leftover's name, or nothing when the name is not one of ours.
std::optional<pid_t> atomicTempOwner(std::string_view name);
std::optional<pid_t> privateTempDirOwner(std::string_view name);

// True while a process with this pid exists (ours or another user's).
bool processAlive(pid_t pid);

// Removes, directly inside `dir`, the atomic-write temporaries whose owner is gone: regular
// files of this user only, links never followed. Returns how many were removed; a missing or
// unreadable folder removes nothing.
int removeDeadAtomicTemps(const std::string& dir);
// Removes, directly inside `base`, the private temporary folders whose owner is gone, with
// everything in them: folders of this user only, links never followed.
int removeDeadPrivateTempDirs(const std::string& base);

}  // namespace orrindal
