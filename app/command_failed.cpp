/*
 * Prints the single line reported when a command request fails.
 */
#include "app/command_failed.h"

#include "platform/log.h"

namespace orrindal {

void printCommandFailed(Error e) { logError("command failed: ", e); }

}  // namespace orrindal
