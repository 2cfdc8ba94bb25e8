// The curl client against the fake service on loopback (and stub curl programs where an exit code
// or the argument list must be seen): timeouts, retries and their messages, the secret kept off
// every command line, the private body file, and the reply field reader.
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <fstream>
#include <optional>

#include "app/http_client.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/thread.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::contains;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is read before setenv overwrites it. An unset variable is kept as nullopt, so
  // the destructor removes it instead of leaving it set to an empty string.
  ScopedEnv(const char* name, const std::string& value) : name_(name), old_(getEnv(name)) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is stored, so the name must outlive the object. Every caller here passes a
  // string literal.
  const char* name_;
  std::optional<std::string> old_;
};

// Every command line of every process on the machine, NUL bytes shown as blanks.
std::string allCommandLines() {
  std::string all;
  auto d = DirHandle::open("/proc");
  // Only entries starting with a digit are process folders. The others, such as self or sys, are
  // skipped.
  while (const dirent* e = d ? d->next() : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string cmd = test::readFile(std::string("/proc/") + e->d_name + "/cmdline");
    // cmdline separates arguments with NUL bytes. Turning them into blanks lets a search such as
    // "curl -s -S --max-time" match across argument boundaries.
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    all += cmd + "\n";
  }
  return all;
}

// The expected values follow ceil(bytes / 32000) + 30, held between a floor and a 300 s cap. The
// floor is 45 for the exact type "audio/pcm" and 30 for any other type. For example, 1,000,000
// bytes gives 32 + 30 = 62, and 200 bytes of JSON gives 1 + 30 = 31.
TEST(CurlTimeout, GrowsWithTheBodyBetweenTheMinimumsAndTheCap) {
  struct Case {
    std::string type;
    std::size_t bytes;
    int seconds;
  } cases[] = {
      {"audio/pcm", 0, 45},
      {"audio/pcm", 64'000, 45},         // one second of 16 kHz float audio
      {"audio/pcm", 480'000, 45},        // 7.5 s: 15 + 30 still below the minimum
      {"audio/pcm", 1'000'000, 62},      // ceil(31.25) + 30
      {"audio/pcm", 8'640'000, 300},     // 135 s of audio: exactly the cap
      {"audio/pcm", 38'400'000, 300},    // ten minutes: 1230 s capped
      {"audio/pcm; rate=16000", 0, 30},  // only the exact type gets the audio minimum
      {"application/json", 0, 30},
      {"application/json", 200, 31},
      {"application/json", 3'200'000, 130},  // a JSON request carrying 50 s of audio
      {"application/json", 100'000'000, 300},
  };
  for (auto& c : cases)
    EXPECT_EQ(curlTimeoutSeconds(c.type, c.bytes), c.seconds) << c.type << " " << c.bytes;
}

TEST(PostViaCurl, SendsHeadersAndExactBodyAndReturnsTheReply) {
  test::FakeService svc;
  svc.script("/transcribe", {{.body = "{\"text\":\"hi\"}"}});
  test::TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path());
  // The explicit length 14 keeps the leading NUL byte, which would otherwise end the string.
  std::string body("\x00\x01\xff\x80 \r\n\"binary\"", 14);
  body += std::string(100'000, '\x7f');

  testing::internal::CaptureStderr();
  auto reply = postViaCurl(svc.baseUrl() + "/transcribe", "sk-test-123", "audio/pcm", body);
  std::string err = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(reply) << err;
  EXPECT_EQ(*reply, "{\"text\":\"hi\"}");
  // 100014 bytes gives ceil(3.13) + 30 = 34 s, which is below the audio floor, so 45 s is logged.
  EXPECT_EQ(err, strCat("info: POST ", svc.baseUrl(),
                        "/transcribe (100014 bytes via curl, "
                        "timeout=45s)\n"));
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].headers["authorization"], "Bearer sk-test-123");
  EXPECT_EQ(reqs[0].headers["content-type"], "audio/pcm");
  EXPECT_EQ(reqs[0].body, body);
  // The body file lived in a private folder of ours inside TMPDIR, and is gone.
  auto inTmp = test::listDir(tmp.path());
  // Any private folder may remain in TMPDIR, but it must be empty afterwards.
  for (auto& name : inTmp) {
    ASSERT_TRUE(name.starts_with("orrindal-")) << name;
    EXPECT_TRUE(test::listDir(tmp.file(name)).empty()) << name;
  }
}

// A 401 with a body is returned as the reply, not retried: the service sees exactly one request.
// The reply reader then logs the error field and reports MissingField for "text".
TEST(PostViaCurl, AnHttpErrorWithABodyIsAReplyNotAFailure) {
  test::FakeService svc;
  svc.script("/x", {{.status = 401, .body = "{\"error\":\"invalid api key\"}"}});
  testing::internal::CaptureStderr();
  auto reply = postViaCurl(svc.baseUrl() + "/x", "k", "application/json", "{}");
  ASSERT_TRUE(reply);
  auto text = extractJsonStringField(*reply, "text");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text.error(), Error::MissingField);
  EXPECT_TRUE(contains(err, "error: API error: invalid api key\n")) << err;
  EXPECT_EQ(svc.requests().size(), 1u);
}

TEST(PostViaCurl, TheKeyIsOnNoCommandLine) {
  // The service sits in an optional so that it can be destroyed mid-test, which makes a stuck curl
  // fail and lets the worker finish.
  std::optional<test::FakeService> svc(std::in_place);
  // The 1.5 s delay keeps curl running long enough to be seen in /proc.
  svc->script("/slow", {{.body = "{\"text\":\"ok\"}", .delay_ms = 1500}});
  // The nanosecond suffix makes the key unique, so a match in /proc can only come from this
  // request.
  const std::string key = "sk-secret-" + std::to_string(nowNanos());
  std::atomic<bool> done{false};
  Result<std::string> reply = Unexpected(Error::Unexpected);
  // The URL is copied into the lambda because svc may be reset while the worker still runs.
  auto worker = startThread([&, url = svc->baseUrl() + "/slow"] {
    reply = postViaCurl(url, key, "audio/pcm", std::string(64, 'a'));
    done = true;
  });
  ASSERT_TRUE(worker);
  bool sawCurl = false;
  // Each poll scans every command line and checks that the key is absent, so the check covers the
  // whole life of the curl process.
  const bool ended = test::waitFor(
      [&] {
        std::string cmds = allCommandLines();
        if (cmds.find("curl -s -S --max-time") != std::string::npos) sawCurl = true;
        EXPECT_EQ(cmds.find(key), std::string::npos);
        return done.load();
      },
      test::kStartSeconds);
  if (!ended) svc.reset();  // the service gone, curl fails at once
  worker->join();
  ASSERT_TRUE(ended) << "the request did not end within " << test::kStartSeconds << " s";
  ASSERT_TRUE(reply);
  EXPECT_TRUE(sawCurl) << "curl was never seen running";
  // This line is only reached when the request ended, so svc was never reset.
  EXPECT_EQ(svc->requests().at(0).headers["authorization"], "Bearer " + key);
}

TEST(PostViaCurl, ArgumentListAndPrivateBodyFile) {
  // A stub curl records what it was given: its arguments, its standard input, and the body file
  // with its own and its folder's permissions.
  test::TempDir bin, tmp, log;
  // The stub logs one argument per line, saves its stdin, copies the file named by the argument
  // starting with "@", records the octal modes of that file and its folder, and prints a valid
  // reply.
  test::writeStub(bin.path(), "curl",
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.file("args") +
                      "'\n"
                      "cat > '" +
                      log.file("stdin") +
                      "'\n"
                      "for a in \"$@\"; do case \"$a\" in @*) f=${a#@};; esac; done\n"
                      "cp \"$f\" '" +
                      log.file("body") +
                      "'\n"
                      "stat -c %a \"$f\" \"$(dirname \"$f\")\" > '" +
                      log.file("modes") +
                      "'\n"
                      "printf '{\"text\":\"ok\"}'");
  ScopedEnv path("PATH", bin.path() + ":" + getEnv("PATH").value_or(""));
  ScopedEnv tmpdir("TMPDIR", tmp.path());
  testing::internal::CaptureStderr();
  // Nothing listens on port 9, but the stub never connects anyway.
  auto reply = postViaCurl("http://127.0.0.1:9/transcribe", "KEY", "audio/pcm", "abcd");
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply);

  std::string args = test::readFile(log.file("args"));
  const std::string dataOpt = "--data-binary\n";
  // The body argument is cut out of the log first because its file name holds a timestamp, so the
  // exact argument list can only be compared around it.
  std::string bodyArg = args.substr(args.find(dataOpt) + dataOpt.size());
  bodyArg = bodyArg.substr(0, bodyArg.find('\n'));
  // The header "@-" makes curl read the Authorization header from stdin, which keeps the key out
  // of the argument list.
  EXPECT_EQ(args,
            "-s\n-S\n--max-time\n45\n-X\nPOST\n-H\n@-\n-H\nContent-Type: audio/pcm\n"
            "--data-binary\n" +
                bodyArg + "\nhttp://127.0.0.1:9/transcribe\n");
  // "@" + <TMPDIR>/<private folder>/orrindal-payload-<nanoseconds>.bin
  std::string file = bodyArg.substr(1);
  EXPECT_TRUE(file.starts_with(tmp.path() + "/orrindal-")) << file;
  std::string name = file.substr(file.rfind('/') + 1);
  EXPECT_TRUE(name.starts_with("orrindal-payload-") && name.ends_with(".bin")) << name;
  // 17 is the length of "orrindal-payload-". The first non-digit after it must be the dot of
  // ".bin". For example, "orrindal-payload-123.bin" has size 24, and its first non-digit is at 20
  // = 24 - 4.
  EXPECT_EQ(name.find_first_not_of("0123456789", 17), name.size() - 4) << name;
  // The body file is deleted once curl has returned.
  EXPECT_FALSE(test::fileExists(file));
  EXPECT_EQ(test::readFile(log.file("stdin")), "Authorization: Bearer KEY\n");
  EXPECT_EQ(test::readFile(log.file("body")), "abcd");
  // The body file is readable only by its owner (600), and so is its folder (700).
  EXPECT_EQ(test::readFile(log.file("modes")), "600\n700\n");
}

// Every way of failing ends the same way: two attempts one second apart, each logging its own
// cause, then Error::HttpError.
TEST(PostViaCurl, FailedRunsRetryOnceAndEndAsHttpError) {
  test::TempDir bin, tmp;
  // Exiting 0 with no output is what the "empty" case relies on.
  test::writeStub(bin.path(), "curl", "cat >/dev/null; exit 0");  // succeeds, prints nothing
  test::FakeService svc;
  svc.script("/big", {{.body = std::string(60'000, 'x')}});
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/t";
  const std::string realPath = getEnv("PATH").value_or("");
  struct Case {
    std::string name, url, path, tmpdir, failure;
  } cases[] = {
      {"refused", refused, realPath, tmp.path(), "error: curl exit 7"},
      {"empty", refused, bin.path() + ":" + realPath, tmp.path(), "error: curl empty response"},
      {"no curl", refused, tmp.path(), tmp.path(), "error: curl exec failed: error.FileNotFound"},
      {"too long", svc.baseUrl() + "/big", realPath, tmp.path(),
       "error: curl exec failed: error.StdoutStreamTooLong"},
      {"no tmp", refused, realPath, tmp.file("missing"),
       "error: tmp file create failed: error.FileNotFound"},
  };
  for (auto& c : cases) {
    ScopedEnv path("PATH", c.path);
    ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    testing::internal::CaptureStderr();
    double start = monotonicSeconds();
    auto reply = postViaCurl(c.url, "k", "application/json", "{}");
    double took = monotonicSeconds() - start;
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error(), Error::HttpError);
    // A 2-byte JSON body gives ceil(2 / 32000) + 30 = 31 s.
    std::string post = strCat("info: POST ", c.url, " (2 bytes via curl, timeout=31s)\n");
    EXPECT_EQ(err, strCat(post, c.failure, "\n", "warning: attempt 1/2 failed: error.HttpError\n",
                          "info: retry 2/2 in 1000ms\n", post, c.failure, "\n",
                          "warning: attempt 2/2 failed: error.HttpError\n",
                          "error: all 2 attempts failed for ", c.url, "\n"))
        << c.name;
    // The bound is 0.95 rather than 1.0 to allow for timer slack around the 1000 ms pause.
    EXPECT_GE(took, 0.95) << c.name;  // the pause between the runs
  }
  // Only the "too long" case reaches the service, and it reaches it once per attempt.
  EXPECT_EQ(svc.requests().size(), 2u);
  // Every failing case must still leave its private folder empty.
  for (auto& name : test::listDir(tmp.path())) EXPECT_TRUE(test::listDir(tmp.file(name)).empty());
}

TEST(PostViaCurl, ASecondRunThatWorksEndsTheRequest) {
  // The stub fails its first run and passes later ones to the real curl.
  test::TempDir bin;
  test::FakeService svc;
  svc.script("/t", {{.body = "{\"text\":\"second\"}"}});
  std::string realCurl = "/usr/bin/curl";
  // The marker file makes only the first run fail, with exit 28. The stub still drains stdin so
  // the client can write the header without blocking.
  test::writeStub(bin.path(), "curl",
                  "if [ ! -e '" + bin.file("failed") + "' ]; then touch '" + bin.file("failed") +
                      "'; cat >/dev/null; exit 28; fi\nexec " + realCurl + " \"$@\"");
  ScopedEnv path("PATH", bin.path() + ":" + getEnv("PATH").value_or(""));
  testing::internal::CaptureStderr();
  // An empty body is still sent, with a content-length of 0.
  auto reply = postViaCurl(svc.baseUrl() + "/t", "k", "audio/pcm", "");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply) << err;
  EXPECT_EQ(*reply, "{\"text\":\"second\"}");
  EXPECT_TRUE(contains(err,
                       "error: curl exit 28\nwarning: attempt 1/2 failed: "
                       "error.HttpError\ninfo: retry 2/2 in 1000ms\n"))
      << err;
  EXPECT_FALSE(contains(err, "all 2 attempts")) << err;
  // The failed first run never contacted the service, so only the second run's request arrives.
  ASSERT_EQ(svc.requests().size(), 1u);
  EXPECT_EQ(svc.requests()[0].headers["content-length"], "0");
}

// A string field is returned decoded, and any other type gives MissingField. A string "error"
// field is logged with line breaks turned into blanks. Unparsable or duplicate-key bodies give
// InvalidJson plus a snippet. In the last row the snippet keeps one byte per byte, with tab, CR
// and LF shown as blanks and the remaining bytes as dots.
TEST(ExtractJsonStringField, FieldsErrorsAndSnippets) {
  struct Case {
    std::string body;
    Result<std::string> result;
    std::string log;
  } cases[] = {
      {"{\"text\":\"hello \\u00e9\"}", std::string("hello \xc3\xa9"), ""},
      {" {\"text\":\"\"} ", std::string(""), ""},
      {"{\"text\":5}", Unexpected(Error::MissingField), ""},
      {"{\"text\":null,\"error\":\"x\"}", Unexpected(Error::MissingField), ""},
      {"{\"error\":\"quota\\nexceeded\"}", Unexpected(Error::MissingField),
       "error: API error: quota exceeded\n"},
      {"{\"error\":{\"code\":1}}", Unexpected(Error::MissingField), ""},
      {"[\"text\"]", Unexpected(Error::MissingField), ""},
      {"\"text\"", Unexpected(Error::MissingField), ""},
      {"Bad Gateway", Unexpected(Error::InvalidJson),
       "error: invalid json response\nerror: response snippet: Bad Gateway\n"},
      {"", Unexpected(Error::InvalidJson),
       "error: invalid json response\nerror: response snippet: \n"},
      {"{\"text\":\"a\",\"text\":\"b\"}", Unexpected(Error::InvalidJson),
       "error: invalid json response\nerror: response snippet: {\"text\":\"a\",\"text\":\"b\"}\n"},
      {"<h1>\t502\r\n\x01\xc3\xa9</h1>", Unexpected(Error::InvalidJson),
       "error: invalid json response\nerror: response snippet: <h1> 502  ...</h1>\n"},
  };
  for (auto& c : cases) {
    testing::internal::CaptureStderr();
    auto r = extractJsonStringField(c.body, "text");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result) << c.body;
    EXPECT_EQ(err, c.log) << c.body;
  }
  // The snippet is the first 200 bytes.
  std::string longBody = "<" + std::string(300, 'z');
  // 200 bytes means the "<" followed by 199 z's.
  EXPECT_EQ(responseSnippet(longBody), "<" + std::string(199, 'z'));
}

TEST(HttpTextBuilders, BearerAndDataArgument) {
  EXPECT_EQ(bearerHeader("abc"), "Authorization: Bearer abc");
  // An empty key still produces the header, ending in a blank.
  EXPECT_EQ(bearerHeader(""), "Authorization: Bearer ");
  EXPECT_EQ(curlDataArg("/tmp/x/orrindal-payload-1.bin"), "@/tmp/x/orrindal-payload-1.bin");
}

}  // namespace
}  // namespace orrindal
