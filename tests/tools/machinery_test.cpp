// The test machinery itself: Xvfb, the private PulseAudio daemon, the fake service and the
// stand-in model generator with the real ONNX Runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "platform/ort.h"

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

TEST(Machinery, XvfbAnswersOnItsOwnDisplay) {
  const std::string& display = test::ensureXvfb();
  ASSERT_FALSE(display.empty());
  RunOptions o = test::toolRun();
  o.max_output = 1 << 20;
  auto r = runCollect({"xdpyinfo", "-display", display}, o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_NE(r->out.find("1280x1024"), std::string::npos);
}

TEST(Machinery, PulseDaemonHasTheVirtualMicrophone) {
  test::ensurePulse();
  auto r = runCollect({"pactl", "info"}, test::toolRun());
  ASSERT_TRUE(r);
  EXPECT_NE(r->out.find("Default Source: virtmic"), std::string::npos) << r->out;
  // A tone played into the sink comes back on the virtual microphone.
  test::TempDir dir;
  test::writeSineWav(dir.file("tone.wav"), 48000, 3.0, 440, 0.5);
  // Record into a file, play the tone, and read the recording until the tone shows: it reaches
  // the microphone about a second after it is played, later on a busy machine, and a recording
  // stream that started late is given the tone again.
  const std::string pcm = dir.file("tone.pcm");
  auto rec = Child::spawn({"/bin/sh", "-c",
                           // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one script
                           "exec parec --device=virtmic --format=s16le --channels=1 --rate=16000 "
                           "--raw > \"$1\"",
                           "sh", pcm},
                          {.stdin_pipe = false, .stdout_pipe = false});
  ASSERT_TRUE(rec);
  auto peak = [&] {
    const std::string bytes = test::fileExists(pcm) ? test::readFile(pcm) : "";
    int highest = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      int v = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8));
      highest = std::max(highest, std::abs(v));
    }
    return highest;
  };
  bool heard = false;
  for (const test::Deadline deadline(120); !heard && !deadline.passed();) {
    ASSERT_TRUE(test::playIntoMicAndWait(dir.file("tone.wav")));
    heard = test::waitFor([&] { return peak() > 2000; }, 10);  // silence reads as 0
  }
  EXPECT_TRUE(heard) << "peak " << peak();
}

TEST(Machinery, FakeServiceScriptsRepliesAndRecordsRequests) {
  test::FakeService svc;
  svc.script("/echo", {{.status = 500, .body = "{\"error\":\"busy\"}"}, {.body = "{\"ok\":1}"}});
  std::vector<std::string> args{
      "curl", "-sS", "-H", "X-Test: 1", "--data-binary", "hello", svc.baseUrl() + "/echo?x=2"};
  auto first = runCollect(args, test::toolRun());
  auto second = runCollect(args, test::toolRun());
  auto third = runCollect(args, test::toolRun());
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->out, "{\"error\":\"busy\"}");
  EXPECT_EQ(second->out, "{\"ok\":1}");
  EXPECT_EQ(third->out, "{\"ok\":1}");
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/echo");
  EXPECT_EQ(reqs[0].query, "x=2");
  EXPECT_EQ(reqs[0].headers["x-test"], "1");
  EXPECT_EQ(reqs[0].body, "hello");
}

TEST(Machinery, StandInModelRunsOnOnnxRuntime) {
  const OrtApi* api = ortApi();
  ASSERT_NE(api, nullptr);
  OrtEnv* rawEnv = nullptr;
  ASSERT_FALSE(ortFailure(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "test", &rawEnv)));
  OrtEnvPtr env(rawEnv);
  OrtSessionOptions* rawSo = nullptr;
  ASSERT_FALSE(ortFailure(api->CreateSessionOptions(&rawSo)));
  OrtSessionOptionsPtr so(rawSo);
  std::string path = test::modelPath("identity.onnx");
  OrtSession* rawSession = nullptr;
  ASSERT_FALSE(ortFailure(api->CreateSession(env.get(), path.c_str(), so.get(), &rawSession)));
  OrtSessionPtr session(rawSession);
  OrtMemoryInfo* rawMem = nullptr;
  ASSERT_FALSE(ortFailure(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &rawMem)));
  OrtMemoryInfoPtr mem(rawMem);
  float in[3] = {1.5f, -2.0f, 0.25f};
  int64_t shape[2] = {1, 3};
  OrtValue* rawX = nullptr;
  ASSERT_FALSE(ortFailure(api->CreateTensorWithDataAsOrtValue(
      mem.get(), in, sizeof in, shape, 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &rawX)));
  OrtValuePtr x(rawX);
  const char* inNames[] = {"x"};
  const char* outNames[] = {"y"};
  OrtValue* rawY = nullptr;
  const OrtValue* inputs[] = {x.get()};
  ASSERT_FALSE(
      ortFailure(api->Run(session.get(), nullptr, inNames, inputs, 1, outNames, 1, &rawY)));
  OrtValuePtr y(rawY);
  float* out = nullptr;
  ASSERT_FALSE(ortFailure(api->GetTensorMutableData(y.get(), reinterpret_cast<void**>(&out))));
  EXPECT_EQ(out[0], 1.5f);
  EXPECT_EQ(out[2], 0.25f);
  // A bad input name comes back as a runtime message, not a crash.
  const char* badNames[] = {"nope"};
  OrtValue* rawZ = nullptr;
  auto failure =
      ortFailure(api->Run(session.get(), nullptr, badNames, inputs, 1, outNames, 1, &rawZ));
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->empty());
}

TEST(Machinery, OnnxRuntimeLeavesNothingInTheTemporaryFolder) {
  // Run a model load in a child process whose TMPDIR is a fresh folder.
  test::TempDir tmp;
  auto r =
      runCollect({"/bin/sh", "-c",
                  "TMPDIR=\"$1\" \"$2\" --gtest_filter=Machinery.StandInModelRunsOnOnnxRuntime",
                  "sh", tmp.path(), std::filesystem::read_symlink("/proc/self/exe").string()},
                 test::toolRun({.timeout_seconds = test::kStartSeconds}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(test::listDir(tmp.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace orrindal
