// The remote-control requests to the service: the JSON POST shared by pairing and the result
// reports, the agent's long poll, and the rule for which service addresses may be used.
//
// The device token and request bodies never reach curl's argument list (any local user can read
// it): the Authorization header travels on curl's standard input, the body in a private file.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace orrindal {

// Seconds for one JSON POST and for one long poll (the service holds a poll up to 25 s).
inline constexpr int kRemotePostSeconds = 20;
inline constexpr int kRemotePollSeconds = 35;

// True only for an "https://" address, or an "http://" one that isLoopbackUrl accepts (a literal
// loopback address, or the name localhost, which every request pins to loopback); the scheme in
// any letter case. Anything else (plain http to another host, "localhost." or any other name a
// resolver could point elsewhere, ftp://, gopher://, file://, no scheme at all, which curl would
// send as http) would carry the pairing code or the device token in the clear, or somewhere that
// is no web service. Every request also tells curl to speak only https and http, a second guard.
bool remoteServiceUrlAllowed(std::string_view url);

// POSTs the JSON `body` to `url`, with "Authorization: Bearer <token>" when a token is given.
// One attempt, 20 s. Returns the reply body whatever the HTTP status. HttpError when curl cannot
// start, exits with a code other than 0, or prints more than 262,144 bytes on either stream.
Result<std::string> curlPostJson(std::string_view url, std::optional<std::string_view> token,
                                 std::string_view body);

struct RemotePollReply {
  int status = 0;  // the HTTP status (0 when curl did not report one)
  std::string body;
};

// One long poll: GET `url` with the bearer token, 35 s at most. Errors as curlPostJson.
Result<RemotePollReply> curlPollCommand(std::string_view url, std::string_view token);

}  // namespace orrindal
