// The curl request runner: argument list, standard input, the private body file, and the three
// ways of running.
#include "platform/curl.h"

#include <memory>
#include <optional>
#include <utility>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/temp.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace orrindal {

namespace {

// A text inside double quotes in a curl config file: backslash and quotation mark escaped.
void appendConfigQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

bool bodyInPrivateFile(const CurlRequest& r) {
  return r.body && r.secret_route == CurlSecretRoute::headerLines;
}

// The file the body is read from: the caller's, or a private one written here and removed when
// the returned guard goes (its path empty when nothing was made).
struct BodyFile {
  std::string path;
  RemoveFileOnExit guard;
};

std::expected<BodyFile, CurlFailure> prepareBody(const CurlRequest& r) {
  BodyFile out;
  if (!bodyInPrivateFile(r)) {
    out.path = r.body_file;
    return out;
  }
  auto path = makeTempPath("orrindal-payload", "bin");
  if (!path) {
    // The private folder could not be made: the body has nowhere to go.
    logError("tmp file create failed: ", path.error());
    return std::unexpected(CurlFailure{CurlStage::body, path.error()});
  }
  auto file = openForWriting(*path, 0600);
  if (!file) {
    logError("tmp file create failed: ", file.error());
    return std::unexpected(CurlFailure{CurlStage::body, file.error()});
  }
  out.guard.path = *path;
  out.path = *path;
  auto written = writeAllFd(file->get(), *r.body);
  if (auto closed = file->close(); written && !closed) written = closed;
  if (!written) {
    logError("tmp file write failed: ", written.error());
    return std::unexpected(CurlFailure{CurlStage::body, written.error()});
  }
  return out;
}

// What the loopback rule reads from a URL: the host as written and the port curl connects to.
struct LoopbackTarget {
  std::string_view host;
  unsigned port = 0;
  bool name = false;  // the name localhost, rather than a literal address
};

bool hasPrefixIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equalsIgnoreCaseAscii(text.substr(0, prefix.size()), prefix);
}

// Plain decimal digits without a leading zero, at most `max`; nothing otherwise.
std::optional<unsigned> plainNumber(std::string_view digits, unsigned max) {
  if (digits.empty() || digits.size() > 5 || (digits.front() == '0' && digits.size() > 1))
    return std::nullopt;
  unsigned v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

// 127.0.0.0/8 in the one spelling that every URL parser reads as an address: four decimal parts
// of 0 to 255 without leading zeros. Other spellings ("127.1", "127.0.0.010", "127.0.0.256")
// are read differently by different parsers, and some of them are handed to the resolver.
bool isLoopbackIpv4(std::string_view host) {
  if (!startsWith(host, "127.")) return false;
  int parts = 0;
  while (true) {
    std::size_t dot = host.find('.');
    if (!plainNumber(host.substr(0, dot), 255)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

std::optional<LoopbackTarget> loopbackTarget(std::string_view url) {
  unsigned port = 0;
  if (hasPrefixIgnoreCase(url, "http://")) {
    port = 80;
    url.remove_prefix(7);
  } else if (hasPrefixIgnoreCase(url, "https://")) {
    port = 443;
    url.remove_prefix(8);
  } else {
    return std::nullopt;
  }
  std::string_view host = url.substr(0, url.find_first_of("/?#"));
  // A user part (or a backslash, which parsers treat differently) leaves room to disagree about
  // which part is the host.
  if (host.find_first_of("@\\") != std::string_view::npos) return std::nullopt;
  std::string_view portText;
  std::size_t hostEnd = host.starts_with('[') ? host.find(']') : host.find(':');
  if (host.starts_with('[') && hostEnd != std::string_view::npos) ++hostEnd;
  if (hostEnd != std::string_view::npos) {
    portText = host.substr(hostEnd);
    host = host.substr(0, hostEnd);
  }
  if (!portText.empty()) {
    if (portText.front() != ':') return std::nullopt;
    auto n = plainNumber(portText.substr(1), 65535);
    if (!n || *n == 0) return std::nullopt;
    port = *n;
  }
  if (host == "[::1]" || isLoopbackIpv4(host)) return LoopbackTarget{host, port, false};
  if (equalsIgnoreCaseAscii(host, "localhost")) return LoopbackTarget{host, port, true};
  return std::nullopt;
}

// A loopback request whose URL is not loopback never starts.
std::expected<void, CurlFailure> checkLoopback(const CurlRequest& r) {
  if (r.loopback && !isLoopbackUrl(r.url))
    return std::unexpected(CurlFailure{CurlStage::address, Error::HttpError});
  return {};
}

RunOptions runOptions(const CurlRequest& r) {
  RunOptions opts;
  if (std::string in = curlStdin(r); !in.empty()) opts.stdin_data = std::move(in);
  opts.max_output = r.output_cap;
  return opts;
}

}  // namespace

bool isLoopbackUrl(std::string_view url) { return loopbackTarget(url).has_value(); }

bool curlSecretUsable(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string curlDataArg(std::string_view path) { return strCat("@", path); }

std::vector<std::string> curlArgv(const CurlRequest& r, std::string_view body_path) {
  std::vector<std::string> argv{"curl"};
  argv.insert(argv.end(), r.options.begin(), r.options.end());
  if (r.loopback) {
    argv.emplace_back("--noproxy");
    argv.emplace_back("*");
    // curl would hand the name to the system resolver, which may answer with any address.
    if (auto target = loopbackTarget(r.url); target && target->name) {
      argv.emplace_back("--resolve");
      argv.push_back(strCat(target->host, ":", target->port, ":127.0.0.1,[::1]"));
    }
  }
  if (r.max_time_seconds > 0) {
    argv.emplace_back("--max-time");
    argv.push_back(std::to_string(r.max_time_seconds));
  }
  if (!r.method.empty()) {
    argv.emplace_back("-X");
    argv.push_back(r.method);
  }
  const bool config = r.secret_route == CurlSecretRoute::config;
  if (!config && !r.secret_headers.empty()) {
    argv.emplace_back("-H");
    argv.emplace_back("@-");
  }
  for (const auto& h : r.headers) {
    argv.emplace_back("-H");
    argv.push_back(h);
  }
  if (config && (!r.secret_headers.empty() || r.body)) {
    argv.emplace_back("-K");
    argv.emplace_back("-");
  }
  if (!body_path.empty()) {
    argv.emplace_back("--data-binary");
    argv.push_back(curlDataArg(body_path));
  }
  if (!r.output_file.empty()) {
    argv.emplace_back("-o");
    argv.push_back(r.output_file);
  }
  argv.push_back(r.url);
  return argv;
}

std::string curlStdin(const CurlRequest& r) {
  std::string in;
  if (r.secret_route == CurlSecretRoute::headerLines) {
    for (const auto& h : r.secret_headers) in += strCat(h, "\n");
    return in;
  }
  for (const auto& h : r.secret_headers) {
    in += "header = ";
    appendConfigQuoted(in, h);
    in += "\n";
  }
  if (r.body) {
    in += "data = ";
    appendConfigQuoted(in, *r.body);
    in += "\n";
  }
  return in;
}

std::expected<RunOutput, CurlFailure> curlCollect(const CurlRequest& r) {
  if (auto address = checkLoopback(r); !address) return std::unexpected(address.error());
  auto body = prepareBody(r);
  if (!body) return std::unexpected(body.error());
  auto run = runCollect(curlArgv(r, body->path), runOptions(r));
  if (!run) return std::unexpected(CurlFailure{CurlStage::run, run.error()});
  return std::move(*run);
}

std::expected<QuietExit, CurlFailure> curlQuiet(const CurlRequest& r) {
  if (auto address = checkLoopback(r); !address) return std::unexpected(address.error());
  auto body = prepareBody(r);
  if (!body) return std::unexpected(body.error());
  auto run = runQuietExit(curlArgv(r, body->path), runOptions(r));
  if (!run) return std::unexpected(CurlFailure{CurlStage::run, run.error()});
  return *run;
}

std::expected<void, CurlFailure> curlStartDetached(const CurlRequest& r) {
  if (auto address = checkLoopback(r); !address) return address;
  auto body = prepareBody(r);
  if (!body) return std::unexpected(body.error());
  std::string in = curlStdin(r);
  auto child = Child::spawn(
      curlArgv(r, body->path),
      Child::Pipes{.stdin_pipe = !in.empty(), .stdout_pipe = false, .stderr_null = true});
  if (!child) return std::unexpected(CurlFailure{CurlStage::run, child.error()});
  // The input is written and curl reaped on a thread of their own, so the caller never waits.
  struct Run {
    Child child;
    BodyFile body;
    std::string in;
  };
  auto shared = std::make_shared<Run>(Run{std::move(*child), std::move(*body), std::move(in)});
  auto started = startDetachedThread([shared] {
    if (!shared->in.empty()) {
      (void)shared->child.writeStdin(shared->in);
      shared->child.closeStdin();
    }
    (void)shared->child.wait();
  });
  // Without the thread the child is killed and reaped as `shared` goes.
  if (!started) return std::unexpected(CurlFailure{CurlStage::run, started.error()});
  return {};
}

}  // namespace orrindal
