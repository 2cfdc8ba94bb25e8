// One runner for every curl request: the argument list is built from a description of the
// request, and whatever must stay private (secret headers, bodies held in memory) reaches curl
// through its standard input or a private 0600 file, never its command line, which every local
// user can read.
//
// Calling order: fill a CurlRequest, then run it one of three ways: curlCollect (wait, collect
// what curl prints), curlQuiet (wait, null streams; for downloads into a file) or
// curlStartDetached (do not wait).
#pragma once
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/process.h"

namespace orrindal {

// How secret headers (and a body held in memory) travel.
enum class CurlSecretRoute {
  // "-H @-": secret headers are lines on standard input; a body in memory goes to a private file
  // given as "--data-binary @<file>".
  headerLines,
  // "-K -": a curl config on standard input holds the secret headers ("header = ...") and a body
  // in memory ("data = ...").
  config,
};

struct CurlRequest {
  std::string url;
  // The caller's own flags, first on the line and in this order (e.g. "-s", "-S").
  std::vector<std::string> options;
  // The service is on this machine: "--noproxy *" (a proxy from the environment can neither
  // reach it nor may see the request) and, for the name localhost, "--resolve" to the loopback
  // addresses, so the system resolver never decides where the request goes. Only for a URL that
  // isLoopbackUrl accepts: with any other URL a run fails (stage address) before curl starts.
  bool loopback = false;
  // "--max-time <n>"; 0 leaves curl's own limit.
  int max_time_seconds = 0;
  // "-X <method>"; empty lets curl choose.
  std::string method;
  // Headers that may be seen by anyone: each goes on the command line as "-H <header>".
  std::vector<std::string> headers;
  // Headers that must stay private ("Authorization: Bearer ..."); see CurlSecretRoute. They
  // travel as text lines: check them with curlSecretUsable first.
  std::vector<std::string> secret_headers;
  CurlSecretRoute secret_route = CurlSecretRoute::headerLines;
  // The body held in memory; never on the command line.
  std::optional<std::string> body;
  // Or a file that already holds the body: "--data-binary @<file>".
  std::string body_file;
  // "-o <file>": the reply goes to this file instead of standard output.
  std::string output_file;
  // Cap for what curlCollect gathers from each of stdout and stderr.
  std::size_t output_cap = kOutputCap;
};

// Where a run failed: the URL of a loopback request is not loopback (nothing was started),
// making the private body file, or running curl itself.
enum class CurlStage { address, body, run };
struct CurlFailure {
  CurlStage stage;
  Error error;
};

// The one rule for "this URL reaches only this machine": an "http://" or "https://" URL (any
// letter case) whose host is a literal loopback address (127.0.0.0/8 written as four decimal
// parts of 0 to 255 without leading zeros, or [::1]) or the name localhost (any letter case;
// requests pin it with "--resolve"), with no user part and a port, when given, of plain decimal
// digits from 1 to 65535. Every other host, "localhost." and "127.1" included, goes through the
// system resolver and may lead anywhere.
bool isLoopbackUrl(std::string_view url);

// False when the text holds a control byte, which would break the line it travels in (and is no
// valid header value anyway).
bool curlSecretUsable(std::string_view text);

// "@" + path: curl's read-the-body-from-this-file form.
std::string curlDataArg(std::string_view path);

// The argument list for `request`, "curl" first and the URL last:
//   options, [--noproxy *], [--resolve <host>:<port>:127.0.0.1,[::1]], [--max-time n],
//   [-X method], [-H @-], -H header..., [-K -], [--data-binary @body_path], [-o output_file], url
// ("--noproxy" and "--resolve" for a loopback request, "--resolve" only for the name localhost).
// `body_path` is the file holding the body ("" when there is none).
std::vector<std::string> curlArgv(const CurlRequest& request, std::string_view body_path);
// What curl reads on its standard input ("" when nothing: standard input is then the null device).
std::string curlStdin(const CurlRequest& request);

// Runs curl, waits and collects stdout and stderr (each capped at output_cap). A body in memory
// for the header-lines route is written to a private 0600 file that is removed before this
// returns; failing to make or write it logs "tmp file create failed: " / "tmp file write failed: "
// and gives stage body. Start failures (FileNotFound without curl), the caps and the process
// errors give stage run. curl's own exit code is in the output, not an error.
std::expected<RunOutput, CurlFailure> curlCollect(const CurlRequest& request);

// Runs curl with standard output and error on the null device and waits (for downloads with
// output_file). Errors as curlCollect.
std::expected<QuietExit, CurlFailure> curlQuiet(const CurlRequest& request);

// Starts curl with null standard output and error and returns at once; a thread of its own feeds
// its standard input, reaps it and removes a private body file. Bound the run with
// max_time_seconds. Errors: the body file's, or curl could not be started.
std::expected<void, CurlFailure> curlStartDetached(const CurlRequest& request);

}  // namespace orrindal
