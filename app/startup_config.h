// The configuration as the program settles it at start: current file, legacy file, defaults.
#pragma once
#include <string>

#include "app/config.h"

namespace orrindal {

// Loads "config.json" from the data folder; on FileNotFound tries the legacy
// "<home>/.sarnwick/config.json" (read only, never written); any other failure prints
// "warning: config load failed: error.<Name>, using defaults" and gives the defaults.
Config loadStartupConfig();

// A copy of api_url made once at start; empty means error reports are not sent.
const std::string& errorReportBaseUrl();
void publishErrorReportBaseUrl(const std::string& url);

}  // namespace orrindal
