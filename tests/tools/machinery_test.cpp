// The test machinery itself: Xvfb, the private PulseAudio daemon, the fake service and the
// stand-in model generator with the real ONNX Runtime.
#include <gtest/gtest.h>

#include <onnxruntime_c_api.h>

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

TEST(Machinery, XvfbAnswersOnItsOwnDisplay) {
  const std::string& display = test::ensureXvfb();
  ASSERT_FALSE(display.empty());
  RunOptions o;
  o.max_output = 1 << 20;
  auto r = runCollect({"xdpyinfo", "-display", display}, o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_NE(r->out.find("1280x1024"), std::string::npos);
}

TEST(Machinery, PulseDaemonHasTheVirtualMicrophone) {
  test::ensurePulse();
  auto r = runCollect({"pactl", "info"});
  ASSERT_TRUE(r);
  EXPECT_NE(r->out.find("Default Source: virtmic"), std::string::npos) << r->out;
  // A tone played into the sink comes back on the virtual microphone.
  test::TempDir dir;
  test::writeSineWav(dir.file("tone.wav"), 48000, 3.0, 440, 0.5);
  RunOptions o;
  o.max_output = 8 << 20;
  o.timeout_seconds = 30;
  // Record while the tone plays; it reaches the microphone about a second later.
  auto rec = runCollect({"/bin/sh", "-c",
                         "parec --device=virtmic --format=s16le --channels=1 --rate=16000 --raw & "
                         "p=$!; sleep 0.3; paplay --device=spk \"$1\"; sleep 1.5; kill $p",
                         "sh", dir.file("tone.wav")},
                        o);
  ASSERT_TRUE(rec);
  const std::string& pcm = rec->out;
  int peak = 0;
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    int v = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[i]) |
                                      (static_cast<unsigned char>(pcm[i + 1]) << 8));
    peak = std::max(peak, std::abs(v));
  }
  EXPECT_GT(peak, 2000);  // silence reads as 0
}

TEST(Machinery, FakeServiceScriptsRepliesAndRecordsRequests) {
  test::FakeService svc;
  svc.script("/echo", {{.status = 500, .body = "{\"error\":\"busy\"}"}, {.body = "{\"ok\":1}"}});
  std::vector<std::string> args{"curl", "-sS", "-H", "X-Test: 1", "--data-binary", "hello",
                                svc.baseUrl() + "/echo?x=2"};
  auto first = runCollect(args);
  auto second = runCollect(args);
  auto third = runCollect(args);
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
  const OrtApi* api = OrtGetApiBase()->GetApi(20);
  ASSERT_NE(api, nullptr);
  OrtEnv* env = nullptr;
  ASSERT_EQ(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "test", &env), nullptr);
  OrtSessionOptions* so = nullptr;
  ASSERT_EQ(api->CreateSessionOptions(&so), nullptr);
  OrtSession* session = nullptr;
  std::string path = test::modelPath("identity.onnx");
  ASSERT_EQ(api->CreateSession(env, path.c_str(), so, &session), nullptr) << path;
  OrtMemoryInfo* mem = nullptr;
  ASSERT_EQ(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem), nullptr);
  float in[3] = {1.5f, -2.0f, 0.25f};
  int64_t shape[2] = {1, 3};
  OrtValue* x = nullptr;
  ASSERT_EQ(api->CreateTensorWithDataAsOrtValue(mem, in, sizeof in, shape, 2,
                                                ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &x),
            nullptr);
  const char* inNames[] = {"x"};
  const char* outNames[] = {"y"};
  OrtValue* y = nullptr;
  ASSERT_EQ(api->Run(session, nullptr, inNames, &x, 1, outNames, 1, &y), nullptr);
  float* out = nullptr;
  ASSERT_EQ(api->GetTensorMutableData(y, reinterpret_cast<void**>(&out)), nullptr);
  EXPECT_EQ(out[0], 1.5f);
  EXPECT_EQ(out[2], 0.25f);
  api->ReleaseValue(y);
  api->ReleaseValue(x);
  api->ReleaseMemoryInfo(mem);
  api->ReleaseSession(session);
  api->ReleaseSessionOptions(so);
  api->ReleaseEnv(env);
}

}  // namespace
}  // namespace orrindal
