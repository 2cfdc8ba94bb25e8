/*
 * Finds the home folder from the environment and builds the data-folder path by plain string
 * joining, without normalising anything or touching the file system.
 */
#include "app/data_dir.h"

#include "platform/env.h"

namespace orrindal {

Result<std::string> homeDir() {
  if (auto v = getEnv("USERPROFILE")) return *v;
  if (auto v = getEnv("HOME")) return *v;
  return Unexpected(Error::NoHomeDir);
}

Result<std::string> dataDir() {
  auto home = homeDir();
  if (!home) return Unexpected(home.error());
  return formatDataDir(*home);
}

std::string formatDataDir(std::string_view home) { return joinDirAndName(home, ".orrindal"); }

std::string joinDirAndName(std::string_view dir, std::string_view name) {
  std::string s;
  // Reserves the exact length first, so "/home/u" and ".orrindal" give "/home/u/.orrindal" (17
  // characters).
  s.reserve(dir.size() + 1 + name.size());
  s.append(dir);
  s.push_back('/');
  s.append(name);
  return s;
}

}  // namespace orrindal
