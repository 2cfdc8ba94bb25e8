// The speech round-trip test: synthesis into a file, ffmpeg to raw floats, the local recogniser,
// and a comparison of normalised texts.
#include "modes/conversation_e2e.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/cli.h"
#include "assistant/tts/tts_text.h"
#include "assistant/tts/tts_wav.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "speech/local_asr.h"
#include "speech/speech_features.h"

namespace orrindal {

namespace {

// The raw floats ffmpeg wrote: whole samples only, at most the size the file had when opened.
Result<std::vector<float>> readF32File(const std::string& path) {
  auto size = fileSize(path);
  if (!size) return Unexpected(size.error());
  if (*size < sizeof(float)) return Unexpected(Error::InvalidPcm);
  return readFloatFile(path, *size);
}

}  // namespace

Result<std::string> e2eTempPath(std::string_view extension) {
  std::string base = "/tmp";
  if (auto tmpdir = getEnv("TMPDIR")) {
    base = *tmpdir;
    while (!base.empty() && base.back() == '/') base.pop_back();
  }
  // The files go into this process's private folder there, so no other user can guess or
  // plant a name; privateTempDirIn("") makes that folder at the root, as the empty base says.
  auto dir = privateTempDirIn(base);
  if (!dir) return Unexpected(dir.error());
  return strCat(*dir, "/orrindal-conversation-e2e-", nowNanos(), ".", extension);
}

std::string normalizeForComparison(std::string_view text) {
  std::string squeezed;
  squeezed.reserve(text.size());
  bool inWord = false;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') {
      squeezed.push_back(static_cast<char>(u - 'A' + 'a'));
      inWord = true;
    } else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
      squeezed.push_back(c);
      inWord = true;
    } else if (inWord) {
      squeezed.push_back(' ');
      inWord = false;
    }
  }
  while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();

  std::string out;
  out.reserve(squeezed.size() + 8);
  std::size_t start = 0;
  while (start < squeezed.size()) {
    std::size_t end = std::min(squeezed.find(' ', start), squeezed.size());
    std::string_view word(squeezed.data() + start, end - start);
    if (!out.empty()) out.push_back(' ');
    out += word == "ok" ? std::string_view("okay") : word;
    start = end + 1;
  }
  return out;
}

Result<> runConversationE2e(const Config& config, const std::vector<std::string>& operands) {
  std::string joined;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined += operands[i];
  }
  if (joined.empty()) {
    printUsage("--conversation-e2e \"text to round-trip\"");
    return Unexpected(Error::MissingArg);
  }
  // Only the configured path counts here, never the default model folder.
  if (!config.model_path) return Unexpected(Error::NoModelPath);

  // The round trip's files go however the run ends; a failed delete is not an error.
  std::vector<RemoveFileOnExit> files;
  auto wavPath = e2eTempPath("wav");
  if (!wavPath) return Unexpected(wavPath.error());
  files.emplace_back(*wavPath);
  auto f32Path = e2eTempPath("f32");
  if (!f32Path) return Unexpected(f32Path.error());
  files.emplace_back(*f32Path);

  auto spoken = stripMarkdownForSpeech(joined);
  if (!spoken) return Unexpected(spoken.error());
  if (auto ok = synthesizeToWavFile(config, *spoken, config.language, *wavPath); !ok) return ok;

  // The samples are made at the rate the recogniser will read them at: a `sample_rate` that is
  // no capture rate is read as 16 kHz, and ffmpeg would otherwise spend minutes and gigabytes
  // making audio at, say, a billion samples a second.
  const std::uint32_t rate = recogniserInputRate(config.sample_rate);
  auto converted = runCollect({"ffmpeg", "-y", "-loglevel", "error", "-i", *wavPath, "-ac", "1",
                               "-ar", std::to_string(rate), "-f", "f32le", *f32Path});
  if (!converted) return Unexpected(converted.error());
  if (converted->terminated || converted->exit_code != 0) return Unexpected(Error::FfmpegFailed);

  auto samples = readF32File(*f32Path);
  if (!samples) return Unexpected(samples.error());

  // The recogniser is loaded only now, so a failed synthesis or conversion never pays for it.
  auto engine = initLocalAsr(*config.model_path, false);
  if (!engine) return Unexpected(engine.error());
  auto transcript = transcribeLocal(*engine, *samples, config.sample_rate);
  deinitLocalAsr(*engine);
  if (!transcript) return Unexpected(transcript.error());

  const std::string expected = normalizeForComparison(joined);
  const std::string heard = normalizeForComparison(transcript->text);
  logLine(strCat("expected: ", joined));
  logLine(strCat("transcript: ", transcript->text));
  if (expected != heard) {
    logError("conversation e2e mismatch: expected normalized \"", expected, "\", got \"", heard,
             "\"");
    return Unexpected(Error::TranscriptMismatch);
  }
  return {};
}

}  // namespace orrindal
