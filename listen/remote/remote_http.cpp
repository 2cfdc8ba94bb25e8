// curl runs for remote control: header on standard input, body in a private file, output capped.
#include "listen/remote/remote_http.h"

#include <vector>

#include "app/http_client.h"
#include "platform/curl.h"
#include "platform/log.h"
#include "platform/text.h"

namespace orrindal {

namespace {

// Marks the end of the reply body in curl's output, followed by the HTTP status.
constexpr std::string_view kStatusMark = "\n%{http_code}";
// What the status suffix can add to the body's cap ("\n" and three digits).
constexpr std::size_t kStatusSuffixBytes = 4;

// Runs one request; any failure to run, any exit code but 0 and the output caps are HttpError.
Result<RunOutput> runCurl(CurlRequest request, std::optional<std::string_view> token) {
  if (token) {
    std::string header = bearerHeader(*token);
    // A control byte would break the header line it travels in.
    if (!curlSecretUsable(header)) return Unexpected(Error::HttpError);
    request.secret_headers.push_back(std::move(header));
  }
  // A service on this machine is reached past any proxy, and the name localhost only ever on
  // the loopback addresses.
  request.loopback = isLoopbackUrl(request.url);
  // Whatever the address check let through, curl itself speaks nothing but https and http.
  request.options.insert(request.options.end(), {"--proto", "=https,http"});
  auto run = curlCollect(request);
  if (!run || run->exit_code != 0 || run->terminated) return Unexpected(Error::HttpError);
  return std::move(*run);
}

}  // namespace

bool remoteServiceUrlAllowed(std::string_view url) {
  auto hasScheme = [&](std::string_view scheme) {
    return url.size() >= scheme.size() &&
           equalsIgnoreCaseAscii(url.substr(0, scheme.size()), scheme);
  };
  if (hasScheme("https://")) return true;
  return hasScheme("http://") && isLoopbackUrl(url);
}

Result<std::string> curlPostJson(std::string_view url, std::optional<std::string_view> token,
                                 std::string_view body) {
  CurlRequest request{.url = std::string(url),
                      .options = {"-sS"},
                      .max_time_seconds = kRemotePostSeconds,
                      .method = "POST",
                      .headers = {"Content-Type: application/json"},
                      .body = std::string(body),
                      .output_cap = kRemoteOutputCap};
  auto run = runCurl(std::move(request), token);
  if (!run) return Unexpected(run.error());
  return std::move(run->out);
}

Result<RemotePollReply> curlPollCommand(std::string_view url, std::string_view token) {
  CurlRequest request{.url = std::string(url),
                      .options = {"-sS", "-w", std::string(kStatusMark)},
                      .max_time_seconds = kRemotePollSeconds,
                      .output_cap = kRemoteOutputCap + kStatusSuffixBytes};
  auto run = runCurl(std::move(request), token);
  if (!run) return Unexpected(run.error());
  RemotePollReply reply;
  std::string& out = run->out;
  auto mark = out.rfind('\n');
  if (mark == std::string::npos) return Unexpected(Error::HttpError);
  for (char c : std::string_view(out).substr(mark + 1)) {
    if (c < '0' || c > '9') return Unexpected(Error::HttpError);
    reply.status = reply.status * 10 + (c - '0');
  }
  out.resize(mark);
  if (out.size() > kRemoteOutputCap) return Unexpected(Error::HttpError);
  reply.body = std::move(out);
  return reply;
}

}  // namespace orrindal
