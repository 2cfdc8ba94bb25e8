#include "modes/killed_runs.h"

#include <set>
#include <string>

#include "app/data_dir.h"
#include "platform/env.h"
#include "platform/leftovers.h"
#include "platform/temp.h"
#include "speech/audio_history.h"

namespace orrindal {

void removeLeftoversOfKilledRuns(const Config& config) {
  if (auto data = dataDir()) removeDeadAtomicTemps(*data);
  if (auto history = historyDirPath(config)) removeDeadAtomicTemps(*history);
  // Every folder a private temporary folder can be made in: TMPDIR (or /tmp) and the TEMP / TMP
  // folders that the speech fallbacks prefer.
  std::set<std::string> bases{tempBaseDir()};
  for (const char* name : {"TEMP", "TMP"})
    if (auto v = getEnvNonEmpty(name)) bases.insert(*v);
  for (const std::string& base : bases) removeDeadPrivateTempDirs(base);
}

}  // namespace orrindal
