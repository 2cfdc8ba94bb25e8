// Cloud transcription against the fake service: the request, the four-attempt ladder with its
// pauses and messages, filler replies counted as failed attempts and told apart from a service
// that gives no text.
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

// Four failed attempts end by what the service said: texts of filler words only mean it works
// and heard nothing worth writing down; no text at all means it could not be used.
TEST(TranscribeCloud, FourFailedAttemptsTellFillerFromAServiceThatIsDown) {
  using Reply = test::FakeService::Reply;
  const Reply down{.status = 503, .body = "{\"error\":\"busy\"}"};
  struct Case {
    std::string name;
    std::vector<Reply> replies;  // the last one repeats
    Error error;
    std::string rejected;  // the last filler text handed back
    std::string third;     // the third attempt's warning
    std::string last;      // the fourth attempt's warning, the call's last line
  };
  const std::vector<Case> cases{
      {"filler every time",
       {{.body = "{\"text\":\"um\"}"}},
       Error::DegenerateTranscript,
       "um",
       "returned degenerate result: um",
       "returned degenerate result: um"},
      // An empty text is said in words, not left as an empty quote.
      {"filler between failures",
       {down, {.body = "{\"text\":\"hmm...\"}"}, {.body = "{\"text\":\"\"}"}, down},
       Error::DegenerateTranscript,
       "",
       "returned no text",
       "failed: error.MissingField"},
      {"down every time",
       {down},
       Error::TranscriptionUnavailable,
       "(untouched)",
       "failed: error.MissingField",
       "failed: error.MissingField"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeService svc;
    svc.script("/transcribe", c.replies);
    testing::internal::CaptureStderr();
    double start = monotonicSeconds();
    std::string rejected = "(untouched)";
    auto text = transcribeCloud(serviceConfig(svc), "k", std::string(64, '\0'), &rejected);
    double took = monotonicSeconds() - start;
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), c.error);
    EXPECT_EQ(rejected, c.rejected);
    EXPECT_TRUE(contains(err, "retry 2/4 in 750ms\n")) << err;
    EXPECT_TRUE(contains(err, "retry 3/4 in 1500ms\n")) << err;
    EXPECT_TRUE(contains(err, "retry 4/4 in 2250ms\n")) << err;
    EXPECT_FALSE(contains(err, "recovered")) << err;
    EXPECT_TRUE(contains(err, "warning: cloud transcription attempt 3/4 " + c.third + "\n")) << err;
    // The outcome is the caller's to report: the last line is the fourth attempt's.
    EXPECT_TRUE(err.ends_with("warning: cloud transcription attempt 4/4 " + c.last + "\n")) << err;
    EXPECT_GE(took, 4.4);
    EXPECT_EQ(svc.requests().size(), 4u);
  }
}

}  // namespace
}  // namespace orrindal
