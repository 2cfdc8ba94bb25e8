// The curl request runner: argument list, standard input, the private body file, and the three
// ways of running.
#include "platform/curl.h"

#include <memory>
#include <utility>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/temp.h"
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

RunOptions runOptions(const CurlRequest& r) {
  RunOptions opts;
  if (std::string in = curlStdin(r); !in.empty()) opts.stdin_data = std::move(in);
  opts.max_output = r.output_cap;
  return opts;
}

}  // namespace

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
  if (r.no_proxy) {
    argv.emplace_back("--noproxy");
    argv.emplace_back("*");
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
  auto body = prepareBody(r);
  if (!body) return std::unexpected(body.error());
  auto run = runCollect(curlArgv(r, body->path), runOptions(r));
  if (!run) return std::unexpected(CurlFailure{CurlStage::run, run.error()});
  return std::move(*run);
}

std::expected<QuietExit, CurlFailure> curlQuiet(const CurlRequest& r) {
  auto body = prepareBody(r);
  if (!body) return std::unexpected(body.error());
  auto run = runQuietExit(curlArgv(r, body->path), runOptions(r));
  if (!run) return std::unexpected(CurlFailure{CurlStage::run, run.error()});
  return *run;
}

std::expected<void, CurlFailure> curlStartDetached(const CurlRequest& r) {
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
