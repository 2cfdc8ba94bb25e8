// The local recogniser with the real ONNX Runtime and the stand-in models (tools/models/asr_*.py),
// VibeVoice engines over the fake server.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/log.h"
#include "speech/local_asr.h"
#include "speech/vibe_asr.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace orrindal {

namespace {

// asr_length: the transcript is "<frames> <valid frames>", five digits each.
const std::string kLengthModelDir = test::modelPath("asr_length");

// Fills n samples of a 440 Hz sine at amplitude 0.3, the phase stepping by 440/rate cycles per
// sample; the rate is a divisor, so callers must pass a real, non-zero rate.
std::vector<float> tone(std::size_t n, std::uint32_t rate) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * i / rate);
  return x;
}

// Runs `fn` and returns what it wrote to standard error.
template <typename Fn>
std::string stderrOf(Fn&& fn) {
  // Capture starts before fn and ends after it, so only fn's own messages come back; the tests
  // below compare these texts line by line.
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

using test::hasLine;

// A folder holding a copy of a stand-in model as model.onnx and the given vocabulary.
std::string modelFolder(const test::TempDir& dir, const std::string& model,
                        const std::string& vocab) {
  // The vocabulary goes beside the model because the engine reads vocab.txt from the model file's
  // folder; the path returned is the model file, not the folder.
  fs::copy_file(test::modelPath(model), dir.file("model.onnx"));
  test::writeFile(dir.file("vocab.txt"), vocab);
  return dir.file("model.onnx");
}

// The table's asr_length outputs fit frames = n / 160 + 1 and valid frames = n / 160, at least 1,
// counted at 16 kHz: 480 samples give 480 / 160 = 3 valid frames and 4 frames, so "00004 00003".
TEST(LocalAsr, TranscribesWithFramesAndValidFramesFromTheFeatures) {
  std::string err;
  Result<LocalAsrEngine> engine;
  // A path to the model file itself is accepted here; the folder form is tested on its own below.
  err = stderrOf([&] { engine = initLocalAsr(kLengthModelDir + "/model.onnx", false); });
  ASSERT_TRUE(engine) << err;
  EXPECT_EQ(engine->kind, LocalAsrKind::onnx);
  EXPECT_TRUE(hasLine(err, "info: loaded 12 vocab tokens from " + kLengthModelDir + "/vocab.txt"))
      << err;
  EXPECT_TRUE(hasLine(err, "info: inference engine initialized (model + native mel preprocessor)"))
      << err;
  EXPECT_EQ(err.find("GPU"), std::string::npos) << "no provider talk without use_gpu";

  struct Case {
    std::size_t n;
    std::uint32_t rate;
    std::string want;
  };
  // Rates of 8 kHz and above are resampled to 16 kHz before the features, so 48,000 samples at 48
  // kHz and 8,000 at 8 kHz both become 16,000 samples and 101 frames, the same as one second at 16
  // kHz.
  const std::vector<Case> cases{
      {1, 16'000, "00001 00001"},
      {159, 16'000, "00001 00001"},
      {160, 16'000, "00002 00001"},
      {480, 16'000, "00004 00003"},
      {16'000, 16'000, "00101 00100"},
      {48'000, 48'000, "00101 00100"},  // converted to 16 kHz first: one second, not three
      {8'000, 8'000, "00101 00100"},
      {16'000, 0, "00101 00100"},  // no rate known: taken as 16 kHz
      // Rates no microphone gives are taken as 16 kHz too (from 1 Hz one second would become
      // 256,000,000 samples).
      {16'000, 1, "00101 00100"},
      {16'000, 7'999, "00101 00100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " samples at " << c.rate);
    // The tone needs a usable rate to divide by, so rates under 8 kHz (0 included) are synthesised
    // at 16 kHz; the recogniser still receives c.rate, which is what each case tests.
    const std::vector<float> x = tone(c.n, c.rate >= 8'000 ? c.rate : 16'000);
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the samples as they were
    const std::vector<float> before = x;
    Result<TranscriptText> text;
    // The comparison below shows that resampling leaves the passed samples as they were.
    err = stderrOf([&] { text = transcribeLocal(*engine, x, c.rate); });
    ASSERT_TRUE(text) << err;
    EXPECT_EQ(text->text, c.want);
    EXPECT_EQ(x, before) << "the caller's samples are left alone";
  }
  err = stderrOf([&] { ASSERT_TRUE(transcribeLocal(*engine, tone(16'000, 16'000), 16'000)); });
  // The whole log for one second is exactly these two lines, features of shape [1,80,101] with 100
  // valid frames and then a 21 by 12 score matrix; any further message fails the equality.
  EXPECT_EQ(
      err,
      "info: preprocessor: [1,80,101] native mel features, 100 valid frames from 16000 samples\n"
      "info: model output: 21 frames x 12 vocab\n");

  // No samples at all is refused as too short, while a single sample still transcribes, as the
  // first case shows.
  auto empty = transcribeLocal(*engine, {}, 16'000);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), Error::AudioTooShort);

  // After release the engine value stays callable: a later transcription reports NoSession instead
  // of running.
  deinitLocalAsr(*engine);
  auto released = transcribeLocal(*engine, tone(160, 16'000), 16'000);
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error(), Error::NoSession);
}

TEST(LocalAsr, CompleteModelFolderLoadsItsModelFile) {
  ASSERT_TRUE(localModelDirReady(kLengthModelDir));
  ASSERT_TRUE(localModelReady(kLengthModelDir));
  Result<LocalAsrEngine> engine;
  std::string err = stderrOf([&] { engine = initLocalAsr(kLengthModelDir, false); });
  ASSERT_TRUE(engine) << err;
  EXPECT_TRUE(hasLine(err, "info: loaded 12 vocab tokens from " + kLengthModelDir + "/vocab.txt"))
      << err;
  auto text = transcribeLocal(*engine, tone(480, 16'000), 16'000);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "00004 00003");
}

// asr_blank puts its top score on id 3 in every frame, so the decoder's alternate-blank fallback
// is logged in both cases; whether text comes back depends only on the vocabulary entry at id 3:
// "yes" comes out, "<blk>" leaves a degenerate result.
TEST(LocalAsr, BlankFallbackAndDegenerateTranscripts) {
  struct Case {
    std::string vocab;  // asr_blank peaks at token 3 in every frame
    std::optional<std::string> want;
  };
  for (const Case& c :
       {Case{"a 0\nb 1\nc 2\nyes 3\n", "yes"}, Case{"a 0\nb 1\nc 2\n<blk> 3\n", std::nullopt}}) {
    test::TempDir dir;
    auto engine = initLocalAsr(modelFolder(dir, "asr_blank.onnx", c.vocab), false);
    ASSERT_TRUE(engine);
    Result<TranscriptText> text;
    std::string err =
        stderrOf([&] { text = transcribeLocal(*engine, tone(1600, 16'000), 16'000); });
    EXPECT_TRUE(hasLine(err, "info: ctc decode fallback selected alternate blank id")) << err;
    if (c.want) {
      ASSERT_TRUE(text);
      EXPECT_EQ(text->text, *c.want);
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error(), Error::DegenerateTranscript);
    }
  }
}

// Each model loads, so the failure comes at run time; the absent "model output:" line shows the
// output's type and shape are checked before that message is printed.
TEST(LocalAsr, OutputsThatAreNotFloatScoresAreErrors) {
  // identity.onnx has neither input: the runtime refuses the run.
  for (std::string model :
       {"asr_rank2.onnx", "asr_int.onnx", "asr_novocab.onnx", "identity.onnx"}) {
    SCOPED_TRACE(model);
    test::TempDir dir;
    auto engine = initLocalAsr(modelFolder(dir, model, "a 0\nb 1\nc 2\nd 3\n"), false);
    ASSERT_TRUE(engine);
    Result<TranscriptText> text;
    std::string err =
        stderrOf([&] { text = transcribeLocal(*engine, tone(1600, 16'000), 16'000); });
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), Error::OrtFailure);
    const std::string expected =
        model == "identity.onnx" ? "error: ONNX Runtime error: "
                                 : "error: model output is not a float tensor [1, frames, vocab]";
    EXPECT_NE(err.find(expected), std::string::npos) << err;
    EXPECT_EQ(err.find("info: model output:"), std::string::npos) << err;
  }
}

// A GGUF folder needs both files; with only the encoder file the folder goes to the ONNX loader,
// which fails just as it does for a missing or damaged file.
TEST(LocalAsr, LoadFailures) {
  test::TempDir dir;
  test::writeFile(dir.file("damaged.onnx"), "this is not a model");
  test::writeFile(dir.file("vocab.txt"), "a 0\n");
  fs::create_directories(dir.file("one_gguf"));
  test::writeFile(dir.file("one_gguf/vibeasr-vae-encoder-i8_s.gguf"), "x");
  fs::create_directories(dir.file("novocab"));
  fs::copy_file(test::modelPath("asr_blank.onnx"), dir.file("novocab/m.onnx"));
  // A folder name holding byte 0xFF, which is not valid UTF-8; no model is written inside, yet the
  // path is refused as InvalidUtf8.
  fs::create_directories(dir.file("bad\xff"));

  struct Case {
    std::string path;
    Error want;
    std::string message;
  };
  const std::vector<Case> cases{
      {dir.file("missing.onnx"), Error::OrtFailure, "error: ONNX Runtime error: "},
      {dir.file("damaged.onnx"), Error::OrtFailure, "error: ONNX Runtime error: "},
      {dir.file("one_gguf"), Error::OrtFailure, "error: ONNX Runtime error: "},
      {dir.file("novocab/m.onnx"), Error::VocabNotFound,
       "warning: could not open vocab at " + dir.file("novocab/vocab.txt") +
           ": error.FileNotFound\n"},
      {dir.file("bad\xff/m.onnx"), Error::InvalidUtf8, ""},
  };
  // An empty expected message, as in the InvalidUtf8 case, is found in any output, so that case
  // checks only the error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<LocalAsrEngine> engine;
    std::string err = stderrOf([&] { engine = initLocalAsr(c.path, false); });
    ASSERT_FALSE(engine);
    EXPECT_EQ(engine.error(), c.want);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// A bare file name has "." as its folder, so the vocabulary is read as ./vocab.txt from the
// working folder.
TEST(LocalAsr, ModelPathWithoutFolderReadsVocabFromTheWorkingFolder) {
  test::TempDir dir;
  modelFolder(dir, "asr_blank.onnx", "a 0\nb 1\n");
  const std::string before = fs::current_path();
  fs::current_path(dir.path());
  Result<LocalAsrEngine> engine;
  std::string err = stderrOf([&] { engine = initLocalAsr("model.onnx", false); });
  // The working folder is put back before any assertion, so a failure here cannot leave later
  // tests running inside this test's temporary folder.
  fs::current_path(before);
  ASSERT_TRUE(engine) << err;
  EXPECT_TRUE(hasLine(err, "info: loaded 2 vocab tokens from ./vocab.txt")) << err;
}

// Each non-blank line gives one token, the text before its last space; the number after it is
// ignored, and a token's id is its position in the result.
TEST(Vocab, TokenIsTheTextBeforeTheLastSpace) {
  struct Case {
    std::string content;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases{
      {"first 7\nsecond 3\n", {"first", "second"}},  // ids come from positions, not the file
      {"a 0\n\n\nb 1\n", {"a", "b"}},                // blank lines take no id
      {"a b c 5\n", {"a b c"}},
      {"  2\n", {" "}},        // last space at 1: the token is a space
      {" lead\n", {" lead"}},  // only space first: the whole line
      {"nospace\n", {"nospace"}},
      {"tail 4", {"tail"}},            // no final line feed
      {"x 0\r\ny\r\n", {"x", "y\r"}},  // carriage returns are not line ends
      {"\xE2\x96\x81the 1\n", {"\xE2\x96\x81the"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseVocab(c.content), c.want) << c.content;
}

TEST(Vocab, FileIsCutAtOneMebibyte) {
  test::TempDir dir;
  std::string content = "first 0\n";
  // Lines are added until the text is 5,000 bytes past the cap, so the cut is sure to fall inside
  // the content.
  for (int i = 1; content.size() < kVocabReadCap + 5000; ++i)
    content += strCat("token", i, " ", i, "\n");
  // The cut splits a line; its first part still counts as a token.
  const std::string kept = content.substr(0, kVocabReadCap);
  // The cut has to land mid-line for the partial last line to be tested; with this content it
  // does.
  ASSERT_NE(kept.back(), '\n');
  std::size_t want = parseVocab(kept).size();
  // Each line feed in the kept part ends one token and the cut piece adds one more, so the count
  // is the line feeds plus one.
  ASSERT_EQ(want, static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n')) + 1);
  std::string path = modelFolder(dir, "asr_blank.onnx", content);
  Result<LocalAsrEngine> engine;
  std::string err = stderrOf([&] { engine = initLocalAsr(path, false); });
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->vocab.size(), want);
  EXPECT_TRUE(
      hasLine(err, strCat("info: loaded ", want, " vocab tokens from ", dir.file("vocab.txt"))))
      << err;
}

// With use_gpu true the variable is trimmed of blanks and matched without regard to case: NVIDIA
// counts as CUDA, amd as ROCm, none as CPU, and unset, empty or gpu choose automatically.
TEST(LocalAsr, AcceleratorChoice) {
  test::TempDir dir;
  const std::string model = modelFolder(dir, "asr_blank.onnx", "a 0\nb 1\nc 2\nd 3\n");
  struct Case {
    std::optional<std::string> value;
    std::vector<std::string> lines;  // in order, among the messages
  };
  const std::vector<Case> cases{
      {std::nullopt, {"info: no ONNX GPU provider available, using CPU"}},
      {"", {"info: no ONNX GPU provider available, using CPU"}},
      {"gpu", {"info: no ONNX GPU provider available, using CPU"}},
      {" Cuda\t", {"warning: CUDA provider", "info: CUDA unavailable, using CPU"}},
      {"NVIDIA", {"warning: CUDA provider", "info: CUDA unavailable, using CPU"}},
      {"rocm", {"warning: ROCm provider", "info: ROCm unavailable, using CPU"}},
      {"amd\r\n", {"warning: ROCm provider", "info: ROCm unavailable, using CPU"}},
      {"CPU", {"info: local ONNX model forced to CPU"}},
      {"none", {"info: local ONNX model forced to CPU"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    if (c.value)
      ::setenv("ORRINDAL_LOCAL_ACCELERATOR", c.value->c_str(), 1);
    else
      ::unsetenv("ORRINDAL_LOCAL_ACCELERATOR");
    Result<LocalAsrEngine> engine;
    std::string err = stderrOf([&] { engine = initLocalAsr(model, true); });
    ASSERT_TRUE(engine) << err;
    // Each search starts where the previous line was found, so the lines must appear in the listed
    // order.
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      at = err.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n" << err;
    }
    // Quiet tries (auto) print no warnings of their own.
    if (c.lines.size() == 1) {
      EXPECT_EQ(err.find("warning:"), std::string::npos) << err;
    }
  }
  // Without use_gpu the variable is not looked at.
  ::setenv("ORRINDAL_LOCAL_ACCELERATOR", "cuda", 1);
  std::string err = stderrOf([&] { ASSERT_TRUE(initLocalAsr(model, false)); });
  EXPECT_EQ(err.find("CUDA"), std::string::npos) << err;
  EXPECT_EQ(err.find("GPU"), std::string::npos) << err;
  ::unsetenv("ORRINDAL_LOCAL_ACCELERATOR");
}

// A file is ready when it is non-empty, whatever it holds; a folder is ready only with vocab.txt,
// model.onnx and model.onnx.data all non-empty, so the empty data file makes hollow unready. The
// file check accepts the full folder, but the folder check accepts no plain file.
TEST(LocalModelPaths, Readiness) {
  test::TempDir dir;
  test::writeFile(dir.file("empty.bin"), "");
  test::writeFile(dir.file("anything.txt"), "x");
  for (const char* name :
       {"full/vocab.txt", "full/model.onnx", "full/model.onnx.data", "partial/vocab.txt",
        "partial/model.onnx", "hollow/vocab.txt", "hollow/model.onnx"})
    dir.write(name, "x");
  dir.write("hollow/model.onnx.data", "");
  struct Case {
    std::string path;
    bool ready, dir_ready;
  };
  const std::vector<Case> cases{
      {"", false, false},
      {dir.file("empty.bin"), false, false},
      {dir.file("anything.txt"), true, false},  // any non-empty file, unread
      {dir.file("full"), true, true},
      {dir.file("partial"), false, false},
      {dir.file("hollow"), false, false},
      {dir.file("missing"), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localModelReady(c.path), c.ready) << c.path;
    EXPECT_EQ(localModelDirReady(c.path), c.dir_ready) << c.path;
  }
  // The model file path is the folder plus /model.onnx; /m/x need not exist for it to be formed.
  EXPECT_EQ(localModelOnnxPath("/m/x"), "/m/x/model.onnx");
}

// USERPROFILE wins over HOME when both are set; with neither set, the folder cannot be named and
// NoHomeDir comes back.
TEST(LocalModelPaths, DefaultFolderFollowsTheHomeVariables) {
  ::setenv("USERPROFILE", "/profile", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(defaultModelDir().value(), "/profile/.orrindal/models/parakeet-ctc-0.6b");
  ::unsetenv("USERPROFILE");
  EXPECT_EQ(defaultModelDir().value(), "/home/u/.orrindal/models/parakeet-ctc-0.6b");
  ::unsetenv("HOME");
  EXPECT_EQ(defaultModelDir().error(), Error::NoHomeDir);
}

// VibeVoice engines over the fake server.
class VibeEngine : public testing::Test {
 protected:
  // Files with these two names make the folder a VibeVoice one, even with such short contents; the
  // engine starts the fake server named by ORRINDAL_VIBEASR_BIN, which keeps its log and scripted
  // replies in FAKE_ASR_DIR.
  void SetUp() override {
    test::writeFile(model_.file("vibeasr-vae-encoder-i8_s.gguf"), "vae");
    test::writeFile(model_.file("vibeasr-lm-i2_s-embed-q6_k.gguf"), "lm");
    ::setenv("ORRINDAL_VIBEASR_BIN", test::toolPath("fake_asr_server").c_str(), 1);
    ::setenv("FAKE_ASR_DIR", fake_.path().c_str(), 1);
    setVibeAsrTimeouts({.ready = 5, .reply_base = 5, .reply_per_audio_second = 0, .exit = 2});
  }
  void TearDown() override {
    // One server is shared between engines, so it is stopped under its lock after every test, and
    // each test starts with none running.
    std::lock_guard lock(vibeAsrServerLock());
    stopVibeAsrServer();
  }
  // Counts the "start " entries in the fake's log; the search resumes one past each match, so no
  // entry is counted twice.
  int startCount() const {
    std::string log = test::readFile(fake_.file("log"));
    int n = 0;
    for (std::size_t at = 0; (at = log.find("start ", at)) != std::string::npos; ++at) ++n;
    return n;
  }
  test::TempDir model_, fake_;
};

// The second engine finds the server the first one started; releasing the first leaves it running,
// since the second still transcribes and the log shows one start.
TEST_F(VibeEngine, GgufFolderSharesOneServerAcrossEngines) {
  // ONNX files beside the GGUF pair do not matter.
  test::writeFile(model_.file("model.onnx"), "x");
  Result<LocalAsrEngine> first;
  // use_gpu is true here, yet the VibeVoice engine reports that it stays on its CPU kernels.
  std::string err = stderrOf([&] { first = initLocalAsr(model_.path(), true); });
  ASSERT_TRUE(first) << err;
  EXPECT_EQ(first->kind, LocalAsrKind::vibe);
  EXPECT_TRUE(hasLine(err,
                      "info: VibeVoice BitNet uses its optimized CPU kernels; GPU remains "
                      "available to ONNX models"))
      << err;
  auto second = initLocalAsr(model_.path(), false);
  ASSERT_TRUE(second);
  deinitLocalAsr(*first);
  auto text = transcribeLocal(*second, tone(16'000, 16'000), 16'000);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "hello");
  EXPECT_EQ(startCount(), 1);
}

// reply.1 holds only the end marker, an empty transcript, so the first request fails with
// EmptyTranscript and the server is restarted once before reply.2 answers.
TEST_F(VibeEngine, RestartsOnceAfterAFailedRequest) {
  auto engine = initLocalAsr(model_.path(), false);
  ASSERT_TRUE(engine);
  test::writeFile(fake_.file("reply.1"), "---END---\n");
  test::writeFile(fake_.file("reply.2"), "after restart\n---END---\n");
  Result<TranscriptText> text;
  std::string err = stderrOf([&] { text = transcribeLocal(*engine, tone(1600, 16'000), 16'000); });
  ASSERT_TRUE(text) << err;
  EXPECT_EQ(text->text, "after restart");
  EXPECT_TRUE(
      hasLine(err, "warning: VibeVoice server failed (error.EmptyTranscript), restarting once"))
      << err;
  EXPECT_EQ(startCount(), 2);

  // A server that died between requests is replaced by the same single restart.
  test::writeFile(fake_.file("reply.3"), "third\n---END---\n");
  ::kill(vibeAsrServerPid(), SIGKILL);
  err = stderrOf([&] { text = transcribeLocal(*engine, tone(1600, 16'000), 16'000); });
  ASSERT_TRUE(text) << err;
  EXPECT_EQ(text->text, "third");
  EXPECT_EQ(startCount(), 3);

  // Only one restart: a second failure is the result.
  test::writeFile(fake_.file("reply"), "[ERROR] no\n---END---\n");
  // The error reply fails the request, the server restarts once (4 starts), the error comes again,
  // and that second failure is the result.
  text = transcribeLocal(*engine, tone(1600, 16'000), 16'000);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), Error::VibeAsrInferenceFailed);
  EXPECT_EQ(startCount(), 4);

  // A server that hears nothing twice (blanks only, Unicode ones too) heard nothing: the modes
  // end that as a silent recording, not as a failed server.
  test::writeFile(fake_.file("reply"), "\u00a0 \u3000\n---END---\n");
  err = stderrOf([&] { text = transcribeLocal(*engine, tone(1600, 16'000), 16'000); });
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), Error::DegenerateTranscript);
  EXPECT_TRUE(
      hasLine(err, "warning: VibeVoice server failed (error.EmptyTranscript), restarting once"))
      << err;
}

}  // namespace
}  // namespace orrindal
