// Error reports to the service through curl. The report secret and the body reach curl as a
// config file on its standard input, never on its command line, where any local user could
// read the secret.
#include "app/error_report.h"

#include <mutex>
#include <set>

#include "app/startup_config.h"
#include "platform/curl.h"
#include "platform/env.h"
#include "platform/json_writer.h"
#include "platform/log.h"
#include "platform/text.h"

namespace orrindal {

namespace {

constexpr std::string_view kContext = "player_tab.launchCurrent";

std::mutex gReportedMutex;
// Every message whose report was begun in this run; it only grows.
std::set<std::string, std::less<>>& reportedErrorMessages() {
  static std::set<std::string, std::less<>> s;
  return s;
}

}  // namespace

std::string buildErrorReportJson(std::string_view message, std::string_view context) {
  JsonWriter w(kJsonSettingsForm);
  w.beginObject()
      .key("error")
      .string(message)
      .key("context")
      .string(context)
      .key("version")
      .string("dev")
      .key("os")
      .string("linux")
      .endObject();
  return w.take();
}

std::string buildErrorReportUrl(std::string_view baseUrl) {
  return strCat(baseUrl, "/internal/vek-errors");
}

void reportPlayerError(std::string_view message) {
  const std::string& base = errorReportBaseUrl();
  if (base.empty()) return;
  auto secret = getEnvNonEmpty("ORRINDAL_REPORT_SECRET");
  if (!secret || !curlSecretUsable(*secret)) return;
  {
    std::lock_guard lock(gReportedMutex);
    // From here on the message counts as reported, whatever happens to the request.
    if (!reportedErrorMessages().emplace(message).second) return;
  }
  // Secret and body reach curl as a config on its standard input ("-K -"); a start failure is
  // silent, and curl ends by itself within its 5 second limit.
  (void)curlStartDetached(CurlRequest{.url = buildErrorReportUrl(base),
                                      .options = {"-s", "-S"},
                                      .max_time_seconds = 5,
                                      .method = "POST",
                                      .headers = {"Content-Type: application/json"},
                                      .secret_headers = {strCat("X-Report-Secret: ", *secret)},
                                      .secret_route = CurlSecretRoute::config,
                                      .body = buildErrorReportJson(message, kContext)});
}

}  // namespace orrindal
