// `--test <pcm_file>` through the real binary against the fake service.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::contains;

using test::runBinary;

// A home folder whose settings point at the fake service (with or without a key).
struct Home {
  test::TempDir dir;
  Home(const test::FakeService& svc, bool withKey) {
    std::string key = withKey ? ",\"api_key\":\"sk-file-test\"" : "";
    dir.write(".orrindal/config.json", "{\"api_url\":\"" + svc.baseUrl() + "\"" + key + "}");
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> env() const {
    return {{"HOME", dir.path()}};
  }
};

TEST(CloudFileTest, SendsTheFileAndPrintsTheBareTranscript) {
  test::FakeService svc;
  svc.script("/transcribe", {{.body = "{\"text\":\"the quick brown fox\"}"}});
  Home home(svc, true);
  // 10 bytes: not a whole number of samples, sent as they are.
  std::string pcm("\x00\x00\x80\x3f\x00\x00\x80\xbf\x01\x02", 10);
  std::string file = home.dir.write("clip.pcm", pcm);
  auto r = runBinary({"--test", file, "ignored-second-operand"}, home.env());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "info: reading: " + file + "\ninfo: sending 10 bytes to " + svc.baseUrl() +
                       "/transcribe\ninfo: POST " + svc.baseUrl() +
                       "/transcribe (10 bytes via curl, timeout=45s)\nthe quick brown fox\n");
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, pcm);
  EXPECT_EQ(reqs[0].headers["authorization"], "Bearer sk-file-test");
}

TEST(CloudFileTest, EmptyFileIsSentToo) {
  test::FakeService svc;
  svc.script("/transcribe", {{.body = "{\"text\":\"silence\"}"}});
  Home home(svc, true);
  std::string file = home.dir.write("empty.pcm", "");
  auto r = runBinary({"-T", file}, home.env());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "info: sending 0 bytes to ")) << r.err;
  ASSERT_EQ(svc.requests().size(), 1u);
  EXPECT_EQ(svc.requests()[0].body, "");
}

TEST(CloudFileTest, UsageKeyAndFileErrors) {
  test::FakeService svc;
  Home keyed(svc, true), keyless(svc, false);
  std::string missing = keyed.dir.file("nope.pcm");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    const Home* home;
    std::string err;
  } cases[] = {
      {"no operand",
       {"--test"},
       &keyed,
       "error: usage: orrindal --test <pcm_file>\nerror: MissingArg\n"},
      {"no key", {"--test", missing}, &keyless, "error: NoApiKey\n"},
      {"missing file",
       {"--test", missing},
       &keyed,
       "info: reading: " + missing + "\nerror: FileNotFound\n"},
  };
  for (auto& c : cases) {
    auto r = runBinary(c.args, c.home->env());
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  EXPECT_TRUE(svc.requests().empty());
}

// A transcript in any script is the transcript, on the first attempt; filler is still filler.
TEST(CloudFileTest, TranscriptsInEveryScriptArePrinted) {
  struct Case {
    std::string text;
    bool used;
  };
  const std::vector<Case> cases{
      {"Привет, как дела?", true}, {"Καλημέρα σας", true},
      {"مرحبا بكم", true},         {"नमस्ते दुनिया", true},
      {"東京へ行きます。", true},  {"カタカナ", true},
      {"안녕하세요", true},        {"um", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::FakeService svc;
    svc.script("/transcribe", {{.body = "{\"text\":\"" + c.text + "\"}"}});
    Home home(svc, true);
    std::string file = home.dir.write("clip.pcm", std::string(64, '\0'));
    auto r = runBinary({"--test", file}, home.env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (c.used) {
      EXPECT_TRUE(r.err.ends_with("/transcribe (64 bytes via curl, timeout=45s)\n" + c.text + "\n"))
          << r.err;
      EXPECT_EQ(svc.requests().size(), 1u);
    } else {
      EXPECT_TRUE(
          r.err.ends_with("warning: transcription returned degenerate result: " + c.text + "\n"))
          << r.err;
      EXPECT_EQ(svc.requests().size(), 4u);
    }
  }
}

// Four attempts without a usable text: a service that gave none fails the mode; one that heard
// only filler words in the file, or answered with empty texts (or texts of invisible characters
// only), gives the filler warning (in words for an empty text) and no transcript line, exit 0.
TEST(CloudFileTest, FailedTranscriptionEndsWithItsError) {
  struct Case {
    test::FakeService::Reply reply;
    int exit_code;
    std::string ending;
  };
  const std::vector<Case> cases{
      {{.status = 503, .body = "{\"error\":\"busy\"}"},
       1,
       "error: transcribe failed: error.TranscriptionUnavailable\n"
       "error: TranscriptionUnavailable\n"},
      {{.body = "{\"text\":\"hmm...\"}"},
       0,
       "attempt 4/4 returned degenerate result: hmm...\n"
       "warning: transcription returned degenerate result: hmm...\n"},
      {{.body = "{\"text\":\"\"}"},
       0,
       "attempt 4/4 returned no text\n"
       "warning: transcription returned no text\n"},
      // Unicode blanks and invisible format characters hold no text either.
      {{.body = R"({"text":"\u00a0 \u3000\u200b\ufeff"})"},
       0,
       "attempt 4/4 returned no text\n"
       "warning: transcription returned no text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    test::FakeService svc;
    svc.script("/transcribe", {c.reply});
    Home home(svc, true);
    std::string file = home.dir.write("clip.pcm", std::string(64, '\0'));
    auto r = runBinary({"--test", file}, home.env());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.ending)) << r.err;
    EXPECT_EQ(svc.requests().size(), 4u);
  }
}

}  // namespace
}  // namespace orrindal
