// Runs one mode of the command line and turns its outcome into the exit code.
#pragma once
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

// The whole program: mode choice, help/version, configuration, the mode, the closing line.
int runProgram(int argc, const char* const* argv);

// Runs the procedure of `mode` (not help or version). A returned error becomes exit code 1.
Result<> runMode(CliMode mode, Config& config, const std::vector<std::string>& operands);

}  // namespace orrindal
