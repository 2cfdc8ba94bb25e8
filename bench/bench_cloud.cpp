// Cloud dictation timings against an instant loopback service:
//  - Enter to the text on the clipboard for 5, 30 and 120 s recordings (history WAV, the request,
//    the transcript file, the clipboard write; the Opus encoding runs after the paste and is
//    timed on its own);
//  - what postViaCurl adds over a bare curl run with the same body.
// Needs an X display for the clipboard; starts its own Xvfb when DISPLAY is unset.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/clipboard.h"
#include "app/config.h"
#include "app/http_client.h"
#include "bench/bench_display.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "platform/thread.h"
#include "speech/audio_history.h"
#include "speech/cloud_transcribe.h"

namespace orrindal {
namespace {

// An HTTP/1.1 service on loopback that answers every request at once with one transcript.
class InstantService {
 public:
  // sin_port stays 0 after value-initialisation, so the kernel picks a free port, and getsockname
  // reads it back. Any failure aborts, because no benchmark can run without the service. Only the
  // descriptor is copied into the thread, which serves until the process ends.
  InstantService() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
      std::abort();
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    int fd = fd_;
    if (!startDetachedThread([fd] { serve(fd); })) std::abort();
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  static void serve(int listener) {
    for (;;) {
      // Connections are handled one at a time on this thread. A failed accept is simply retried.
      int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      handle(c);
      ::close(c);
    }
  }
  static void handle(int c) {
    std::string req;
    char buf[65536];
    std::size_t headerEnd;
    // Reads until the blank line that ends the headers. Part of the body may already be in `req`
    // when the loop ends.
    while ((headerEnd = req.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return;
      req.append(buf, static_cast<std::size_t>(n));
    }
    // Lowercased so that header names match in any case.
    std::string head = toLower(req.substr(0, headerEnd));
    std::size_t length = 0;
    if (auto p = head.find("content-length:"); p != std::string::npos)
      length = std::strtoull(head.c_str() + p + 15, nullptr, 10);
    if (head.find("expect: 100-continue") != std::string::npos)
      sendAll(c, "HTTP/1.1 100 Continue\r\n\r\n");
    // These are the body bytes already read with the headers. For example, 100 bytes read with the
    // headers ending at 40 give 100 − 40 − 4 = 56.
    std::size_t have = req.size() - headerEnd - 4;
    while (have < length) {
      // The body is counted and thrown away, never stored. A read of 0 or an error ends the
      // connection without a reply.
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return;
      have += static_cast<std::size_t>(n);
    }
    const std::string body = "{\"text\":\"hello from the loopback service\"}";
    // The reply is always the same, whatever was asked. Connection: close matches serve closing
    // the socket right after.
    sendAll(c, strCat("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ",
                      body.size(), "\r\nConnection: close\r\n\r\n", body));
  }
  static std::string toLower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  }
  static void sendAll(int c, std::string_view s) {
    // Loops over partial writes and gives up silently on an error or a 0-byte write.
    while (!s.empty()) {
      ssize_t n = ::write(c, s.data(), s.size());
      if (n <= 0) return;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  int fd_ = -1;
  int port_ = 0;
};

InstantService& service() {
  // Never deleted, so the listener and its detached thread live as long as the process. Every
  // benchmark shares the one port.
  static auto* s = new InstantService();
  return *s;
}

// Messages of the procedures would swamp the benchmark's table.
struct QuietStderr {
  // This member is initialised before the constructor body, so it copies the real stderr before it
  // is redirected.
  int saved = ::dup(2);
  QuietStderr() {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(null);
  }
  // Puts the saved stderr back on descriptor 2 once the benchmark's loop is done.
  ~QuietStderr() {
    ::dup2(saved, 2);
    ::close(saved);
  }
};

std::vector<float> speechLike(std::size_t seconds) {
  // 16 kHz mono with amplitude at most 0.3. For example, 5 s gives 80,000 samples.
  std::vector<float> s(seconds * 16'000);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] =
        0.3f * std::sin(0.07f * static_cast<float>(i)) * std::sin(0.0003f * static_cast<float>(i));
  return s;
}

void BM_EnterToClipboard(benchmark::State& state) {
  bench::ensureDisplay("640x480x24");  // the clipboard's X server
  auto samples = speechLike(static_cast<std::size_t>(state.range(0)));
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "orrindal-bench-history";
  std::filesystem::create_directories(dir);
  Config config;
  config.api_url = service().baseUrl();
  config.api_key = "bench-key";
  config.audio_history_dir = dir.string();
  QuietStderr quiet;
  for (auto _ : state) {
    auto saved = saveAudioHistory(config, {samples.data(), samples.size(), 16'000, 1}, "cloud");
    // The raw float bytes, four per sample: 5 s gives 320,000 bytes.
    std::string_view body(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
    auto text = transcribeCloud(config, *config.api_key, body);
    if (!saved || !text) state.SkipWithError("request failed");
    (void)saveHistoryTranscript(saved->stem, *text);
    if (!clipboardWriteText(*text)) state.SkipWithError("clipboard failed");
  }
  // Runs once, after every iteration, so the history files of all iterations pile up until here.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_EnterToClipboard)
    ->Arg(5)
    ->Arg(30)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OpusFinalize(benchmark::State& state) {
  auto samples = speechLike(static_cast<std::size_t>(state.range(0)));
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "orrindal-bench-opus";
  std::filesystem::create_directories(dir);
  Config config;
  config.audio_history_dir = dir.string();
  QuietStderr quiet;
  for (auto _ : state) {
    // Saving is left out of the time, so only finalizeAudioHistory is measured for each fresh
    // stem.
    state.PauseTiming();
    auto saved = saveAudioHistory(config, {samples.data(), samples.size(), 16'000, 1}, "cloud");
    state.ResumeTiming();
    finalizeAudioHistory(saved->stem);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OpusFinalize)->Arg(5)->Arg(30)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();

// The client (log lines, private body file, header on stdin, field read) against a bare curl
// run whose body file already exists.
void BM_PostViaCurl(benchmark::State& state) {
  std::string body(static_cast<std::size_t>(state.range(0)), 'a');
  std::string url = service().baseUrl() + "/transcribe";
  QuietStderr quiet;
  for (auto _ : state) {
    auto reply = postViaCurl(url, "bench-key", "audio/pcm", body);
    // This counts as a failure when the reply lacks a "text" string as well as when the request
    // fails.
    if (!reply || !extractJsonStringField(*reply, "text")) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_PostViaCurl)
    ->Arg(64'000)
    ->Arg(1'920'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BareCurl(benchmark::State& state) {
  std::string body(static_cast<std::size_t>(state.range(0)), 'a');
  auto path = makeTempPath("bench-body", "bin");
  // The file is written once, readable only by its owner, before the loop. So each iteration times
  // only the curl process.
  if (!path || !writeFile(*path, body, 0600)) std::abort();
  std::string url = service().baseUrl() + "/transcribe";
  for (auto _ : state) {
    auto r = runCollect({"curl", "-s", "-S", "-X", "POST", "-H", "Authorization: Bearer bench-key",
                         "-H", "Content-Type: audio/pcm", "--data-binary", "@" + *path, url});
    // Fails on a launch error or a non-zero exit. -s -S silences progress but still prints curl's
    // errors.
    if (!r || r->exit_code != 0) state.SkipWithError("curl failed");
  }
  (void)removeFile(*path);
}
BENCHMARK(BM_BareCurl)->Arg(64'000)->Arg(1'920'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orrindal

// Defines main, which runs every benchmark registered above under the library's command-line
// flags.
BENCHMARK_MAIN();
