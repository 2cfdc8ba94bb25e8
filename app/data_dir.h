// The per-user data folder ".orrindal" in the home folder, and forward-slash path joining.
#pragma once
#include <string>
#include <string_view>

#include "platform/error.h"

namespace orrindal {

// USERPROFILE, else HOME (a set but empty variable counts), else NoHomeDir.
Result<std::string> homeDir();
// homeDir() + "/.orrindal".
Result<std::string> dataDir();
// home + "/.orrindal"; the home text is used as it is, whatever separators it holds.
std::string formatDataDir(std::string_view home);
// dir + "/" + name, nothing inserted or removed (also when dir ends with a slash).
std::string joinDirAndName(std::string_view dir, std::string_view name);

}  // namespace orrindal
