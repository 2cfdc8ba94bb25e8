// The speech round trip: text normalisation, temporary paths, and `--conversation-e2e` through
// the real binary with the stand-in synthesis assets, real ffmpeg and the asr_length stand-in
// recogniser (whose transcript spells the length of the audio it heard).
#include "modes/conversation_e2e.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace orrindal {
namespace {

TEST(ConversationE2eNormalize, CaseDigitsSeparatorsAndOkay) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Hello, OK!", "hello okay"},
      {"hello okay", "hello okay"},
      {"Hello, O.K.", "hello o k"},
      {"Don't STOP--now!", "don t stop now"},
      {"  ...leading and trailing!?  \n", "leading and trailing"},
      {"ok OK Ok okay oks book ok", "okay okay okay okay oks book okay"},
      {"Room 101\tis\r\nfree", "room 101 is free"},
      // Every byte of a non-ASCII character separates words.
      {"caf\xc3\xa9"
       "au lait",
       "caf au lait"},
      {"", ""},
      {" ,.!? -- \t", ""},
      {"\xe6\x97\xa5\xe6\x9c\xac \xc3\xa9", ""},
  };
  for (auto& [in, want] : cases) EXPECT_EQ(normalizeForComparison(in), want) << "'" << in << "'";
}

TEST(ConversationE2eTempPath, PrivateFolderInsideTmpdir) {
  test::TempDir dir;
  auto check = [](const std::string& path, const std::string& base, const std::string& ext) {
    // base + "/orrindal-<pid>-XXXXXX/orrindal-conversation-e2e-<nanoseconds>.<ext>"
    ASSERT_EQ(path.rfind(base + "/orrindal-", 0), 0u) << path;
    EXPECT_EQ(path.find("//"), std::string::npos) << path;
    const std::string folder(fs::path(path).parent_path());
    EXPECT_EQ(fs::path(folder).parent_path().string(), base) << path;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string name = fs::path(path).filename();
    const std::string prefix = "orrindal-conversation-e2e-";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    ASSERT_GT(name.size(), prefix.size() + ext.size() + 1) << name;
    EXPECT_EQ(name.substr(name.size() - ext.size() - 1), "." + ext);
    const std::string stamp =
        name.substr(prefix.size(), name.size() - prefix.size() - ext.size() - 1);
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << name;
    EXPECT_GE(stamp.size(), 19u) << name;  // nanoseconds since 1970
  };
  {
    test::ScopedEnv tmp("TMPDIR", dir.path() + "///");
    auto wav = e2eTempPath("wav");
    auto f32 = e2eTempPath("f32");
    ASSERT_TRUE(wav && f32);
    check(*wav, dir.path(), "wav");
    check(*f32, dir.path(), "f32");
    EXPECT_NE(*wav, *f32);
  }
  {
    test::ScopedEnv tmp("TMPDIR", std::nullopt);
    auto wav = e2eTempPath("wav");
    ASSERT_TRUE(wav);
    check(*wav, "/tmp", "wav");
  }
}

class ConversationE2eMode : public testing::Test {
 protected:
  void SetUp() override {
    assets_ = test::makeTtsAssets(dir_);
    fs::create_directories(dir_.file("tmp"));
    fs::create_directories(dir_.file("bin"));
    fs::create_directories(dir_.file("nobin"));
    setConfig(model_);
  }
  void setConfig(const std::optional<std::string>& model,
                 const std::string& assets_dir = std::string()) {
    std::string json =
        R"({"tts_assets_dir":")" + (assets_dir.empty() ? assets_ : assets_dir) + "\"";
    if (model) json += R"(,"model_path":")" + *model + "\"";
    dir_.write("home/.orrindal/config.json", json + "}");
  }
  // An ffmpeg ahead of the real one: the tempo step (its sixth argument is "-filter:a") copies
  // its input; the conversion runs `conversion`, with the output path in $12.
  void stubConversion(const std::string& conversion) {
    test::writeStub(dir_.file("bin"), "ffmpeg",
                    "if [ \"$6\" = -filter:a ]; then /bin/cp \"$5\" \"$8\"; exit 0; fi\n"
                    "printf '%s\\n' \"$@\" > '" +
                        dir_.file("conversion.args") + "'\n" + conversion);
  }
  // PATH is `path_dir` alone (/bin is /usr/bin here, so adding it would bring the real ffmpeg).
  test::BinaryRun run(std::vector<std::string> words, const std::string& path_dir = "/usr/bin") {
    words.insert(words.begin(), "--conversation-e2e");
    // TMPDIR with a trailing slash: the paths must still come out right. A fixed noise seed
    // makes texts of one length give the very same speech (and so the same tempo-step length).
    return test::runBinary(words, {{"HOME", dir_.file("home")},
                                   {"TMPDIR", dir_.file("tmp") + "/"},
                                   {"PATH", path_dir},
                                   {"ORRINDAL_TTS_SEED", "7"}});
  }
  // What the run left in TMPDIR: nothing at all, the private folder included.
  std::vector<std::string> leftovers() const { return test::listDir(dir_.file("tmp")); }
  static std::string lineAfter(const std::string& err, const std::string& prefix) {
    auto at = ("\n" + err).find("\n" + prefix);
    if (at == std::string::npos) return "";
    auto end = err.find('\n', at);
    return err.substr(at + prefix.size(), end - at - prefix.size());
  }

  test::TempDir dir_;
  std::string assets_;
  const std::string model_ = test::modelPath("asr_length") + "/model.onnx";
};

TEST_F(ConversationE2eMode, MismatchThenTheHeardTextMatches) {
  // Eleven characters of text; the recogniser answers with the audio's frame counts, which
  // differ from the words.
  auto first = run({"Hello", "world"});
  EXPECT_EQ(first.exit_code, 1) << first.err;
  const std::string heard = lineAfter(first.err, "transcript: ");
  ASSERT_EQ(heard.size(), 11u) << first.err;
  EXPECT_NE(first.err.find("\nexpected: Hello world\ntranscript: " + heard +
                           "\nerror: conversation e2e mismatch: expected normalized \"hello "
                           "world\", got \"" +
                           heard + "\"\nerror: TranscriptMismatch\n"),
            std::string::npos)
      << first.err;
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // The heard text is eleven characters too, so its speech has the same length and the
  // recogniser hears it back exactly. The markdown is stripped before speaking (else the audio
  // would be longer) while the expected line shows the operands as given.
  const std::string marked = "**" + heard.substr(0, 5) + "**";
  auto second = run({marked, heard.substr(6)});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.err.find("\nexpected: " + marked + " " + heard.substr(6) +
                            "\ntranscript: " + heard + "\n"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.err.find("error"), std::string::npos) << second.err;
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ConversationE2eMode, ConversionArgumentsAndSampleRate) {
  stubConversion("exec /usr/bin/ffmpeg \"$@\"");
  auto at16k = run({"hello"}, dir_.file("bin"));
  EXPECT_EQ(at16k.exit_code, 1) << at16k.err;  // frame counts are never "hello"
  const std::string heard16k = lineAfter(at16k.err, "transcript: ");
  ASSERT_FALSE(heard16k.empty()) << at16k.err;

  dir_.write("home/.orrindal/config.json", R"({"tts_assets_dir":")" + assets_ +
                                               R"(","model_path":")" + model_ +
                                               R"(","sample_rate":8000})");
  auto r = run({"hello"}, dir_.file("bin"));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string args = test::readFile(dir_.file("conversion.args"));
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < args.size();) {
    auto end = args.find('\n', at);
    lines.push_back(args.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 12u) << args;
  const std::vector<std::string> fixed{"-y", "-loglevel", "error", "-i"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), fixed);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 11),
            (std::vector<std::string>{"-ac", "1", "-ar", "8000", "-f", "f32le"}));
  EXPECT_TRUE(lines[4].starts_with(dir_.file("tmp") + "/orrindal-")) << lines[4];
  EXPECT_TRUE(lines[4].ends_with(".wav")) << lines[4];
  EXPECT_TRUE(lines[11].ends_with(".f32")) << lines[11];
  EXPECT_EQ(fs::path(lines[4]).parent_path(), fs::path(lines[11]).parent_path());
  // The recogniser is told the 8 kHz rate and converts back to 16 kHz: the same frames as the
  // 16 kHz run, not half of them.
  EXPECT_EQ(lineAfter(r.err, "transcript: "), heard16k) << r.err;
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ConversationE2eMode, FailuresCleanUpAndSkipTheRecogniser) {
  // Wherever a failure comes before the transcription, the recogniser must not have been loaded:
  // its path names nothing, which would fail with an error of its own.
  const std::string noModel = dir_.file("no-such-model.onnx");
  struct Case {
    std::string what;
    std::vector<std::string> words;
    std::optional<std::string> model;
    std::string assets;      // empty: the stand-in assets
    std::string conversion;  // the stub ffmpeg's conversion; empty: no ffmpeg on PATH at all
    std::string err;
  };
  const std::vector<Case> cases{
      {"empty text",
       {""},
       model_,
       "",
       "exit 0",
       "error: usage: orrindal --conversation-e2e \"text to round-trip\"\nerror: MissingArg\n"},
      {"no model_path", {"hello"}, std::nullopt, "", "exit 0", "error: NoModelPath\n"},
      {"no assets",
       {"hello"},
       noModel,
       dir_.file("no-assets"),
       "exit 0",
       "error: AssetsNotFound\n"},
      {"no ffmpeg", {"hello"}, noModel, "", "", "error: FileNotFound\n"},
      {"ffmpeg fails", {"hello"}, noModel, "", "echo broken >&2; exit 1", "error: FfmpegFailed\n"},
      {"ffmpeg killed", {"hello"}, noModel, "", "kill -9 $$", "error: FfmpegFailed\n"},
      {"under one sample", {"hello"}, noModel, "", "printf abc > \"${12}\"", "error: InvalidPcm\n"},
      {"no output", {"hello"}, noModel, "", "exit 0", "error: FileNotFound\n"},
  };
  for (const auto& c : cases) {
    setConfig(c.model, c.assets);
    fs::remove(dir_.file("conversion.args"));
    std::string pathDir = dir_.file("nobin");
    if (!c.conversion.empty()) {
      stubConversion(c.conversion);
      pathDir = dir_.file("bin");
    }
    auto r = run(c.words, pathDir);
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
    // Nothing is synthesized or converted before the text and model path are known good.
    if (c.err.find("MissingArg") != std::string::npos ||
        c.err.find("NoModelPath") != std::string::npos ||
        c.err.find("AssetsNotFound") != std::string::npos) {
      EXPECT_FALSE(test::fileExists(dir_.file("conversion.args"))) << c.what;
    }
  }
}

}  // namespace
}  // namespace orrindal
