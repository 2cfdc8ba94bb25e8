// Cloud transcription against the fake service: the request, the four-attempt ladder with its
// pauses and messages, filler replies counted as failures.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/log.h"
#include "speech/cloud_transcribe.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::contains;

Config serviceConfig(const test::FakeService& svc) {
  Config c;
  c.api_url = svc.baseUrl();
  c.api_key = "sk-cloud";
  return c;
}

TEST(TranscribeCloud, PostsTheSamplesAndReturnsTheTextAsReceived) {
  test::FakeService svc;
  svc.script("/transcribe", {{.body = "{\"text\":\"  Hello, world.\\n\"}"}});
  std::vector<float> samples{0.25f, -1.0f, 0.0f, 3.5e-6f};
  std::string body(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
  testing::internal::CaptureStderr();
  auto text = transcribeCloud(serviceConfig(svc), "sk-cloud", body);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(text) << err;
  EXPECT_EQ(*text, "  Hello, world.\n");  // no trimming
  EXPECT_FALSE(contains(err, "cloud transcription")) << err;
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/transcribe");
  EXPECT_EQ(reqs[0].headers["authorization"], "Bearer sk-cloud");
  EXPECT_EQ(reqs[0].headers["content-type"], "audio/pcm");
  EXPECT_EQ(reqs[0].body, body);
}

TEST(TranscribeCloud, AFailedAttemptIsRetriedAfterAPause) {
  test::FakeService svc;
  svc.script("/transcribe", {{.status = 503, .body = "{\"error\":\"busy\"}"},
                             {.body = "{\"text\":\"second try\"}"}});
  testing::internal::CaptureStderr();
  double start = monotonicSeconds();
  auto text = transcribeCloud(serviceConfig(svc), "k", "");
  double took = monotonicSeconds() - start;
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(text) << err;
  EXPECT_EQ(*text, "second try");
  std::string post =
      strCat("info: POST ", svc.baseUrl(), "/transcribe (0 bytes via curl, timeout=45s)\n");
  EXPECT_EQ(err, strCat(post, "error: API error: busy\n",
                        "warning: cloud transcription attempt 1/4 failed: error.MissingField\n",
                        "info: cloud transcription retry 2/4 in 750ms\n", post,
                        "info: cloud transcription recovered on attempt 2/4\n"));
  EXPECT_GE(took, 0.7);
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].headers["content-length"], "0");  // an empty recording is sent as it is
}

TEST(TranscribeCloud, FillerFourTimesIsUnavailable) {
  test::FakeService svc;
  svc.script("/transcribe", {{.body = "{\"text\":\"um\"}"}});
  testing::internal::CaptureStderr();
  double start = monotonicSeconds();
  auto text = transcribeCloud(serviceConfig(svc), "k", std::string(64, '\0'));
  double took = monotonicSeconds() - start;
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), Error::TranscriptionUnavailable);
  for (int t = 1; t <= 4; ++t)
    EXPECT_TRUE(contains(err, strCat("warning: cloud transcription attempt ", t,
                                     "/4 returned degenerate result: um\n")))
        << err;
  EXPECT_TRUE(contains(err, "retry 2/4 in 750ms\n")) << err;
  EXPECT_TRUE(contains(err, "retry 3/4 in 1500ms\n")) << err;
  EXPECT_TRUE(contains(err, "retry 4/4 in 2250ms\n")) << err;
  EXPECT_FALSE(contains(err, "recovered")) << err;
  // The error is the caller's to report.
  EXPECT_TRUE(err.ends_with("returned degenerate result: um\n")) << err;
  EXPECT_GE(took, 4.4);
  EXPECT_EQ(svc.requests().size(), 4u);
}

}  // namespace
}  // namespace orrindal
