// The one line command mode and the listen daemon print when the command request fails.
#pragma once
#include "platform/error.h"

namespace orrindal {

// "error: command failed: error.<Name>".
void printCommandFailed(Error e);

}  // namespace orrindal
