// The curl request runner: the argument list and standard input for each way a secret or body
// travels, a stub curl that records what each run mode hands it (arguments, standard input, the
// private body file and its permissions), which URLs count as loopback, and real curl reaching a
// loopback service past a proxy, by address and by the pinned name localhost.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/clock.h"
#include "platform/curl.h"
#include "platform/env.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::ScopedEnv;
using Args = std::vector<std::string>;

TEST(Curl, ArgumentListAndStandardInput) {
  struct Case {
    const char* name;
    CurlRequest request;
    std::string body_path;
    Args argv;
    std::string in;
  };
  const std::vector<Case> cases{
      {"secret header on stdin, body in a file",
       {.url = "http://h/p",
        .options = {"-s", "-S"},
        .max_time_seconds = 31,
        .method = "POST",
        .headers = {"Content-Type: a/b"},
        .secret_headers = {"Authorization: Bearer K", "X-Two: 2"},
        .body = "abc"},
       "/t/b.bin",
       {"curl", "-s", "-S", "--max-time", "31", "-X", "POST", "-H", "@-", "-H", "Content-Type: a/b",
        "--data-binary", "@/t/b.bin", "http://h/p"},
       "Authorization: Bearer K\nX-Two: 2\n"},
      {"config on stdin quotes backslash and quotation mark",
       {.url = "http://h/r",
        .max_time_seconds = 5,
        .headers = {"Content-Type: application/json"},
        .secret_headers = {"X-S: a\"b\\c"},
        .secret_route = CurlSecretRoute::config,
        .body = R"({"k":"v\n"})"},
       "",
       {"curl", "--max-time", "5", "-H", "Content-Type: application/json", "-K", "-", "http://h/r"},
       "header = \"X-S: a\\\"b\\\\c\"\ndata = \"{\\\"k\\\":\\\"v\\\\n\\\"}\"\n"},
      {"download into a file, loopback past the proxy",
       {.url = "https://127.0.0.1/f",
        .options = {"-fL", "-C", "-"},
        .loopback = true,
        .output_file = "/o/f"},
       "",
       {"curl", "-fL", "-C", "-", "--noproxy", "*", "-o", "/o/f", "https://127.0.0.1/f"},
       ""},
      {"the name localhost is pinned to the loopback addresses, at the port curl will use",
       {.url = "http://LocalHost:8080/p", .loopback = true, .max_time_seconds = 3},
       "",
       {"curl", "--noproxy", "*", "--resolve", "LocalHost:8080:127.0.0.1,[::1]", "--max-time", "3",
        "http://LocalHost:8080/p"},
       ""},
      {"the default ports",
       {.url = "https://localhost?q", .loopback = true},
       "",
       {"curl", "--noproxy", "*", "--resolve", "localhost:443:127.0.0.1,[::1]",
        "https://localhost?q"},
       ""},
      {"a body file of the caller's",
       {.url = "http://h/u", .body_file = "/d/up.bin"},
       "/d/up.bin",
       {"curl", "--data-binary", "@/d/up.bin", "http://h/u"},
       ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(curlArgv(c.request, c.body_path), c.argv) << c.name;
    EXPECT_EQ(curlStdin(c.request), c.in) << c.name;
  }
  EXPECT_TRUE(curlSecretUsable("Bearer abc-DEF_1.2"));
  for (const std::string& bad : Args{"a\nb", "a\rb", std::string("a\0b", 3), "a\x7f"})
    EXPECT_FALSE(curlSecretUsable(bad)) << bad;
}

TEST(Curl, LoopbackUrls) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:8080/search", true},
      {"HTTPS://127.255.0.9?x", true},
      {"http://[::1]:1/", true},
      {"http://localhost:65535#f", true},
      {"http://LOCALHOST/", true},
      // Names the system resolver answers for, whatever they look like.
      {"http://localhost./", false},
      {"http://localhost.:8080", false},
      {"http://localhost.localdomain/", false},
      {"http://localhost.evil.org/", false},
      {"http://127.0.0.1.evil.org/", false},
      {"http://example.org/", false},
      // Spellings of an address that parsers read differently, or hand to the resolver.
      {"http://127.1/", false},
      {"http://127.0.0.256/", false},
      {"http://127.0.0.01/", false},
      {"http://0x7f.0.0.1/", false},
      {"http://2130706433/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://[0:0:0:0:0:0:0:1]/", false},
      {"http://10.0.0.1/", false},
      // A user part, a backslash, or a port that is not a plain number.
      {"http://user@127.0.0.1/", false},
      {"http://127.0.0.1@evil.org/", false},
      {"http://127.0.0.1\\@evil.org/", false},
      {"http://localhost:/", false},
      {"http://localhost:0/", false},
      {"http://localhost:65536/", false},
      {"http://localhost:080/", false},
      {"http://localhost:80x/", false},
      {"http://[::1/", false},
      // Other schemes and none.
      {"ftp://127.0.0.1/", false},
      {"localhost:80", false},
      {"", false},
  };
  for (auto& [url, loopback] : cases) EXPECT_EQ(isLoopbackUrl(url), loopback) << url;
}

// A stub curl writing its arguments, its standard input and (for an "@file" argument) the body
// with the file's and its folder's permissions into `log`; "done" appears last.
struct RecordingCurl {
  test::TempDir bin, log;
  RecordingCurl() {
    test::writeStub(bin.path(), "curl",
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.file("args") +
                        "'\n"
                        "cat > '" +
                        log.file("stdin") +
                        "'\n"
                        "for a in \"$@\"; do case \"$a\" in @*) f=${a#@};; esac; done\n"
                        "if [ -n \"$f\" ]; then cp \"$f\" '" +
                        log.file("body") + "'; stat -c %a \"$f\" \"$(dirname \"$f\")\" > '" +
                        log.file("modes") + "'; echo \"$f\" > '" + log.file("path") +
                        "'; fi\n"
                        "printf reply; printf oops >&2\n"
                        "touch '" +
                        log.file("done") + "'");
  }
  std::string read(const char* name) const { return test::readFile(log.file(name)); }
};

TEST(Curl, EachRunModeKeepsSecretAndBodyOffTheCommandLine) {
  RecordingCurl curl;
  test::TempDir tmp;
  ScopedEnv path("PATH", curl.bin.path() + ":" + getEnv("PATH").value_or(""));
  ScopedEnv tmpdir("TMPDIR", tmp.path());
  const CurlRequest request{.url = "http://127.0.0.1:9/x",
                            .secret_headers = {"Authorization: Bearer SECRET"},
                            .body = std::string("bo\0dy", 5)};

  auto bodyPath = [&] {
    std::string f = curl.read("path");
    return f.substr(0, f.find('\n'));
  };
  auto collected = curlCollect(request);
  ASSERT_TRUE(collected);
  EXPECT_EQ(collected->out, "reply");
  EXPECT_EQ(collected->err, "oops");
  const std::string bodyFile = bodyPath();
  EXPECT_EQ(curl.read("args"), "-H\n@-\n--data-binary\n@" + bodyFile + "\nhttp://127.0.0.1:9/x\n");
  EXPECT_TRUE(bodyFile.starts_with(tmp.path() + "/orrindal-")) << bodyFile;
  EXPECT_EQ(curl.read("stdin"), "Authorization: Bearer SECRET\n");
  EXPECT_EQ(curl.read("body"), std::string("bo\0dy", 5));
  EXPECT_EQ(curl.read("modes"), "600\n700\n");
  EXPECT_FALSE(test::fileExists(bodyFile));

  // The quiet and detached modes hand curl the same input; the detached one returns at once and
  // removes its body file once curl has ended.
  for (bool detached : {false, true}) {
    ::unlink(curl.log.file("done").c_str());
    ::unlink(curl.log.file("stdin").c_str());
    if (detached) {
      ASSERT_TRUE(curlStartDetached(request));
      test::waitFor([&] { return test::fileExists(curl.log.file("done")); }, 30, 10);
    } else {
      auto quiet = curlQuiet(request);
      ASSERT_TRUE(quiet);
      EXPECT_EQ(quiet->exit_code, 0);
    }
    ASSERT_TRUE(test::fileExists(curl.log.file("done"))) << detached;
    EXPECT_EQ(curl.read("stdin"), "Authorization: Bearer SECRET\n") << detached;
    EXPECT_EQ(curl.read("body"), std::string("bo\0dy", 5)) << detached;
    const std::string file = bodyPath();
    test::waitFor([&] { return !test::fileExists(file); }, 30, 10);
    EXPECT_FALSE(test::fileExists(file)) << detached;
  }

  // Without curl the run fails at its start; a body file that cannot be made fails before.
  {
    ScopedEnv none("PATH", tmp.path());
    auto r = curlCollect(request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, CurlStage::run);
    EXPECT_EQ(r.error().error, Error::FileNotFound);
  }
  {
    test::StderrCapture err;
    ScopedEnv gone("TMPDIR", tmp.file("missing"));
    auto r = curlCollect(request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, CurlStage::body);
    EXPECT_EQ(err.text(), "error: tmp file create failed: error.FileNotFound\n");
  }
}

TEST(Curl, LoopbackRequestBypassesAProxy) {
  test::FakeService svc;
  svc.script("/q", {{.body = "{\"ok\":true}"}});
  // A proxy that accepts nothing: without the bypass curl fails to connect.
  ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
  ScopedEnv noProxyEnv("no_proxy", std::nullopt);
  ScopedEnv noProxyEnvUpper("NO_PROXY", std::nullopt);
  CurlRequest request{.url = svc.baseUrl() + "/q",
                      .options = {"-s", "-S"},
                      .max_time_seconds = 20,
                      .method = "POST",
                      .secret_headers = {"Authorization: Bearer T"},
                      .body = "{}"};
  auto viaProxy = curlCollect(request);
  ASSERT_TRUE(viaProxy);
  EXPECT_NE(viaProxy->exit_code, 0);

  request.loopback = true;
  auto direct = curlCollect(request);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->exit_code, 0) << direct->err;
  EXPECT_EQ(direct->out, "{\"ok\":true}");
  ASSERT_FALSE(svc.requests().empty());
  EXPECT_EQ(svc.requests().back().headers["authorization"], "Bearer T");
  EXPECT_EQ(svc.requests().back().body, "{}");

  // The name localhost, pinned to the loopback addresses, reaches the same service.
  const std::size_t before = svc.requests().size();
  request.url = "http://localhost:" + std::to_string(svc.port()) + "/q";
  auto pinned = curlCollect(request);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->exit_code, 0) << pinned->err;
  EXPECT_EQ(pinned->out, "{\"ok\":true}");
  EXPECT_EQ(svc.requests().size(), before + 1);

  // A loopback request to a name the resolver answers for never starts, in any run mode.
  request.url = "http://localhost.:" + std::to_string(svc.port()) + "/q";
  auto collected = curlCollect(request);
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().stage, CurlStage::address);
  auto quiet = curlQuiet(request);
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().stage, CurlStage::address);
  auto detached = curlStartDetached(request);
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error().stage, CurlStage::address);
  EXPECT_EQ(svc.requests().size(), before + 1);
}

}  // namespace
}  // namespace orrindal
