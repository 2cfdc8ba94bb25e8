// Error reports to the service through curl. The report secret and the body reach curl as a
// config file on its standard input, never on its command line, where any local user could
// read the secret.
#include "app/error_report.h"

#include <memory>
#include <mutex>
#include <set>

#include "app/startup_config.h"
#include "platform/env.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace orrindal {

namespace {

constexpr std::string_view kContext = "player_tab.launchCurrent";

std::mutex gReportedMutex;
// Every message whose report was begun in this run; it only grows.
std::set<std::string, std::less<>>& reportedErrorMessages() {
  static std::set<std::string, std::less<>> s;
  return s;
}

// A text inside double quotes in a curl config file: backslash and quotation mark escaped.
void appendConfigQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// A control byte in the secret would break the config line it travels in (and is no valid
// header value anyway).
bool usableSecret(std::string_view secret) {
  for (unsigned char c : secret) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string buildErrorReportJson(std::string_view escapedMessage, std::string_view escapedContext) {
  return strCat("{\"error\":\"", escapedMessage, "\",\"context\":\"", escapedContext,
                "\",\"version\":\"dev\",\"os\":\"linux\"}");
}

std::string buildErrorReportUrl(std::string_view baseUrl) {
  return strCat(baseUrl, "/internal/vek-errors");
}

void reportPlayerError(std::string_view message) {
  const std::string& base = errorReportBaseUrl();
  if (base.empty()) return;
  auto secret = getEnvNonEmpty("ORRINDAL_REPORT_SECRET");
  if (!secret || !usableSecret(*secret)) return;
  {
    std::lock_guard lock(gReportedMutex);
    // From here on the message counts as reported, whatever happens to the request.
    if (!reportedErrorMessages().emplace(message).second) return;
  }
  std::string body = buildErrorReportJson(jsonEscape(message), jsonEscape(kContext));
  std::string config = "header = ";
  appendConfigQuoted(config, strCat("X-Report-Secret: ", *secret));
  config += "\ndata = ";
  appendConfigQuoted(config, body);
  config += "\n";

  auto child = Child::spawn({"curl", "-s", "-S", "--max-time", "5", "-X", "POST", "-H",
                             "Content-Type: application/json", "-K", "-",
                             buildErrorReportUrl(base)},
                            Child::Pipes{.stdin_pipe = true, .stdout_pipe = false,
                                         .stderr_null = true});
  if (!child) return;
  // The config is written and curl reaped on a thread of their own, so the caller never waits;
  // curl ends by itself within its 5 second limit.
  auto shared = std::make_shared<Child>(std::move(*child));
  (void)startDetachedThread([shared, config = std::move(config)] {
    (void)shared->writeStdin(config);
    shared->closeStdin();
    shared->wait();
  });
}

}  // namespace orrindal
