// The curl-based HTTP client: timeouts, the two-run retry, the private body file, and the reply
// field reader.
#include "app/http_client.h"

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/curl.h"
#include "platform/json.h"
#include "platform/log.h"

namespace orrindal {

namespace {

constexpr std::size_t kSnippetBytes = 200;

// One curl run; every failure is logged here and reported as HttpError.
Result<std::string> postOnce(std::string_view url, std::string_view bearer_token,
                             std::string_view content_type, std::string_view body, int timeout) {
  logInfo("POST ", url, " (", body.size(), " bytes via curl, timeout=", timeout, "s)");
  // The Authorization header reaches curl through its standard input and the body through a
  // private file, never through the argument list, which every local user can read.
  CurlRequest request{.url = std::string(url),
                      .options = {"-s", "-S"},
                      .max_time_seconds = timeout,
                      .method = "POST",
                      .headers = {strCat("Content-Type: ", content_type)},
                      .secret_headers = {bearerHeader(bearer_token)},
                      .body = std::string(body)};
  auto run = curlCollect(request);
  if (!run) {
    // A body file that could not be made was logged by the runner.
    if (run.error().stage == CurlStage::run) printCurlExecFailed(run.error().error);
    return Unexpected(Error::HttpError);
  }
  if (run->exit_code != 0) {
    logError("curl exit ", static_cast<int>(run->exit_code));
    return Unexpected(Error::HttpError);
  }
  if (run->out.empty()) {
    logError("curl empty response");
    return Unexpected(Error::HttpError);
  }
  return std::move(run->out);
}

}  // namespace

int curlTimeoutSeconds(std::string_view content_type, std::size_t body_bytes) {
  const int minimum = content_type == "audio/pcm" ? 45 : 30;
  // ceil(bytes / 64000 * 2 + 30) in whole numbers, saturating before the cap.
  std::size_t bySize = body_bytes / 32000 + (body_bytes % 32000 != 0 ? 1 : 0);
  int seconds = bySize >= static_cast<std::size_t>(kCurlMaxTimeoutSeconds)
                    ? kCurlMaxTimeoutSeconds
                    : static_cast<int>(bySize) + 30;
  return std::min(std::max(minimum, seconds), kCurlMaxTimeoutSeconds);
}

Result<std::string> postViaCurl(std::string_view url, std::string_view bearer_token,
                                std::string_view content_type, std::string_view body) {
  const int timeout = curlTimeoutSeconds(content_type, body.size());
  for (int attempt = 1; attempt <= kCurlAttempts; ++attempt) {
    if (attempt > 1) {
      logInfo("retry ", attempt, "/", kCurlAttempts, " in ", kCurlRetryPauseMs, "ms");
      sleepMillis(kCurlRetryPauseMs);
    }
    auto reply = postOnce(url, bearer_token, content_type, body, timeout);
    if (reply) return reply;
    logWarn("attempt ", attempt, "/", kCurlAttempts, " failed: ", reply.error());
  }
  logError("all ", kCurlAttempts, " attempts failed for ", url);
  return Unexpected(Error::HttpError);
}

std::string bearerHeader(std::string_view token) { return strCat("Authorization: Bearer ", token); }

std::string responseSnippet(std::string_view body) {
  std::string out(body.substr(0, kSnippetBytes));
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    if (c == '\t' || c == '\n' || c == '\r')
      c = ' ';
    else if (b < 32 || b > 126)
      c = '.';
  }
  return out;
}

Result<std::string> extractJsonStringField(std::string_view body, std::string_view field) {
  auto doc = parseJson(body);
  if (!doc) {
    logError("invalid json response");
    logError("response snippet: ", responseSnippet(body));
    return Unexpected(Error::InvalidJson);
  }
  // A reply that is not an object has no fields at all (find gives nullptr).
  if (const JsonValue* value = doc->find(field)) {
    if (auto text = value->getString()) return std::string(*text);
    return Unexpected(Error::MissingField);
  }
  if (auto message = doc->stringMember("error")) logError("API error: ", singleLine(*message));
  return Unexpected(Error::MissingField);
}

void printCurlExecFailed(Error e) { logError("curl exec failed: ", e); }

}  // namespace orrindal
