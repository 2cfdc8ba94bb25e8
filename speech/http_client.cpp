// The curl-based HTTP client: timeouts, the two-run retry, the private body file, and the reply
// field reader.
#include "speech/http_client.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/temp.h"

namespace orrindal {

namespace {

// responseSnippet cuts replies quoted in the log to this many bytes.
constexpr std::size_t kSnippetBytes = 200;

// One curl run; every failure is logged here and reported as HttpError.
Result<std::string> postOnce(std::string_view url, std::string_view bearer_token,
                             std::string_view content_type, std::string_view body, int timeout) {
  logInfo("POST ", url, " (", body.size(), " bytes via curl, timeout=", timeout, "s)");
  // Each run writes the body to a new private file, and curl reads it through --data-binary @path,
  // so the binary samples never pass through the argument list. A retry makes a new file.
  auto path = makeTempPath("orrindal-payload", "bin");
  if (!path) {
    // The private folder could not be made: the body has nowhere to go.
    logError("tmp file create failed: ", path.error());
    return Unexpected(Error::HttpError);
  }
  auto file = openForWriting(*path, 0600);
  if (!file) {
    logError("tmp file create failed: ", file.error());
    return Unexpected(Error::HttpError);
  }
  // From here on, the guard removes the file on every early return.
  RemoveFileOnExit guard{*path};
  auto written = writeAllFd(file->get(), body);
  // A close failure replaces the result only when the write itself succeeded, so a write error is
  // the one reported.
  if (auto closed = file->close(); written && !closed) written = closed;
  if (!written) {
    logError("tmp file write failed: ", written.error());
    return Unexpected(Error::HttpError);
  }

  // The Authorization header reaches curl through its standard input ("-H @-"), never through
  // the argument list, which every local user can read.
  std::vector<std::string> argv{"curl",
                                "-s",
                                "-S",
                                "--max-time",
                                std::to_string(timeout),
                                "-X",
                                "POST",
                                "-H",
                                "@-",
                                "-H",
                                strCat("Content-Type: ", content_type),
                                "--data-binary",
                                curlDataArg(*path),
                                std::string(url)};
  RunOptions opts;
  // curl's "-H @-" reads headers from standard input, one per line, which is why the header ends
  // with a newline.
  opts.stdin_data = strCat(bearerHeader(bearer_token), "\n");
  opts.max_output = kOutputCap;
  auto run = runCollect(argv, opts);
  ::unlink(path->c_str());
  guard.path.clear();
  if (!run) {
    printCurlExecFailed(run.error());
    return Unexpected(Error::HttpError);
  }
  // Without --fail, curl exits 0 on an HTTP error status, so an error reply with a body still
  // comes back and is judged by extractJsonStringField.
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

// Example: 100000 bytes of audio/pcm give 4 started blocks + 30 = 34 seconds, raised to the 45
// minimum. 3,200,000 bytes give 100 + 30 = 130, then capped. Testing bySize first keeps the int
// cast from overflowing on huge bodies.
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
  // Each run repeats the whole request with the same timeout. postOnce only ever reports
  // HttpError, so returning that error after the last run loses nothing.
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

std::string curlDataArg(std::string_view path) { return strCat("@", path); }

// Example: "a\tb\x01\xC3\xA9" becomes "a b...". Tab and line breaks turn into a space, and every
// other byte outside 32..126 turns into '.', so a two-byte UTF-8 letter shows as "..".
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
    // A string field is returned as it is, even when empty, and the caller judges its content. A
    // field of any other type gives MissingField.
    if (auto text = value->getString()) return std::string(*text);
    return Unexpected(Error::MissingField);
  }
  // With no such field, a string "error" member of the reply is logged on one line as the
  // service's message. The result is MissingField either way.
  if (auto message = doc->stringMember("error")) logError("API error: ", singleLine(*message));
  return Unexpected(Error::MissingField);
}

void printCurlExecFailed(Error e) { logError("curl exec failed: ", e); }

}  // namespace orrindal
