// The --say mode: speaks its operands aloud.
#pragma once
#include <string>
#include <vector>

#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

// "error: usage: orrindal --say "text to speak"".
void printSayUsage();

// The operands joined by single blanks (each read literally, so "--help" is spoken), spoken with
// the configuration's `language` as the hint. No text: the usage line and MissingArg. Otherwise
// speakText's error, if any.
Result<> runSay(const Config& config, const std::vector<std::string>& operands);

}  // namespace orrindal
