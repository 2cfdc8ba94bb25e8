// Audio clean-up (gate, trims, normalisation) and the transcript filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/audio_cleanup.h"
#include "speech/speech_features.h"

namespace orrindal {
namespace {

std::vector<float> join(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}
std::vector<float> fill(std::size_t n, float value) { return std::vector<float>(n, value); }

TEST(AudioCleanup, TrimsSilentFramesAtBothEndsAndNormalisesThePeak) {
  struct Case {
    std::string name;
    std::vector<float> in;
    std::size_t offset, size;  // where the kept part lies in the buffer
    float value;               // every kept sample after clean-up
  } cases[] = {
      // The last (partial) frame is never examined: 15840..15999 stay, zero and unscaled.
      {"pure silence keeps its last 160 samples", fill(16000, 0.0f), 15840, 160, 0.0f},
      {"noise below the gate is silence", fill(16000, 0.004f), 15840, 160, 0.0f},
      {"shorter than one frame and a sample is never trimmed", fill(480, 0.0f), 0, 480, 0.0f},
      {"960 samples: the second frame is kept unexamined", fill(960, 0.0f), 480, 480, 0.0f},
      {"peak 0.02 is scaled by 45", fill(1000, 0.02f), 0, 1000, 0.9f},
      {"peak 0.015 is not scaled (gain 60 is above 50)", fill(1000, 0.015f), 0, 1000, 0.015f},
      {"peak 0.0009 is gated, not scaled", fill(1000, 0.0009f), 960, 40, 0.0f},
      // The trims go by frame RMS, not by the gate: quiet frames that pass the gate still go.
      {"frames of RMS 0.0099 are trimmed",
       join({fill(960, 0.0099f), fill(480, 0.5f), fill(960, 0.0099f)}), 960, 480, 0.9f},
      {"frames of RMS 0.0102 are kept (and too quiet to scale)", fill(1000, 0.0102f), 0, 1000,
       0.0102f},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> buf = c.in;
    auto kept = preprocessAudio(buf);
    EXPECT_EQ(kept.data(), buf.data() + c.offset);
    ASSERT_EQ(kept.size(), c.size);
    for (float v : kept) ASSERT_FLOAT_EQ(v, c.value);
  }
  std::vector<float> empty;
  EXPECT_TRUE(preprocessAudio(empty).empty());
}

TEST(AudioCleanup, TrailingTrimStepsFromTheEndNotOnTheLeadingGrid) {
  // 960 silent, 480 loud, 1060 silent: the leading trim stops at 960; the trailing one steps
  // back from 2500 in frames of 480 (2020, 1540) and stops at the frame 1060..1539 that still
  // holds loud samples, so the kept part is 960..1539 with its quiet tail gated to zero.
  std::vector<float> buf = join({fill(960, 0.003f), fill(480, -0.45f), fill(1060, 0.004f)});
  auto kept = preprocessAudio(buf);
  ASSERT_EQ(kept.data(), buf.data() + 960);
  ASSERT_EQ(kept.size(), 580u);
  EXPECT_FLOAT_EQ(kept[0], -0.9f);
  EXPECT_FLOAT_EQ(kept[479], -0.9f);
  EXPECT_EQ(kept[480], 0.0f);
  // Outside the kept part the gate still ran over the whole buffer.
  EXPECT_EQ(buf[0], 0.0f);
  EXPECT_EQ(buf.back(), 0.0f);
}

TEST(AudioCleanup, GateAndGainKeepSignAndShape) {
  // A loud frame followed by a partial one mixing values just under and at the gate.
  std::vector<float> buf = join({fill(480, 0.3f), {0.0049f, -0.0049f, 0.005f, -0.005f, -0.3f}});
  auto kept = preprocessAudio(buf);
  ASSERT_EQ(kept.size(), 485u);
  const float gain = 0.9f / 0.3f;
  EXPECT_FLOAT_EQ(kept[480], 0.0f);
  EXPECT_FLOAT_EQ(kept[481], 0.0f);
  EXPECT_FLOAT_EQ(kept[482], 0.005f * gain);
  EXPECT_FLOAT_EQ(kept[483], -0.005f * gain);
  EXPECT_FLOAT_EQ(kept[484], -0.9f);
}

TEST(TranscriptFilter, RejectsBlanksFillersPunctuationAndStrayLetters) {
  struct Case {
    std::string text;
    bool meaningful;
  } cases[] = {
      {"", false},        {" \t\r\n ", false},
      {"  Um.  ", false},  // filler once its full stop is stripped
      {"hmm...", false},  {"<unk>", false},
      {"<BLK>", false},  // case is ignored
      {"\"UHH\"", false}, {"...", false},
      {"x", false},       {"7", false},
      {"(x)", false},     {"I.", true},
      {"a", true},        {"A!", true},
      {"i", true},        {"ok", true},
      {"no!", true},      {"um um", true},  // equals no single token
      {"x y", true},      {"  Hello, world.  ", true},
      {"42", true},
  };
  for (auto& c : cases)
    EXPECT_EQ(isMeaningfulTranscript(c.text), c.meaningful) << '"' << c.text << '"';
}

// Letters and digits of every script are text; outside Latin the same rules hold for filler,
// punctuation and a lone letter, except in scripts where one character is a word or syllable.
TEST(TranscriptFilter, EveryScriptIsText) {
  struct Case {
    std::string text;
    bool meaningful;
  } cases[] = {
      {"Привет, как дела?", true},
      {"Καλημέρα σας", true},
      {"مرحبا بكم", true},
      {"नमस्ते दुनिया", true},
      {"東京へ行きます。", true},
      {"カタカナ", true},
      {"안녕하세요", true},
      {"\u00a0Привет x\u3000", true},
      {"\U00020000\U00020001", true},  // Han beyond the first plane
      {"١٢", true},                    // Arabic-Indic digits
      {"東", true},
      {"「あ」", true},
      {"한.", true},
      {"б", false},
      {"λ!", false},
      {"x", false},
      {"ж\u0301", false},  // a letter and its accent are still one letter
      {"٣", false},
      {"。！？", false},
      {"«…»", false},
      {"\u0301\u0301", false},
      {"👍🎉", false},
      {"\u00a0\u3000\u200b\ufeff", false},
      {"\u3000Um.\u00a0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isMeaningfulTranscript(c.text), c.meaningful) << testing::PrintToString(c.text);
}

// A text of Unicode blanks and invisible format characters, alone or mixed with ASCII blanks,
// holds nothing, whoever made it: the service's reply and the local decode are both "no text".
// Visible characters among them, a drawn format sign, and bytes that are not UTF-8 are something.
TEST(TranscriptFilter, UnicodeBlanksAndInvisibleFormatCharactersAreNoText) {
  struct Case {
    std::string text;
    bool blank;
  } cases[] = {
      {"\u00a0", true},
      {"\u3000", true},
      {"\u200b", true},
      {"\ufeff", true},
      {" \u00a0\t\u2003\r\n\u200d\u2060 ", true},
      {"\u0085\u1680\u180e\u2028\u2029\u202f\u205f\u00ad\u2066\ufe0f\u3164\U000E0020", true},
      {"\u00a0um\u3000", false},  // filler, said in words
      {"\u00a0.\u200b", false},   // punctuation
      {"\u00a0hi", false},
      {"\u0600", false},  // an Arabic number sign is drawn
      {"\xa0", false},    // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(isBlankText(c.text), c.blank);
    EXPECT_EQ(isEmptyTranscript(c.text), c.blank);
    EXPECT_EQ(rejectedTranscriptWords(c.text) == "no text", c.blank);
    if (!c.blank) continue;
    EXPECT_FALSE(isMeaningfulTranscript(c.text));
    EXPECT_TRUE(isDegenerateTranscript(c.text));
    testing::internal::CaptureStderr();
    printFillerOnly(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: transcription returned no text\n");
  }
  // Wrapped in invisible characters, filler is still filler and words are still words.
  EXPECT_FALSE(isMeaningfulTranscript("\u00a0um\u3000"));
  EXPECT_TRUE(isMeaningfulTranscript("\u200bhello\u00a0"));
  EXPECT_FALSE(isDegenerateTranscript("\u00a0hi"));
  EXPECT_FALSE(isDegenerateTranscript("\u0600"));
}

TEST(AudioCleanup, MessagesAreWrittenAsWholeLines) {
  testing::internal::CaptureStderr();
  printPreprocessed(12345);
  printSilenceOnly();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "info: preprocessed: 12345 samples\ninfo: silence only, skipping\n");
}

// A rejected text is quoted; an empty one (nothing left once it is on one line) is said in words
// rather than leaving the line to end at its colon.
TEST(AudioCleanup, FillerWarningQuotesTheTextOrSaysThereWasNone) {
  struct Case {
    std::string text, line;
  } cases[] = {
      {"um", "warning: transcription returned degenerate result: um\n"},
      {"hmm...\nuh", "warning: transcription returned degenerate result: hmm... uh\n"},
      {"?!", "warning: transcription returned degenerate result: ?!\n"},
      {"", "warning: transcription returned no text\n"},
      {" \t\r\n", "warning: transcription returned no text\n"},
      {std::string(1, '\0'), "warning: transcription returned no text\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    printFillerOnly(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace orrindal
