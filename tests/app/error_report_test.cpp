// Error reports: the real curl posting to the fake service, and a stub curl where its argument
// list must be seen.
#include "app/error_report.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>

#include "app/startup_config.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::ScopedEnv;

const std::string kSecret = "k3y-s3cret-0001";
const std::string kPath = "/internal/vek-errors";

// The base address is published once per process, so every test here reports to one service.
test::FakeService& service() {
  static test::FakeService* s = [] {
    auto* f = new test::FakeService();
    f->script(kPath, {{.status = 200, .body = "{}"}});
    return f;
  }();
  return *s;
}

void publishBase() { publishErrorReportBaseUrl(service().baseUrl()); }

std::vector<test::FakeService::Request> reports() {
  auto all = service().requests();
  std::erase_if(all, [](auto& r) { return r.path != kPath; });
  return all;
}

// Waits until `count` reports arrived, then a little longer so that a surplus one shows up too.
std::vector<test::FakeService::Request> waitForReports(std::size_t count) {
  test::waitFor([&] { return reports().size() >= count; }, 60);
  sleepMillis(300);
  return reports();
}

// The body for a message whose escaped form is `escaped`.
std::string body(std::string_view escaped) {
  return strCat(
      "{\"error\":\"", escaped,
      "\",\"context\":\"player_tab.launchCurrent\",\"version\":\"dev\",\"os\":\"linux\"}");
}

TEST(ErrorReport, BodyAndAddress) {
  EXPECT_EQ(buildErrorReportJson("ffplay spawn failed", "player_tab.launchCurrent"),
            "{\"error\":\"ffplay spawn failed\",\"context\":\"player_tab.launchCurrent\","
            "\"version\":\"dev\",\"os\":\"linux\"}");
  EXPECT_EQ(buildErrorReportUrl("https://api.example.test"),
            "https://api.example.test/internal/vek-errors");
  EXPECT_EQ(buildErrorReportUrl("http://127.0.0.1:8/"), "http://127.0.0.1:8//internal/vek-errors");
}

// Declared first: it needs a process in which no base address has been published yet, as every
// ctest run gives it.
TEST(ErrorReport, NothingIsSentWithoutBaseAddressOrSecret) {
  if (!errorReportBaseUrl().empty()) GTEST_SKIP() << "a base address was already published";
  service();
  {
    ScopedEnv secret("ORRINDAL_REPORT_SECRET", kSecret);
    reportPlayerError("no base address");
  }
  publishBase();
  {
    ScopedEnv secret("ORRINDAL_REPORT_SECRET", std::nullopt);
    reportPlayerError("no secret");
  }
  {
    ScopedEnv secret("ORRINDAL_REPORT_SECRET", "two\nlines");
    reportPlayerError("secret with a line break");
  }
  ScopedEnv secret("ORRINDAL_REPORT_SECRET", kSecret);
  reportPlayerError("sent at last");
  auto got = waitForReports(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, body("sent at last"));
}

TEST(ErrorReport, EachMessageIsPostedOnceWithTheSecretHeader) {
  publishBase();
  ScopedEnv secret("ORRINDAL_REPORT_SECRET", kSecret);
  auto before = reports().size();
  const std::string tricky = "quote\" backslash\\ tab\t lf\n cr\r ctl\x01 caf\xc3\xa9 @x";
  {
    test::StderrCapture err;
    reportPlayerError("ffplay spawn failed");
    reportPlayerError("ffplay spawn failed");
    reportPlayerError(tricky);
    // Without curl nothing is printed, and the message still counts as reported.
    test::TempDir empty;
    {
      ScopedEnv path("PATH", empty.path());
      reportPlayerError("ffplay resolve failed");
    }
    reportPlayerError("ffplay resolve failed");
    EXPECT_EQ(err.text(), "");
  }
  auto got = waitForReports(before + 2);
  got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
  ASSERT_EQ(got.size(), 2u);
  std::vector<std::string> bodies;
  for (auto& r : got) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.headers["x-report-secret"], kSecret);
    EXPECT_EQ(r.headers["content-type"], "application/json");
    bodies.push_back(r.body);
  }
  std::vector<std::string> want{
      body("ffplay spawn failed"),
      body("quote\\\" backslash\\\\ tab\\t lf\\n cr\\r ctl\\u0001 caf\xc3\xa9 @x")};
  std::sort(bodies.begin(), bodies.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(bodies, want);
}

TEST(ErrorReport, SecretAndBodyStayOffCurlsCommandLine) {
  publishBase();
  ScopedEnv secret("ORRINDAL_REPORT_SECRET", kSecret);
  test::TempDir dir;
  test::writeStub(dir.path(), "curl",
                  "cat > '" + dir.file("stdin") +
                      "'\n"
                      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                      dir.file("args.tmp") +
                      "'\n"
                      "mv '" +
                      dir.file("args.tmp") + "' '" + dir.file("args") + "'");
  {
    ScopedEnv path("PATH", dir.path() + ":" + std::getenv("PATH"));
    reportPlayerError("stub curl sees this");
  }
  test::waitFor([&] { return test::fileExists(dir.file("args")); }, 60);
  EXPECT_EQ(test::readFile(dir.file("args")),
            "-s\n-S\n--max-time\n5\n-X\nPOST\n-H\nContent-Type: application/json\n-K\n-\n" +
                service().baseUrl() + kPath + "\n");
  EXPECT_EQ(test::readFile(dir.file("stdin")),
            "header = \"X-Report-Secret: " + kSecret +
                "\"\ndata = \"{\\\"error\\\":\\\"stub curl sees this\\\",\\\"context\\\":"
                "\\\"player_tab.launchCurrent\\\",\\\"version\\\":\\\"dev\\\",\\\"os\\\":"
                "\\\"linux\\\"}\"\n");
}

}  // namespace
}  // namespace orrindal
