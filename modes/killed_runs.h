// Start-up clean-up of what runs that were killed left behind: the temporary files of atomic
// writes in the data and history folders (full copies of the settings, the key included, or of
// a transcript) and private temporary folders (request bodies, decoded recordings).
#pragma once
#include "app/config.h"

namespace orrindal {

// Removes the leftovers whose owning process is gone; those of live runs stay. Never fails
// and never prints: a folder that cannot be read is simply left as it is.
void removeLeftoversOfKilledRuns(const Config& config);

}  // namespace orrindal
