// `--selftest` through the real binary: with no display and no sound server, and under Xvfb with
// the private PulseAudio daemon, against the fake cloud service.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "app/clipboard.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

const std::string kKey = "sk-0123456789abcdefghijklmnopqrstuvwxyzA";  // 40 characters
const std::string kBanner = "info: \n=== Orrindal Self-Test ===\n\n";

// The self-test's own lines: the section headings, their indented results and the closing
// count. Lines the cloud request prints about its attempts are left out.
std::vector<std::string> sectionLines(const std::string& err) {
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    for (const char* prefix : {"info: [", "info:   ", "error:   ", "info: === "}) {
      if (line.rfind(prefix, 0) == 0) {
        out.push_back(line);
        break;
      }
    }
  }
  return out;
}

std::string configJson(const std::string& url, bool withKey, const std::string& mode) {
  std::string json = R"({"api_url":")" + url + R"(","mode":")" + mode + "\"";
  if (withKey) json += R"(,"api_key":")" + kKey + "\"";
  return json + "}";
}

TEST(SelfTest, WithoutDisplayOrSoundServerEveryCheckReportsAndTheRunSucceeds) {
  test::TempDir dir;
  test::FakeService service;
  service.script("/transcribe", {{.status = 500, .body = R"({"error":"service down"})"}});
  dir.write("home/.orrindal/config.json", configJson(service.baseUrl(), true, "local"));
  auto r = test::runBinary({"--selftest"}, {{"HOME", dir.file("home")},
                                            {"DISPLAY", std::nullopt},
                                            {"XDG_RUNTIME_DIR", std::nullopt},
                                            {"PULSE_SERVER", "unix:" + dir.file("no-pulse")}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind(kBanner, 0), 0u) << r.err;
  const std::vector<std::string> want{
      "info: [1] Config",
      "info:   api_url: " + service.baseUrl(),
      "info:   mode: local",
      "info:   api_key: ...(40 chars) OK",
      "info: [2] xdotool",
      "info:   SKIP: active window probe is linux-only",
      "info: [3] Clipboard",
      "error:   FAIL: write: error.ClipboardOpenFailed",
      "info: [4] Audio capture",
      "error:   FAIL: error.WasapiEnumFailed",
      "info: [5] API transcribe",
      "info:   posting 64000 bytes to " + service.baseUrl() + "/transcribe...",
      "error:   FAIL: error.TranscriptionUnavailable",
      "info: [6] Paste mechanism",
      "error:   FAIL: clipboard set: error.ClipboardOpenFailed",
      "info: === Results: 2 passed, 4 failed ===",
  };
  EXPECT_EQ(sectionLines(r.err), want) << r.err;
  // The key went to the service, and nowhere into the output.
  auto requests = service.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].headers["authorization"], "Bearer " + kKey);
  EXPECT_EQ(r.err.find(kKey.substr(3, 12)), std::string::npos) << r.err;
}

TEST(SelfTest, UnderXvfbAndPulseTheClipboardAndAudioChecksPass) {
  test::ensureXvfb();
  test::ensurePulse();
  test::TempDir dir;
  test::FakeService service;
  // A 73-byte transcript with a line break inside the part that is shown, and the two bytes of
  // "\xc4\x99" at bytes 59 and 60: the line ends before that character, not inside it.
  service.script("/transcribe",
                 {{.body = "{\"text\":\"line one\\nthen a transcript cut at sixty bytes: "
                           "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85 "
                           "ja\xc5\xba\xc5\x84\"}"}});
  struct Case {
    bool withKey;
    std::string mode;
    std::vector<std::string> cloud;
    std::string results;
  };
  const std::vector<Case> cases{
      {true,
       "cloud",
       {"info:   posting 64000 bytes to " + service.baseUrl() + "/transcribe...",
        "info:   response: \"line one then a transcript cut at sixty bytes: "
        "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\" OK"},
       "info: === Results: 6 passed, 0 failed ==="},
      {false, "local", {"info:   SKIP: no api_key"}, "info: === Results: 4 passed, 1 failed ==="},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(clipboardWriteText("earlier text \xc3\xa9"));
    dir.write("home/.orrindal/config.json", configJson(service.baseUrl(), c.withKey, c.mode));
    auto r = test::runBinary({"--selftest"}, {{"HOME", dir.file("home")}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.rfind(kBanner, 0), 0u) << r.err;
    std::vector<std::string> want{
        "info: [1] Config",
        "info:   api_url: " + service.baseUrl(),
        "info:   mode: " + c.mode,
        c.withKey ? "info:   api_key: ...(40 chars) OK" : "info:   api_key: MISSING - FAIL",
        "info: [2] xdotool",
        "info:   SKIP: active window probe is linux-only",
        "info: [3] Clipboard",
        "info:   write+read: OK",
        "info: [4] Audio capture",
        "info:   device init: OK",
        "info: [5] API transcribe",
    };
    want.insert(want.end(), c.cloud.begin(), c.cloud.end());
    want.insert(want.end(), {"info: [6] Paste mechanism", "info:   clipboard set+verify: OK",
                             "info:   (skipping ctrl+v - would paste into terminal)", c.results});
    EXPECT_EQ(sectionLines(r.err), want) << r.err;
    EXPECT_EQ(r.err.find(kKey.substr(3, 12)), std::string::npos) << r.err;
    // The user's own text is back on the clipboard.
    auto left = clipboardReadText();
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, "earlier text \xc3\xa9");
  }

  // A clipboard that held no text has nothing to get back: the test text stays.
  {
    Child owner = Child::spawn({test::toolPath("clipboard_owner"), "gone soon"},
                               {.stdin_pipe = false, .stdout_pipe = true, .stderr_null = false})
                      .value();
    ASSERT_EQ(owner.readLine(test::withinTest(60)), "owning");
    owner.kill();  // the clipboard has no owner once its owner is gone
  }
  ASSERT_TRUE(test::waitFor(
      [] {
        auto text = clipboardReadText();
        return !text && text.error() == Error::ClipboardEmpty;
      },
      60));
  auto r = test::runBinary({"--selftest"}, {{"HOME", dir.file("home")}});
  EXPECT_TRUE(test::contains(r.err, "info:   clipboard set+verify: OK\n")) << r.err;
  auto left = clipboardReadText();
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, "ORRINDAL_PASTE_TEST");

  // The one request: 16,000 floats, silent but for a small pulse every 160th sample.
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& body = requests[0].body;
  ASSERT_EQ(body.size(), 64000u);
  std::size_t pulses = 0, nonZero = 0;
  for (std::size_t i = 0; i < 16000; ++i) {
    float v;
    std::memcpy(&v, body.data() + 4 * i, 4);
    if (v != 0.0f) ++nonZero;
    if (i % 160 == 0 && v == 0.00082518486f) ++pulses;
  }
  EXPECT_EQ(pulses, 100u);
  EXPECT_EQ(nonZero, 100u);
  EXPECT_EQ(body.substr(0, 4), std::string("\x38\x51\x58\x3a", 4));
  EXPECT_EQ(requests[0].headers["authorization"], "Bearer " + kKey);
}

}  // namespace
}  // namespace orrindal
