// Audio clean-up (gate, trim, normalise) and the transcript filter.
#include "speech/audio_cleanup.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "platform/log.h"
#include "platform/text.h"

namespace orrindal {

namespace {

constexpr float kNoiseGate = 0.005f;
constexpr float kSilentFrameRms = 0.01f;
constexpr float kMinPeak = 0.001f;
constexpr float kTargetPeak = 0.9f;
constexpr float kMaxGain = 50.0f;
// Trimming works in frames of this many samples whatever the rate (30 ms at 16 kHz).
constexpr std::size_t kFrame = 480;

// Sum of squares in 32-bit floats, in sample order (the result depends on that order).
float frameRms(const float* x) {
  float sum = 0.0f;
  for (std::size_t i = 0; i < kFrame; ++i) sum += x[i] * x[i];
  return std::sqrt(sum / static_cast<float>(kFrame));
}

// Largest absolute value. Eight running maxima break the dependency chain of a single one
// (a maximum does not depend on the order it is taken in, unlike the sums above).
float peakOf(std::span<const float> x) {
  float m[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= x.size(); i += 8)
    for (std::size_t k = 0; k < 8; ++k) m[k] = std::max(m[k], std::fabs(x[i + k]));
  for (; i < x.size(); ++i) m[0] = std::max(m[0], std::fabs(x[i]));
  return *std::max_element(m, m + 8);
}

constexpr std::string_view kFillers[] = {"<blk>", "<unk>", "m",   "mm",  "mmm",  "mmmm", "hm",
                                         "hmm",   "hmmm",  "uh",  "uhh", "uhhh", "um",   "umm",
                                         "ummm",  "uhm",   "mhm", "er",  "err",  "ah",   "ahh"};

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isFiller(std::string_view s) {
  for (std::string_view f : kFillers) {
    if (f.size() == s.size() && std::equal(f.begin(), f.end(), s.begin(),
                                           [](char a, char b) { return a == lowerAscii(b); }))
      return true;
  }
  return false;
}

bool isEdgePunct(char c) {
  return std::string_view(".,!?;:'\"`()[]{}<>-_").find(c) != std::string_view::npos;
}

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// glibc's built-in "C.UTF-8" knows the letters and digits of every script (letters, vowel
// signs, ideographs, other digits; not punctuation, symbols or accents standing alone). Made once
// and kept for the process; (locale_t)0 when it cannot be made.
locale_t unicodeCtype() {
  static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return loc;
}

// Scripts in which one character is a whole word or syllable, as closed ranges in ascending
// order: Hiragana and Katakana, the Han ideographs, Hangul syllables, halfwidth Katakana, the
// Kana supplements and the Han ideographs beyond the first plane.
constexpr std::pair<char32_t, char32_t> kWordCharacters[] = {
    {0x3041, 0x30FF}, {0x31F0, 0x31FF}, {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF}, {0xFF66, 0xFF9F}, {0x1AFF0, 0x1B16F}, {0x20000, 0x3FFFD},
};

// Whether a character is a letter or digit of any script. Without the locale every visible
// non-ASCII character counts, as the local recogniser counts them.
bool isLetterOrDigit(char32_t cp) {
  if (cp < 0x80) return isAsciiAlnum(static_cast<char>(cp));
  if (const locale_t loc = unicodeCtype()) return ::iswalnum_l(static_cast<wint_t>(cp), loc) != 0;
  return !isInvisibleCodePoint(cp);
}

template <typename Pred>
std::string_view trimBy(std::string_view s, Pred strip) {
  while (!s.empty() && strip(s.front())) s.remove_prefix(1);
  while (!s.empty() && strip(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::span<float> preprocessAudio(std::span<float> samples) {
  const std::size_t n = samples.size();
  if (n == 0) return samples;
  float* x = samples.data();

  for (std::size_t i = 0; i < n; ++i) x[i] = std::fabs(x[i]) < kNoiseGate ? 0.0f : x[i];

  // The frame that reaches the end is never examined, so the last one always stays.
  std::size_t s = 0;
  while (s + kFrame < n && frameRms(x + s) <= kSilentFrameRms) s += kFrame;
  std::size_t e = n;
  while (e > s + kFrame && frameRms(x + e - kFrame) <= kSilentFrameRms) e -= kFrame;
  std::span<float> kept = samples.subspan(s, e - s);

  const float peak = peakOf(kept);
  if (peak < kMinPeak) return kept;
  const float gain = kTargetPeak / peak;
  if (gain > kMaxGain) return kept;
  for (float& v : kept) v = std::clamp(v * gain, -1.0f, 1.0f);
  return kept;
}

bool isMeaningfulTranscript(std::string_view text) {
  std::string_view t = trimInvisible(text);
  if (t.empty() || isFiller(t)) return false;  // "<blk>" / "<unk>" are caught only here
  t = trimBy(t, isEdgePunct);
  if (t.empty()) return false;
  std::size_t count = 0;
  char32_t first = 0;
  for (std::size_t i = 0; i < t.size() && count < 2;) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(t, i, cp);
    if (len == 0) {  // not UTF-8: a byte that stands for nothing
      ++i;
      continue;
    }
    i += len;
    if (!isLetterOrDigit(cp)) continue;
    if (count++ == 0) first = cp;
  }
  if (count == 0) return false;
  // A lone letter is a stray sound unless it is a word: "a" / "I", or one character of a script
  // that writes a word or syllable in one.
  if (count == 1 && first != 'a' && first != 'A' && first != 'i' && first != 'I' &&
      !inCodePointRanges(kWordCharacters, first))
    return false;
  return !isFiller(t);
}

void printPreprocessed(std::size_t count) { logInfo("preprocessed: ", count, " samples"); }

void printSilenceOnly() { logInfo("silence only, skipping"); }

bool isEmptyTranscript(std::string_view text) { return isBlankText(text); }

std::string rejectedTranscriptWords(std::string_view text) {
  if (isEmptyTranscript(text)) return "no text";
  return strCat("degenerate result: ", singleLine(text));
}

void printFillerOnly(std::string_view text) {
  logWarn("transcription returned ", rejectedTranscriptWords(text));
}

}  // namespace orrindal
