// Settings record defaults. Loading and saving arrive with the configuration file work.
#include "app/config.h"

#include "app/data_dir.h"
#include "platform/fs.h"

namespace orrindal {

const Config& defaultConfig() {
  static const Config c{};
  return c;
}

Result<std::string> configPath() {
  auto home = homeDir();
  if (!home) return Unexpected(home.error());
  return *home + "/.orrindal/config.json";
}

Result<Config> loadConfig(const std::string& path) {
  if (!pathExists(path)) return Unexpected(Error::FileNotFound);
  return Unexpected(Error::NotAvailable);
}

Result<> saveConfig(const Config&) { return Unexpected(Error::NotAvailable); }

void deinitConfig(Config& config) { config = Config{}; }

}  // namespace orrindal
