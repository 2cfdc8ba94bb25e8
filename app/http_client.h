// Requests to the cloud service: every POST goes through a curl child, and one string field of
// the JSON reply is read back.
//
// Calling order: postViaCurl, then extractJsonStringField on the body it returns.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/curl.h"
#include "platform/error.h"

namespace orrindal {

// Attempts per request and the pause before the second one.
inline constexpr int kCurlAttempts = 2;
inline constexpr int kCurlRetryPauseMs = 1000;
// Longest a single curl run may take, whatever the body.
inline constexpr int kCurlMaxTimeoutSeconds = 300;

// Seconds one curl run may take: twice the duration of the body read as 16 kHz float mono audio
// plus 30 s, at least 45 s for "audio/pcm" and 30 s for any other type, at most 300 s. Every body
// gets the size rule, so a JSON request that carries audio also gets the time it needs.
int curlTimeoutSeconds(std::string_view content_type, std::size_t body_bytes);

// POSTs `body` to `url` with a bearer token and the content type; up to two curl runs one second
// apart. Returns what curl printed (the reply body, whatever the HTTP status), or HttpError. The
// token never appears on a command line: curl reads the Authorization header from its standard
// input, and the body from a file in the private temporary folder that is removed after each run.
Result<std::string> postViaCurl(std::string_view url, std::string_view bearer_token,
                                std::string_view content_type, std::string_view body);

// "Authorization: Bearer " + token.
std::string bearerHeader(std::string_view token);

// Parses `body` as one JSON document and returns a copy of the string `field` of the top-level
// object. Errors: InvalidJson (logged with a snippet of the body), MissingField (absent, not a
// string, or the top level is not an object; an "error" string of the service is logged).
Result<std::string> extractJsonStringField(std::string_view body, std::string_view field);

// The first 200 bytes of `body` made printable: tab, line feed and carriage return become blanks,
// every other byte outside 32..126 becomes ".".
std::string responseSnippet(std::string_view body);

// "error: curl exec failed: " + error.
void printCurlExecFailed(Error e);

}  // namespace orrindal
