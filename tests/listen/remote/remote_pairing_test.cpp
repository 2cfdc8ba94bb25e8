// Pairing through the real binary against the fake service on loopback: code normalisation,
// the claim body, every reply case (an oversized token too), what reaches the settings file,
// the refusal of every address but https and loopback http, and curl's own protocol guard.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "listen/remote/remote_http.h"
#include "listen/remote/remote_pairing.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::FakeService;
using test::TempDir;

TEST(PairingCode, Normalisation) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"ab-cd ef_gh", "ABCDEFGH"},
      {"abcd-efg", std::nullopt},
      {"", std::nullopt},
      {"A1B2C3D4", "A1B2C3D4"},
      {"\xc3\xa9"
       "abcdef",
       "\xc3\xa9"
       "ABCDEF"},  // a two-byte letter counts twice
      {"\xc3\xa9"
       "abcdefg",
       std::nullopt},
      {"abcdefghi", std::nullopt},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(normalizePairingCode(in), out) << in;
  EXPECT_EQ(deviceClaimBody("ABCDEFGH"), R"({"code":"ABCDEFGH"})");
  EXPECT_EQ(deviceClaimBody("AB\"CD\\EF"), R"({"code":"AB\"CD\\EF"})");
}

TEST(PairingCode, TokenLengths) {
  auto reply = [](std::size_t n) {
    return R"({"device_token":"odt)" + std::string(n - 3, 'x') + "\"}";
  };
  EXPECT_TRUE(deviceTokenFromReply(reply(3)));
  EXPECT_TRUE(deviceTokenFromReply(reply(kDeviceTokenMaxBytes)));
  EXPECT_EQ(deviceTokenFromReply(reply(kDeviceTokenMaxBytes + 1)).error(), Error::UnexpectedToken);
}

TEST(PairingCode, ServiceAddresses) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"https://api.example.org", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.1.2.3/x", true},
      {"HTTP://localhost:9", true},
      {"http://[::1]:80/", true},
      {"http://example.org", false},
      {"http://127.0.0.1.evil.org/", false},
      {"http://127.0.0.1@evil.org/", false},
      {"http://localhost.evil.org", false},
      // Names a resolver answers for (a trailing dot leaves the name to the system resolver)
      // and spellings of addresses that some parsers resolve as names.
      {"http://localhost.:8080", false},
      {"http://localhost./", false},
      {"https://localhost.:8443", true},  // encrypted: the name may lead anywhere
      {"http://127.0.0.256/", false},
      {"http://127.1/", false},
      {"http://10.0.0.1", false},
      // Only https and http reach curl: other schemes, and no scheme (curl guesses http).
      {"ftp://127.0.0.1/", false},
      {"gopher://localhost:70/", false},
      {"file:///etc/passwd", false},
      {"api.example.org", false},
      {"", false},
  };
  for (auto& [url, ok] : cases) EXPECT_EQ(remoteServiceUrlAllowed(url), ok) << url;
}

// A home with settings naming `apiUrl`, and a curl ahead of the real one that logs its argument
// list (one argument a line, a blank line after each run).
struct PairingRun {
  TempDir home;
  TempDir bin;
  std::string configFile = home.file(".orrindal/config.json");
  std::string original;
  explicit PairingRun(const std::string& apiUrl) {
    original = nlohmann::json{{"api_url", apiUrl}, {"remote_capabilities", " input , docs"}}.dump();
    home.write(".orrindal/config.json", original, 0600);
    test::writeStub(
        bin.path(), "curl",
        "printf '%s\\n' \"$@\" '' >> '" + bin.file("argv") + "'; exec /usr/bin/curl \"$@\"");
  }
  test::BinaryRun run(const std::vector<std::string>& operands) {
    std::vector<std::string> args{"--remote-pair"};
    args.insert(args.end(), operands.begin(), operands.end());
    return test::runBinary(args, {{"HOME", home.path()}, {"PATH", bin.path() + ":/usr/bin:/bin"}});
  }
  std::string curlArgs() const {
    return test::fileExists(bin.file("argv")) ? test::readFile(bin.file("argv")) : "";
  }
};

TEST(RemotePairing, RepliesAndWhatTheyLeaveInTheSettings) {
  FakeService service;
  struct Case {
    FakeService::Reply reply;
    std::string closing;  // the last line, empty for success
  };
  const std::vector<Case> cases{
      {{200, R"({"device_token":"odt-123","other":1})"}, ""},
      {{200, "{}"}, "error: PairingRejected"},
      {{400, R"({"error":"code expired"})"}, "error: PairingRejected"},
      {{200, "[]"}, "error: MalformedResponse"},
      {{200, ""}, "error: MalformedResponse"},
      {{200, R"({"device_token":42})"}, "error: MalformedResponse"},
      {{200, R"({"device_token":"abc-123"})"}, "error: UnexpectedToken"},
      {{200, R"({"device_token":"od"})"}, "error: UnexpectedToken"},
      {{200, R"({"device_token":"odt\nX-Injected: 1"})"}, "error: UnexpectedToken"},
      // Far more than a token is, and more than the settings file can hold.
      {{200, R"({"device_token":"odt-)" + std::string(200'000, 'x') + "\"}"},
       "error: UnexpectedToken"},
  };
  for (const auto& c : cases) {
    service.script("/device/claim", {c.reply});
    PairingRun p(service.baseUrl());
    auto r = p.run({"ab-cd ef_gh", "ignored"});
    if (c.closing.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "info: paired; remote control is on with capabilities:  input , docs\n");
      auto saved = nlohmann::json::parse(test::readFile(p.configFile));
      EXPECT_EQ(saved["remote_device_token"], "odt-123");
      EXPECT_EQ(saved["remote_control_enabled"], true);
      EXPECT_EQ(saved["remote_capabilities"], " input , docs");
      EXPECT_EQ(saved["api_url"], service.baseUrl());
    } else {
      EXPECT_EQ(r.exit_code, 1) << c.reply.body;
      EXPECT_EQ(r.err, c.closing + "\n") << c.reply.body;
      EXPECT_EQ(test::readFile(p.configFile), p.original) << c.reply.body;
    }
    EXPECT_FALSE(test::contains(r.err, "odt-123"));
    // curl itself is held to https and http.
    EXPECT_TRUE(test::contains(p.curlArgs(), "\n--proto\n=https,http\n")) << p.curlArgs();
  }
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), cases.size());
  for (auto& q : requests) {
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.body, R"({"code":"ABCDEFGH"})");
    EXPECT_EQ(q.headers["content-type"], "application/json");
    EXPECT_EQ(q.headers.count("authorization"), 0u);
  }
}

// The name localhost is reached only on the loopback addresses, past any proxy.
TEST(RemotePairing, TheNameLocalhostIsPinnedToLoopback) {
  FakeService service;
  service.script("/device/claim", {{200, R"({"device_token":"odt-123"})"}});
  const std::string port = std::to_string(service.port());
  PairingRun p("http://localhost:" + port);
  auto r = p.run({"ABCDEFGH"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(test::contains(p.curlArgs(),
                             "\n--noproxy\n*\n--resolve\nlocalhost:" + port + ":127.0.0.1,[::1]\n"))
      << p.curlArgs();
  EXPECT_EQ(service.requests().size(), 1u);
}

const std::string kInsecure =
    "error: remote control needs an https service address (plain http only on loopback)\n"
    "error: HttpError\n";

TEST(RemotePairing, RefusalsBeforeAnyRequest) {
  FakeService service;
  service.script("/device/claim", {{200, R"({"device_token":"odt-1"})"}});
  struct Case {
    std::string apiUrl;
    std::string code;
    std::string err;
  };
  const std::vector<Case> cases{
      {service.baseUrl(), "abcd-efg", "error: InvalidPairingCode\n"},
      {"http://example.invalid", "ABCDEFGH", kInsecure},
      {"http://localhost.:" + std::to_string(service.port()), "ABCDEFGH", kInsecure},
      {"ftp://127.0.0.1:" + std::to_string(service.port()), "ABCDEFGH", kInsecure},
      {"gopher://127.0.0.1:" + std::to_string(service.port()), "ABCDEFGH", kInsecure},
      {"file:///etc/hostname", "ABCDEFGH", kInsecure},
      // An empty address is no https address either.
      {"", "ABCDEFGH", kInsecure},
  };
  for (auto& c : cases) {
    PairingRun p(c.apiUrl);
    auto r = p.run({c.code});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err) << c.apiUrl;
    EXPECT_EQ(test::readFile(p.configFile), p.original);
    if (c.err == kInsecure) {
      EXPECT_EQ(p.curlArgs(), "") << c.apiUrl;
    }
  }
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace orrindal
