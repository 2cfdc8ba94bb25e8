// The audio history folder: where it is, the WAV bytes, transcripts, Opus compression with the
// real ffmpeg (and stub encoders that fail), and the grouped, ordered listing.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/env.h"
#include "platform/leftovers.h"
#include "speech/audio_history.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value)
      : name_(name), old_(getEnv(name)) {
    set(value);
  }
  ~ScopedEnv() { set(old_); }

 private:
  void set(const std::optional<std::string>& v) {
    if (v)
      ::setenv(name_, v->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

int modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<int>(st.st_mode & 0777);
}

std::uint32_t u32At(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::uint16_t u16At(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    (static_cast<unsigned char>(s[at + 1]) << 8));
}

Config withDir(const std::string& dir) {
  Config c;
  c.audio_history_dir = dir;
  return c;
}

TEST(HistoryDir, SettingHomeAndTilde) {
  struct Case {
    std::optional<std::string> setting, home;
    Result<std::string> dir;
  } cases[] = {
      {std::nullopt, "/h", std::string("/h/.orrindal/audio-history")},
      {"~/voice", "/h", std::string("/h/voice")},
      {"~/", "/h", std::string("/h/")},
      {"~", "/h", std::string("~")},
      {"~\\voice", "/h", std::string("~\\voice")},
      {"/data/hist", std::nullopt, std::string("/data/hist")},
      {"rel/hist", std::nullopt, std::string("rel/hist")},
      {std::nullopt, std::nullopt, Unexpected(Error::NoHomeDir)},
      {"~/voice", std::nullopt, Unexpected(Error::NoHomeDir)},
  };
  // USERPROFILE never stands in for HOME here.
  ScopedEnv profile("USERPROFILE", "/profile");
  for (auto& c : cases) {
    ScopedEnv home("HOME", c.home);
    Config config;
    config.audio_history_dir = c.setting;
    EXPECT_EQ(historyDirPath(config), c.dir) << c.setting.value_or("(unset)");
  }
}

TEST(SaveAudioHistory, WritesAFloatWavNamedByStampAndMode) {
  test::TempDir home;
  std::string dir = home.file("hist");
  std::vector<float> samples(16'000);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(i) / 16'000.f - 0.5f;
  samples[7] = -0.0f;
  testing::internal::CaptureStderr();
  auto saved = saveAudioHistory(withDir(dir), {samples.data(), samples.size(), 16'000, 1}, "cloud");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(saved) << errorName(saved.error());

  EXPECT_EQ(saved->mode, "cloud");
  ASSERT_TRUE(saved->stem.starts_with(dir + "/"));
  std::string base = saved->stem.substr(dir.size() + 1);
  EXPECT_EQ(base.size(), 19u + 6u) << base;
  EXPECT_EQ(base.find_first_not_of("0123456789"), 19u);
  EXPECT_TRUE(base.ends_with("-cloud"));
  const std::string wav = saved->stem + ".wav";
  EXPECT_EQ(err, "info: saved audio history: " + wav + "\n");
  EXPECT_EQ(test::listDir(dir), std::vector<std::string>{base + ".wav"});

  std::string bytes = test::readFile(wav);
  ASSERT_EQ(bytes.size(), 64'044u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(u32At(bytes, 4), 64'036u);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32At(bytes, 16), 16u);
  EXPECT_EQ(u16At(bytes, 20), 3);  // IEEE float
  EXPECT_EQ(u16At(bytes, 22), 1);
  EXPECT_EQ(u32At(bytes, 24), 16'000u);
  EXPECT_EQ(u32At(bytes, 28), 64'000u);
  EXPECT_EQ(u16At(bytes, 32), 4);
  EXPECT_EQ(u16At(bytes, 34), 32);
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(u32At(bytes, 40), 64'000u);
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the file holds the floats' bytes
  EXPECT_EQ(std::memcmp(bytes.data() + 44, samples.data(), 64'000), 0);

  EXPECT_EQ(modeOf(dir), 0700);
  EXPECT_EQ(modeOf(wav), 0600);
}

TEST(SaveAudioHistory, StereoHeaderFields) {
  test::TempDir home;
  float s[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  auto saved = saveAudioHistory(withDir(home.path()), {s, 6, 48'000, 2}, "local");
  ASSERT_TRUE(saved);
  std::string bytes = test::readFile(saved->stem + ".wav");
  ASSERT_EQ(bytes.size(), 44u + 24u);
  EXPECT_EQ(u32At(bytes, 4), 60u);
  EXPECT_EQ(u16At(bytes, 22), 2);
  EXPECT_EQ(u32At(bytes, 28), 384'000u);
  EXPECT_EQ(u16At(bytes, 32), 8);
}

TEST(SaveAudioHistory, FoldersAndRefusals) {
  test::TempDir root;
  float one = 0.5f;
  // A refused clip leaves no WAV, not even an empty one.
  struct Case {
    std::string name, dir;
    AudioClip clip;
    Error error;
  } cases[] = {
      {"empty clip", root.file("a"), {&one, 0, 16'000, 1}, Error::EmptyAudio},
      {"no channels", root.file("b"), {&one, 1, 16'000, 0}, Error::InvalidChannelCount},
      {"too long",
       root.file("c"),
       {nullptr, kHistoryMaxSamples + 1, 16'000, 1},
       Error::FileTooLarge},
      {"missing parent", root.file("d/e"), {&one, 1, 16'000, 1}, Error::FileNotFound},
  };
  for (auto& c : cases) {
    testing::internal::CaptureStderr();
    auto saved = saveAudioHistory(withDir(c.dir), c.clip, "cloud");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error(), c.error) << c.name;
    EXPECT_EQ(err, "") << c.name;
    EXPECT_EQ(test::listDir(c.dir), std::vector<std::string>{}) << c.name;
  }

  // A relative folder is made with all its parents below the working folder.
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(root.path().c_str()), 0);
  auto saved = saveAudioHistory(withDir("x/y/z"), {&one, 1, 16'000, 1}, "command");
  ASSERT_EQ(::chdir(old), 0);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->stem.starts_with("x/y/z/"));
  EXPECT_EQ(test::listDir(root.file("x/y/z")).size(), 1u);
}

// How far a save into the empty folder `dir` has come: the bytes of the files in it under any
// name, nothing while there is no file.
std::optional<std::uint64_t> bytesWritten(const std::string& dir) {
  std::optional<std::uint64_t> total;
  for (const std::string& name : test::listDir(dir)) {
    struct stat st {};
    if (::stat((dir + "/" + name).c_str(), &st) == 0)
      total = total.value_or(0) + static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

// A run killed at any moment of a long save leaves the recording whole or absent: every WAV in
// the folder has the size its header gives, and what a cut save leaves is no history entry and
// is swept by a later run. The kill moments are picked by what the save has written so far.
TEST(SaveAudioHistory, AKillAtAnyMomentLeavesWholeWavsOnly) {
  test::TempDir root;
  const std::string dir = root.file("hist");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  std::vector<float> clip(2 << 20, 0.25f);  // 8 MiB of samples
  const std::uint64_t total = 44 + clip.size() * 4;
  std::mt19937 rng(11);
  int cut = 0;  // rounds killed before the save was done
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Killed once the save has written this many bytes (the first round: once its file
    // exists), or after the save when it ends first.
    const std::uint64_t at = round == 0 ? 0 : rng() % total;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      (void)saveAudioHistory(withDir(dir), {clip.data(), clip.size(), 16'000, 1}, "cloud");
      ::_exit(0);
    }
    bool ended = false;
    int status = 0;
    const test::Deadline deadline(60);
    for (;;) {
      if (auto size = bytesWritten(dir); size && *size >= at) break;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      if (deadline.passed()) {
        ADD_FAILURE() << "the save neither wrote nor ended";
        break;
      }
      ::sched_yield();
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      (void)test::reapChild(pid, test::kToolSeconds);
    }

    std::vector<std::string> wavs;
    for (const std::string& name : test::listDir(dir)) {
      if (atomicTempOwner(name)) continue;
      ASSERT_TRUE(name.ends_with("-cloud.wav")) << name;
      const std::string bytes = test::readFile(dir + "/" + name);
      ASSERT_GE(bytes.size(), 44u) << name;
      EXPECT_EQ(u32At(bytes, 4) + 8u, bytes.size()) << name;
      EXPECT_EQ(u32At(bytes, 40) + 44u, bytes.size()) << name;
      EXPECT_EQ(bytes.size(), total) << name;
      wavs.push_back(name.substr(0, name.size() - 4));
    }
    auto listed = loadHistoryEntries(withDir(dir), 100);
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (const HistoryEntry& e : *listed) names.push_back(e.name);
    EXPECT_EQ(names, wavs);
    // A save that ended on its own left its recording.
    if (ended) {
      EXPECT_EQ(wavs.size(), 1u);
    }
    if (!ended && wavs.empty()) ++cut;
    for (const std::string& base : wavs) ::unlink((dir + "/" + base + ".wav").c_str());
    removeDeadAtomicTemps(dir);
    ASSERT_EQ(test::listDir(dir), std::vector<std::string>{});
  }
  // Without a save cut short the rounds above proved nothing.
  EXPECT_GT(cut, 0);
}

TEST(SaveHistoryTranscript, WritesTheBytesAsGivenAndReplacesOldText) {
  test::TempDir dir;
  std::string stem = dir.file("1-cloud");
  ASSERT_TRUE(saveHistoryTranscript(stem, "a much longer first transcript\n"));
  ASSERT_TRUE(saveHistoryTranscript(stem, "caf\xc3\xa9 \"ok\""));
  EXPECT_EQ(test::readFile(stem + ".txt"), "caf\xc3\xa9 \"ok\"");
  EXPECT_EQ(modeOf(stem + ".txt"), 0600);
  EXPECT_EQ(saveHistoryTranscript(dir.file("missing/1-cloud"), "x").error(), Error::FileNotFound);
}

// A run killed at any point of a transcript write leaves the earlier text or the new one, never
// an empty or half file; what the killed writers leave behind is swept by a later run.
TEST(SaveHistoryTranscript, AKillDuringTheWriteLeavesTheOldOrTheNewText) {
  test::TempDir dir;
  const std::string stem = dir.file("1-cloud");
  const std::string oldText(256 * 1024, 'o'), newText(256 * 1024, 'n');
  ASSERT_TRUE(saveHistoryTranscript(stem, oldText));
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    ASSERT_TRUE(test::killWriterMidLoop(
        [&](unsigned k) { (void)saveHistoryTranscript(stem, k % 2 ? oldText : newText); },
        rng() % 2'000'000));
    const std::string text = test::readFile(stem + ".txt");
    ASSERT_TRUE(text == oldText || text == newText) << "round " << round << ": " << text.size();
  }
  removeDeadAtomicTemps(dir.path());
  EXPECT_EQ(test::listDir(dir.path()), std::vector<std::string>{"1-cloud.txt"});
}

TEST(LoadHistoryEntries, GroupsSortsLimitsAndReadsTranscripts) {
  test::TempDir dir;
  dir.write("1700000000000000001-cloud.wav", "w");
  dir.write("1700000000000000001-cloud.txt", "newest");
  dir.write("1700000000000000000-local.wav", "w");
  dir.write("1700000000000000000-local.opus", "o");
  dir.write("999-command.txt", "");  // bytes, not numbers: 9 before 1
  dir.write("a-b-research.txt", std::string(2 << 20, 'r'));
  dir.write("two.dots.txt", "dots");
  dir.write(".txt", "empty base");
  dir.write("end-.opus", "o");
  // Not entries: other or upper-case extensions, no extension, a folder, a trailing dot, the
  // temporary file of a save or transcript write cut short.
  dir.write(".1700000000000000002-cloud.wav.tmp-123-456", "RIFF");
  dir.write(".1700000000000000001-cloud.txt.tmp-123-789", "half");
  dir.write("x.TXT", "no");
  dir.write("y.mp3", "no");
  dir.write("noext", "no");
  dir.write("z.", "no");
  std::filesystem::create_directory(dir.file("folder.txt"));
  std::filesystem::create_symlink(dir.file("two.dots.txt"), dir.file("link-cloud.txt"));

  auto all = loadHistoryEntries(withDir(dir.path()), 100);
  ASSERT_TRUE(all);
  struct Want {
    std::string name, mode;
    std::optional<std::string> transcript;
    bool has_audio;
  } want[] = {
      {"two.dots", "two.dots", "dots", false},
      {"end-", "end-", std::nullopt, true},
      {"a-b-research", "research", std::string(1 << 20, 'r'), false},
      {"999-command", "command", "", false},
      {"1700000000000000001-cloud", "cloud", "newest", true},
      {"1700000000000000000-local", "local", std::nullopt, true},
      {"", "", "empty base", false},
  };
  ASSERT_EQ(all->size(), std::size(want));
  for (std::size_t i = 0; i < all->size(); ++i) {
    const auto& got = (*all)[i];
    EXPECT_EQ(got.name, want[i].name) << i;
    EXPECT_EQ(got.mode, want[i].mode) << i;
    EXPECT_EQ(got.transcript, want[i].transcript) << i;
    EXPECT_EQ(got.has_audio, want[i].has_audio) << i;
  }

  auto two = loadHistoryEntries(withDir(dir.path()), 2);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].name, "end-");
  EXPECT_TRUE(loadHistoryEntries(withDir(dir.path()), 0)->empty());
}

TEST(LoadHistoryEntries, MissingFolderAndMissingHome) {
  test::TempDir dir;
  auto none = loadHistoryEntries(withDir(dir.file("nothing-here")), 8);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  dir.write("file", "x");
  EXPECT_EQ(loadHistoryEntries(withDir(dir.file("file")), 8).error(), Error::NotDir);
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv profile("USERPROFILE", dir.path());
  EXPECT_EQ(loadHistoryEntries(Config{}, 8).error(), Error::NoHomeDir);
}

// A history entry with a short real WAV in it.
std::string savedClip(const std::string& dir) {
  std::vector<float> tone(8'000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
  auto saved = saveAudioHistory(withDir(dir), {tone.data(), tone.size(), 16'000, 1}, "cloud");
  return saved ? saved->stem : "";
}

TEST(FinalizeAudioHistory, RealFfmpegReplacesTheWavWithOpus) {
  test::TempDir dir;
  const mode_t oldMask = ::umask(022);
  std::string stem = savedClip(dir.path());
  ASSERT_FALSE(stem.empty());
  ScopedEnv bin("ORRINDAL_FFMPEG_BIN", std::nullopt);
  testing::internal::CaptureStderr();
  finalizeAudioHistory(stem);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "info: compressed audio history: " + stem + ".opus\n");
  EXPECT_FALSE(test::fileExists(stem + ".wav"));
  std::string opus = test::readFile(stem + ".opus");
  EXPECT_EQ(opus.substr(0, 4), "OggS");
  // The recording stays private like the WAV it replaces, whatever the umask.
  EXPECT_EQ(modeOf(stem + ".opus"), 0600);
  ::umask(oldMask);
  // Decoding it back gives the half second that was recorded.
  RunOptions o;
  o.max_output = 1 << 20;
  o.timeout_seconds = test::withinTest(test::kToolSeconds);
  auto decoded = runCollect({"ffmpeg", "-loglevel", "error", "-i", stem + ".opus", "-f", "f32le",
                             "-ac", "1", "-ar", "16000", "-"},
                            o);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->out.size(), 8'000u * 4);

  // Nothing left to compress: nothing happens, nothing is printed.
  testing::internal::CaptureStderr();
  finalizeAudioHistory(stem);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FinalizeAudioHistory, FailingEncodersKeepTheWav) {
  test::TempDir dir, bin;
  // Each stub leaves a half-written Opus file (its last argument) behind before failing.
  struct Case {
    std::string name, script, warning;
    bool opusKept;
  } cases[] = {
      {"exit 1", ": > \"$12\"; exit 1",
       "warning: audio history opus encode failed with exit code 1, keeping wav", false},
      {"killed", ": > \"$12\"; kill -9 $$",
       "warning: audio history opus encode terminated unexpectedly, keeping wav", false},
      {"too chatty", "head -c 60000 /dev/zero; sleep 5",
       "warning: audio history opus encode skipped: error.StdoutStreamTooLong", false},
  };
  for (auto& c : cases) {
    std::string stem = savedClip(dir.path());
    ASSERT_FALSE(stem.empty());
    std::string stub =
        test::writeStub(bin.path(), "ffmpeg-" + std::to_string(&c - cases), c.script);
    ScopedEnv env("ORRINDAL_FFMPEG_BIN", stub);
    std::string wavBefore = test::readFile(stem + ".wav");
    testing::internal::CaptureStderr();
    finalizeAudioHistory(stem);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.warning + "\n") << c.name;
    EXPECT_EQ(test::readFile(stem + ".wav"), wavBefore) << c.name;
    EXPECT_EQ(test::fileExists(stem + ".opus"), c.opusKept) << c.name;
  }

  // An encoder that cannot be started changes nothing.
  std::string stem = savedClip(dir.path());
  std::string notExecutable = bin.write("not-exec", "#!/bin/sh\n", 0644);
  ScopedEnv env("ORRINDAL_FFMPEG_BIN", notExecutable);
  testing::internal::CaptureStderr();
  finalizeAudioHistory(stem);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning: audio history opus encode skipped: error.AccessDenied\n");
  EXPECT_TRUE(test::fileExists(stem + ".wav"));
  EXPECT_FALSE(test::fileExists(stem + ".opus"));
}

}  // namespace
}  // namespace orrindal
