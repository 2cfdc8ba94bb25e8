/*
 * Settles the configuration at start by trying the current file, then the legacy file, then the
 * defaults, and holds the error-report base address, which is set at most once per run.
 */
#include "app/startup_config.h"

#include <mutex>

#include "app/data_dir.h"
#include "platform/log.h"

namespace orrindal {

namespace {
void warnDefaults(Error e) { logWarn("config load failed: ", e, ", using defaults"); }

std::once_flag gPublishOnce;
std::string& baseUrlStorage() {
  static std::string s;
  return s;
}
}  // namespace

Config loadStartupConfig() {
  auto path = configPath();
  if (!path) {
    warnDefaults(path.error());
    return defaultConfig();
  }
  auto loaded = loadConfig(*path);
  if (loaded) return std::move(*loaded);
  // Any failure other than a missing file, such as a file that cannot be parsed, gives the
  // defaults without trying the legacy file.
  if (loaded.error() != Error::FileNotFound) {
    warnDefaults(loaded.error());
    return defaultConfig();
  }
  auto home = homeDir();
  if (!home) {
    warnDefaults(home.error());
    return defaultConfig();
  }
  auto legacy = loadConfig(*home + "/.sarnwick/config.json");
  if (legacy) return std::move(*legacy);
  if (legacy.error() != Error::FileNotFound) warnDefaults(legacy.error());
  return defaultConfig();
}

const std::string& errorReportBaseUrl() { return baseUrlStorage(); }

void publishErrorReportBaseUrl(const std::string& url) {
  // Only the first call stores its value; later calls change nothing, even with a different
  // address.
  std::call_once(gPublishOnce, [&] { baseUrlStorage() = url; });
}

}  // namespace orrindal
