// Error reports: a small JSON message to the service when the media player cannot start its
// playback tool. Sent once per distinct message and run, without waiting and without a word to
// the user.
#pragma once
#include <string>
#include <string_view>

namespace orrindal {

// Sends `message` to errorReportBaseUrl() + "/internal/vek-errors" through a curl child that is
// not waited for. Nothing is sent when the base address is empty or the installation has no
// report secret (environment variable ORRINDAL_REPORT_SECRET); a message is sent at most once
// per run, also when its request fails. Every failure is swallowed; nothing is printed.
void reportPlayerError(std::string_view message);

// {"error":<message>,"context":<context>,"version":"dev","os":"linux"} on one line without
// blanks; both texts are escaped here (control bytes other than tab, line feed and carriage
// return as \u00xx).
std::string buildErrorReportJson(std::string_view message, std::string_view context);

// `baseUrl` followed directly by "/internal/vek-errors".
std::string buildErrorReportUrl(std::string_view baseUrl);

}  // namespace orrindal
