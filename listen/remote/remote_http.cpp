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

bool isLoopbackHost(std::string_view host) {
  host = trim(host, ".");
  if (equalsIgnoreCaseAscii(host, "localhost") || host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal parts.
  if (!startsWith(host, "127.")) return false;
  int parts = 2;  // "127" and the part being read
  bool digit = false;
  for (char c : host.substr(4)) {
    if (c == '.') {
      if (!digit) return false;
      ++parts;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return digit && parts == 4;
}

// The host of "scheme://[user@]host[:port]/...", "" without "://".
std::string_view urlHost(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Userinfo ("user@") is not the host.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (startsWith(authority, "[")) {
    auto close = authority.find(']');
    return authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

// Runs one request; any failure to run, any exit code but 0 and the output caps are HttpError.
Result<RunOutput> runCurl(CurlRequest request, std::optional<std::string_view> token) {
  if (token) {
    std::string header = bearerHeader(*token);
    // A control byte would break the header line it travels in.
    if (!curlSecretUsable(header)) return Unexpected(Error::HttpError);
    request.secret_headers.push_back(std::move(header));
  }
  // A proxy from the environment cannot reach a service on this machine.
  request.no_proxy = isLoopbackHost(urlHost(request.url));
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
  return hasScheme("http://") && isLoopbackHost(urlHost(url));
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
