// curl runs for remote control: header on standard input, body in a private file, output capped.
#include "listen/remote/remote_http.h"

#include <vector>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "platform/text.h"
#include "speech/http_client.h"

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

// Runs curl with the header (when any) on its standard input and the body (when any) in a
// private file; the file is removed when the run ends.
Result<RunOutput> runCurl(std::vector<std::string> args, std::string_view url,
                          std::optional<std::string_view> token,
                          std::optional<std::string_view> body, std::size_t cap) {
  RunOptions opts;
  opts.max_output = cap;
  if (token) {
    args.insert(args.end(), {"-H", "@-"});
    opts.stdin_data = strCat(bearerHeader(*token), "\n");
  }
  RemoveFileOnExit guard;
  if (body) {
    auto path = makeTempPath("orrindal-remote-body", "json");
    if (!path) return Unexpected(Error::HttpError);
    guard.path = *path;
    if (!writeFile(*path, *body, 0600)) return Unexpected(Error::HttpError);
    args.insert(args.end(), {"--data-binary", curlDataArg(*path)});
  }
  args.emplace_back(url);
  auto run = runCollect(args, opts);
  if (!run || run->exit_code != 0 || run->terminated) return Unexpected(Error::HttpError);
  return std::move(*run);
}

}  // namespace

bool remoteServiceUrlAllowed(std::string_view url) {
  if (url.size() < 7 || !equalsIgnoreCaseAscii(url.substr(0, 7), "http://")) return true;
  std::string_view authority = url.substr(7);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Userinfo ("user@") is not the host.
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (startsWith(host, "[")) {
    host = host.substr(0, host.find(']') == std::string_view::npos ? host.size()
                                                                   : host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return isLoopbackHost(host);
}

Result<std::string> curlPostJson(std::string_view url, std::optional<std::string_view> token,
                                 std::string_view body) {
  auto run = runCurl({"curl", "-sS", "--max-time", std::to_string(kRemotePostSeconds), "-X",
                      "POST", "-H", "Content-Type: application/json"},
                     url, token, body, kRemoteOutputCap);
  if (!run) return Unexpected(run.error());
  return std::move(run->out);
}

Result<RemotePollReply> curlPollCommand(std::string_view url, std::string_view token) {
  auto run = runCurl({"curl", "-sS", "--max-time", std::to_string(kRemotePollSeconds), "-w",
                      std::string(kStatusMark)},
                     url, token, std::nullopt, kRemoteOutputCap + kStatusSuffixBytes);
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
