// Local dictation: the real binary under Xvfb with the private PulseAudio microphone, driven by
// xdotool keys, with a stand-in recogniser that always says the same thing (asr_blank beside a
// vocabulary of the test's choosing); the "Transcribing..." frame through the draw trace; and the
// local fallback transcription in-process.
#include "speech/local_dictation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/clipboard.h"
#include "gfx/gfx_test_support.h"
#include "platform/process.h"
#include "speech/overlay.h"
#include "tests/support/hanging_tool.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace orrindal {
namespace {

using test::StderrCapture;

// asr_blank emits its last token (id 3) once, whatever it hears.
std::string sayingModel(const test::TempDir& dir, const std::string& token) {
  // asr_blank's top score is id 3 in every frame and the decoder emits it once, so the model says
  // whatever token the vocabulary puts at id 3; the return value is the model file, with vocab.txt
  // beside it.
  fs::create_directories(dir.file("model"));
  fs::copy_file(test::modelPath("asr_blank.onnx"), dir.file("model/model.onnx"));
  test::writeFile(dir.file("model/vocab.txt"), "a 0\nb 1\nc 2\n" + token + " 3\n");
  return dir.file("model/model.onnx");
}

// The expected results show these markers becoming word gaps, with no leading space in the pasted
// text.
const std::string kHelloWorld = "\xe2\x96\x81hello\xe2\x96\x81world";  // reads "hello world"
const std::string kPrivetMir = "\xe2\x96\x81привет\xe2\x96\x81мир";  // reads "привет мир"

using test::hasLine;

// A missing history folder yields no names; sorting puts a recording's .opus before its .txt,
// which the extension checks rely on.
std::vector<std::string> historyFiles(const test::TempDir& home) {
  std::vector<std::string> names;
  const std::string dir = home.file(".orrindal/audio-history");
  if (fs::exists(dir)) names = test::listDir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps each name from its last dot on; every history name is expected to have one.
std::vector<std::string> extensions(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (auto& n : names) out.push_back(n.substr(n.rfind('.')));
  return out;
}

// One `--transcribe` run through its recording window, with a tone played into the microphone
// (unless `playTone` is false) before `key` ends it.
test::RecordingRun dictate(const test::TempDir& home, const std::string& key,
                           const std::string& path, bool playTone = true) {
  // Static, so the tone file is written on the first call and reused by every later dictation in
  // the process.
  static test::TempDir wav;
  const std::string tone = wav.file("tone.wav");
  if (!test::fileExists(tone)) test::writeSineWav(tone, 48'000, 1.0, 440, 0.5);
  // PATH decides which xdotool and xclip the program can find, and ffmpeg is named outright so
  // that a trimmed PATH never hides it; without playTone no sound is played into the microphone.
  auto r = test::driveRecording(
      {.args = {"--transcribe"},
       .env = {{"HOME", home.path()}, {"PATH", path}, {"ORRINDAL_FFMPEG_BIN", "/usr/bin/ffmpeg"}},
       .keys = {key},
       .sound = playTone ? std::optional(tone) : std::nullopt});
  EXPECT_EQ(r.windows, 1) << "no recording window\n" << r.err;
  return r;
}

class LocalDictation : public ::testing::Test {
 protected:
  // Every dictation test needs the virtual display and the private microphone running first.
  void SetUp() override {
    test::ensureXvfb();
    test::ensurePulse();
  }
  // The model path goes into the JSON without escaping, so it must hold no quote or backslash.
  void configure(const std::string& modelPath) {
    home.write(".orrindal/config.json", "{\"model_path\":\"" + modelPath + "\"}");
  }
  test::TempDir home, models;
};

// With no config and no default model, the run exits 1 before any audio line and prints exactly
// these two lines.
TEST_F(LocalDictation, NoModelFailsBeforeTheMicrophone) {
  auto r = test::runBinary({"--transcribe"}, {{"HOME", home.path()}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "error: no local model installed. run: orrindal --download-model (or click Download "
            "Model in --gui)\nerror: NoModelPath\n");
}

// The configured file does not exist, so the program loads the folder under HOME instead; Escape
// cancels the take, the last line is the cancel notice and nothing is saved to history.
TEST_F(LocalDictation, CancelUsesTheDefaultFolderWhenTheSettingIsUnusable) {
  const std::string folder = home.file(".orrindal/models/parakeet-ctc-0.6b");
  fs::create_directories(folder);
  for (auto* f : {"model.onnx", "model.onnx.data", "vocab.txt"})
    fs::copy_file(test::modelPath("asr_length") + "/" + f, folder + "/" + f);
  configure(home.file("nowhere.onnx"));
  auto r = dictate(home, "Escape", "/usr/bin:/bin");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(hasLine(r.err, "info: loading model: " + folder + "/model.onnx")) << r.err;
  EXPECT_TRUE(hasLine(r.err, "info: opening audio (rate=16000)")) << r.err;
  EXPECT_TRUE(r.err.ends_with("info: cancelled\n")) << r.err;
  EXPECT_EQ(historyFiles(home), std::vector<std::string>{});
}

// The stub plays the focused application: it fetches the clipboard a moment after Ctrl+V.
TEST_F(LocalDictation, PastesIntoTheProbedWindowAndRestoresTheClipboard) {
  // The stub logs each call's arguments, reports window 4194311, and on key reads the clipboard
  // 0.1 s later in the background, writing through a .tmp file and a rename so the test never
  // reads half a file; to read "hello world" there, the program must still hold the transcript on
  // the clipboard at that moment and only then put "earlier text" back.
  test::TempDir stub;
  const std::string pasted = stub.file("pasted");
  test::writeStub(stub.path(), "xdotool",
                  "printf '%s\\n' \"$*\" >> '" + stub.file("calls") +
                      "'\n"
                      "case $1 in\n"
                      "  getactivewindow) echo 4194311 ;;\n"
                      "  key) (sleep 0.1; xclip -selection clipboard -o > '" +
                      pasted +
                      ".tmp';"
                      " mv '" +
                      pasted + ".tmp' '" + pasted +
                      "') </dev/null >/dev/null 2>&1 & ;;\n"
                      "esac\n");
  configure(sayingModel(models, kHelloWorld));
  ASSERT_TRUE(clipboardWriteText("earlier text"));
  auto r = dictate(home, "Return", stub.path() + ":/usr/bin:/bin");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(hasLine(r.err, "info: result: hello world")) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  // History is saved before preprocessing and compressed only after the result, as the ordered
  // search checks.
  const auto order = {"info: recorded ", "info: saved audio history: ", "info: preprocessed: ",
                      "info: result: hello world", "info: compressed audio history: "};
  std::size_t at = 0;
  for (const char* part : order) {
    at = r.err.find(part, at);
    ASSERT_NE(at, std::string::npos) << part << " in order:\n" << r.err;
  }
  // The paste lands after the program has moved on, so the test waits for the renamed file to
  // appear.
  EXPECT_TRUE(test::waitFor([&] { return test::fileExists(pasted); }, 30));
  EXPECT_EQ(test::readFile(pasted), "hello world");
  // The window is probed, activated with --sync, then sent ctrl+v with modifiers cleared, in that
  // order and with no other call.
  EXPECT_EQ(test::readFile(stub.file("calls")),
            "getactivewindow\nwindowactivate --sync 4194311\nkey --clearmodifiers ctrl+v\n");
  EXPECT_EQ(clipboardReadText(), "earlier text");
  auto files = historyFiles(home);
  // The sorted names give .opus then .txt; the recording's name ends in -local and the text file
  // holds the pasted transcript.
  ASSERT_EQ(extensions(files), (std::vector<std::string>{".opus", ".txt"}));
  EXPECT_TRUE(files[0].ends_with("-local.opus"));
  EXPECT_EQ(test::readFile(home.file(".orrindal/audio-history/" + files[1])), "hello world");
}

// A recogniser that spells another script is heard like one that spells English: its text is
// pasted and kept in the history.
TEST_F(LocalDictation, ATranscriptInAnotherScriptIsPastedAndKept) {
  // This stub reads the clipboard at once inside key, so the paste is complete when the program
  // goes on.
  test::TempDir stub;
  const std::string pasted = stub.file("pasted");
  test::writeStub(stub.path(), "xdotool",
                  "case $1 in\n"
                  "  getactivewindow) echo 4194311 ;;\n"
                  "  key) xclip -selection clipboard -o > '" +
                      pasted + ".tmp' && mv '" + pasted + ".tmp' '" + pasted +
                      "' ;;\n"
                      "esac\n");
  configure(sayingModel(models, kPrivetMir));
  auto r = dictate(home, "Return", stub.path() + ":/usr/bin:/bin");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(hasLine(r.err, "info: result: привет мир")) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_EQ(test::readFile(pasted), "привет мир");
  auto files = historyFiles(home);
  ASSERT_EQ(extensions(files), (std::vector<std::string>{".opus", ".txt"}));
  EXPECT_EQ(test::readFile(home.file(".orrindal/audio-history/" + files[1])), "привет мир");
}

// PATH holds only xclip, so the program finds no xdotool; the transcript is left on the clipboard
// instead of the earlier text, and the history is still written.
TEST_F(LocalDictation, WithoutXdotoolTheTextStaysOnTheClipboard) {
  test::TempDir onlyXclip;
  fs::create_symlink("/usr/bin/xclip", onlyXclip.file("xclip"));
  configure(sayingModel(models, kHelloWorld));
  ASSERT_TRUE(clipboardWriteText("earlier text"));
  // The keys of this test come from the real xdotool; the program itself cannot find one.
  auto r = dictate(home, "Return", onlyXclip.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(hasLine(r.err,
                      "warning: paste failed: error.FileNotFound (xdotool not found), copying to "
                      "clipboard"))
      << r.err;
  EXPECT_EQ(clipboardReadText(), "hello world");
  EXPECT_EQ(extensions(historyFiles(home)), (std::vector<std::string>{".opus", ".txt"}));
}

// A keystroke that fails (xdotool exits 1, as it does without a display) or never ends may not
// have reached the window: the warning names xdotool, the transcript stays on the clipboard and
// the earlier text is not put back over it. A hanging xdotool is ended by the program.
TEST_F(LocalDictation, AFailedOrHangingKeystrokeLeavesTheTextOnTheClipboard) {
  configure(sayingModel(models, kHelloWorld));
  struct Case {
    const char* name;
    bool hangs;
    std::string warning;
  } cases[] = {
      {"exits 1", false,
       "warning: paste failed: error.PasteFailed (xdotool failed), copying to clipboard"},
      {"never ends", true,
       "warning: paste failed: error.Timeout (xdotool did not finish), copying to clipboard"},
  };
  // In both cases the three calls match a working paste, so the failure lies in the keystroke
  // alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir stub;
    // The window probe and its activation answer; the keystroke fails or waits for ever.
    const std::string body = "printf '%s\\n' \"$*\" >> '" + stub.file("calls") +
                             "'\n"
                             "case $1 in\n"
                             "  getactivewindow) echo 4194311; exit 0 ;;\n"
                             "  windowactivate) exit 0 ;;\n"
                             "esac\n";
    std::optional<test::HangingTool> hang;
    // The hanging case hands the same body to HangingTool; the failing case appends a display
    // error and exit status 1.
    if (c.hangs)
      hang.emplace(stub.path(), "xdotool", body);
    else
      test::writeStub(stub.path(), "xdotool", body + "echo \"Can't open display\" >&2; exit 1");
    ASSERT_TRUE(clipboardWriteText("earlier text"));
    auto r = dictate(home, "Return", stub.path() + ":/usr/bin:/bin");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(hasLine(r.err, c.warning)) << r.err;
    EXPECT_EQ(test::readFile(stub.file("calls")),
              "getactivewindow\nwindowactivate --sync 4194311\nkey --clearmodifiers ctrl+v\n");
    EXPECT_EQ(clipboardReadText(), "hello world");
    // After its timeout the program must end the waiting xdotool; the test allows kStartSeconds
    // for that.
    if (hang) {
      EXPECT_TRUE(test::waitFor([&] { return !hang->anyWaiting(); }, test::kStartSeconds))
          << "the program left xdotool running";
    }
  }
}

// Each recording reaches the recogniser but yields no usable text: filler and punctuation exit 0
// as nothing said, a model with integer output exits 1, and none prints a result or touches the
// clipboard.
TEST_F(LocalDictation, TextsThatAreNotUsedLeaveTheClipboardAlone) {
  struct Case {
    std::string what;
    std::string model;  // a vocabulary token for asr_blank, or a model file
    std::string line;
    int exit_code;  // filler is nothing said; a model that fails fails the mode
  };
  const std::vector<Case> cases{
      {"filler", "um", "warning: transcription returned degenerate result: um", 0},
      // The recogniser itself refuses a text of punctuation only.
      {"punctuation", "?!", "warning: transcription returned no text", 0},
      {"a failing model", test::modelPath("asr_int.onnx"), "error: transcription failed", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir caseHome, caseModels;
    std::string model = c.model;
    // Values starting with / are model files, copied into their own folder with a four-token
    // vocabulary; the others are tokens for asr_blank.
    if (!model.starts_with("/")) {
      model = sayingModel(caseModels, c.model);
    } else {
      fs::create_directories(caseModels.file("m"));
      fs::copy_file(c.model, caseModels.file("m/model.onnx"));
      test::writeFile(caseModels.file("m/vocab.txt"), "a 0\nb 1\nc 2\nd 3\n");
      model = caseModels.file("m/model.onnx");
    }
    // Each case gets its own home, so the history files of one case never count in another.
    caseHome.write(".orrindal/config.json", "{\"model_path\":\"" + model + "\"}");
    ASSERT_TRUE(clipboardWriteText("earlier text"));
    auto r = dictate(caseHome, "Return", "/usr/bin:/bin");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(hasLine(r.err, c.line)) << r.err;
    EXPECT_EQ(r.err.find("info: result:"), std::string::npos) << r.err;
    EXPECT_EQ(clipboardReadText(), "earlier text");
    // The recording is kept (compressed), without a transcript.
    EXPECT_EQ(extensions(historyFiles(caseHome)), std::vector<std::string>{".opus"});
  }
}

TEST_F(LocalDictation, AMicrophoneThatDeliversNothingIsSilence) {
  configure(sayingModel(models, kHelloWorld));
  // Suspending the virtual source makes the microphone deliver no samples at all; it is resumed
  // right after the run, before any check can stop the test.
  ASSERT_EQ(runQuiet({"pactl", "suspend-source", "virtmic", "1"}, test::toolRun()), 0);
  auto r = dictate(home, "Return", "/usr/bin:/bin", false);
  (void)runQuiet({"pactl", "suspend-source", "virtmic", "0"}, test::toolRun());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // With zero samples the history save fails with EmptyAudio, preprocessing still runs, and the
  // take ends as silence with nothing saved.
  EXPECT_TRUE(
      r.err.ends_with("info: recorded 0 samples\n"
                      "warning: audio history save failed: error.EmptyAudio\n"
                      "info: preprocessed: 0 samples\n"
                      "info: silence only, skipping\n"))
      << r.err;
  EXPECT_EQ(historyFiles(home), std::vector<std::string>{});
}

// The trace records each draw call: the clear, a background rectangle, a 2-pixel outline, twelve
// dots and the caption, 16 in all.
TEST(TranscribingScreen, RingOfFadingDotsAndCentredCaption) {
  gfx::useScriptedPlatform();
  ASSERT_TRUE(initOverlayWindow(420, 130, "Orrindal"));
  loadOverlayFont();
  gfx::startDrawTrace();
  BeginDrawing();
  drawTranscribingFrame(0.15f);
  EndDrawing();
  auto ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  ASSERT_EQ(ops.size(), 16u);
  EXPECT_EQ(ops[0].kind, gfx::DrawKind::Clear);
  EXPECT_EQ(ops[1].kind, gfx::DrawKind::Rectangle);
  EXPECT_EQ(ops[2].kind, gfx::DrawKind::RectangleLines);
  EXPECT_EQ(ops[2].thick, 2);
  // Dot i sits at angle 0.15 + (i - 1) * 30 degrees on a 20-pixel circle around (210, 55).
  const int xs[12] = {229, 225, 217, 207, 197, 191, 190, 194, 202, 212, 222, 228};
  const int ys[12] = {57, 67, 73, 74, 70, 62, 52, 42, 36, 35, 39, 47};
  for (int i = 0; i < 12; ++i) {
    const auto& dot = ops[3 + i];
    SCOPED_TRACE(i + 1);
    ASSERT_EQ(dot.kind, gfx::DrawKind::Circle);
    EXPECT_EQ(dot.a.x, xs[i]);
    EXPECT_EQ(dot.a.y, ys[i]);
    EXPECT_EQ(dot.radius, 3);
    EXPECT_EQ(dot.color.r, 77);
    EXPECT_EQ(dot.color.g, 179);
    EXPECT_EQ(dot.color.b, 255);
    // Dot alpha rises with the index and is truncated: dot 1 gets 1/12 × 255 = 21.25, so 21, and
    // dot 12 gets 255.
    EXPECT_EQ(dot.color.a, static_cast<int>((i + 1) / 12.0f * 255.0f));
  }
  EXPECT_EQ(ops[3].color.a, 21);
  const auto& caption = ops[15];
  EXPECT_EQ(caption.text, "Transcribing...");
  EXPECT_EQ(caption.rec.y, 100);
  EXPECT_EQ(caption.fontSize, 16);
  // The caption is centred across the 420-pixel width using its measured width at size 16.
  EXPECT_FLOAT_EQ(caption.rec.x, (420 - measureOverlayText("Transcribing...", 16)) / 2);
  closeOverlayWindow();
  gfx::useRealPlatform();
}

// Each case loads the model, transcribes 8,000 samples of a constant 0.2 and releases it within
// one call; the error and the last printed line tell apart no path, an empty path, a failed load,
// a failed run and the two degenerate results.
TEST(LocalInferenceFallback, LoadsTranscribesAndReleasesPerCall) {
  test::TempDir dir;
  const std::string hello = sayingModel(dir, kHelloWorld);
  test::TempDir fillerDir;
  const std::string filler = sayingModel(fillerDir, "um");
  test::TempDir punctuationDir;
  const std::string punctuation = sayingModel(punctuationDir, "?!");
  test::TempDir cyrillicDir;
  const std::string cyrillic = sayingModel(cyrillicDir, kPrivetMir);
  test::TempDir intDir;
  fs::copy_file(test::modelPath("asr_int.onnx"), intDir.file("model.onnx"));
  test::writeFile(intDir.file("vocab.txt"), "a 0\nb 1\nc 2\nd 3\n");
  struct Case {
    std::optional<std::string> model;
    Result<std::string> text;
    std::string line;  // the last line printed
  };
  const std::vector<Case> cases{
      {std::nullopt, Unexpected(Error::NoModelPath),
       "error: no transcription: cloud failed, no local model"},
      {"", Unexpected(Error::NoModelPath),
       "error: no transcription: cloud failed, empty model path"},
      {dir.file("missing.onnx"), Unexpected(Error::OrtFailure),
       "error: local model init failed: error.OrtFailure"},
      {intDir.file("model.onnx"), Unexpected(Error::OrtFailure),
       "error: local transcribe failed: error.OrtFailure"},
      {filler, Unexpected(Error::DegenerateTranscript),
       "warning: local fallback returned degenerate transcript: um"},
      {punctuation, Unexpected(Error::DegenerateTranscript),
       "warning: local fallback returned no text"},
      {hello, "hello world", "info: ctc decode fallback selected alternate blank id"},
      {cyrillic, "привет мир", "info: ctc decode fallback selected alternate blank id"},
  };
  const std::vector<float> samples(8000, 0.2f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.value_or("(none)"));
    Config config;
    config.model_path = c.model;
    StderrCapture err;
    EXPECT_EQ(localInferenceFallback(config, samples), c.text);
    const std::string log = err.text();
    EXPECT_TRUE(log.ends_with(c.line + "\n")) << log;
    // The start line is printed only when a non-empty model path is configured; both cases without
    // a usable path end before it.
    EXPECT_EQ(hasLine(log, "info: local inference fallback"), c.model && !c.model->empty()) << log;
  }
}

}  // namespace
}  // namespace orrindal
