// The self-test's checks, each printing its own section.
#include "modes/selftest.h"

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "app/clipboard.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/text.h"
#include "speech/cloud_transcribe.h"
#include "speech/mic_capture.h"

namespace orrindal {

namespace {

constexpr std::string_view kClipboardText = "orrindal-selftest-42";
constexpr std::string_view kPasteText = "ORRINDAL_PASTE_TEST";
constexpr std::size_t kSignalSamples = 16'000;
constexpr std::size_t kPulseEvery = 160;
constexpr std::uint32_t kPulseBits = 0x3A585138;  // 0.00082518486f
constexpr std::size_t kResponseShown = 60;        // bytes of the transcript echoed

struct Counts {
  unsigned passed = 0;
  unsigned failed = 0;
};

// Code points, not bytes: the line reports the key's length as a person would count it.
std::size_t charCount(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i = nextCharBoundary(text, i)) ++n;
  return n;
}

void checkConfig(const Config& config, Counts& counts) {
  logInfo("[1] Config");
  logInfo("  api_url: ", config.api_url);
  logInfo("  mode: ", config.mode == TranscriptionMode::cloud ? "cloud" : "local");
  // Only the length: no character of the key is ever printed.
  if (config.api_key) {
    logInfo("  api_key: ...(", charCount(*config.api_key), " chars) OK");
    ++counts.passed;
  } else {
    logInfo("  api_key: MISSING - FAIL");
    ++counts.failed;
  }
}

void checkClipboard(Counts& counts) {
  logInfo("[3] Clipboard");
  if (auto wrote = clipboardWriteText(kClipboardText); !wrote) {
    logError("  FAIL: write: ", wrote.error());
    ++counts.failed;
    return;
  }
  sleepMillis(50);
  auto back = clipboardReadText();
  if (!back) {
    logError("  FAIL: read: ", back.error());
    ++counts.failed;
  } else if (*back != kClipboardText) {
    logError("  FAIL: clipboard mismatch got ", back->size(), " bytes");
    ++counts.failed;
  } else {
    logInfo("  write+read: OK");
    ++counts.passed;
  }
}

void checkAudio(const Config& config, Counts& counts) {
  logInfo("[4] Audio capture");
  auto capture = openMicCapture(config.sample_rate);
  if (!capture) {
    logError("  FAIL: ", capture.error());
    ++counts.failed;
    return;
  }
  logInfo("  device init: OK");  // the capture, never started, closes with the scope
  ++counts.passed;
}

// The request body of the cloud check: 16,000 little-endian floats (one second at 16 kHz), silent
// but for a faint click every 160th sample, so the service has something that is not empty.
std::string selfTestSignal() {
  std::string bytes(kSignalSamples * sizeof(float), '\0');
  for (std::size_t i = 0; i < kSignalSamples; i += kPulseEvery) {
    for (std::size_t b = 0; b < 4; ++b)
      bytes[i * sizeof(float) + b] = static_cast<char>((kPulseBits >> (8 * b)) & 0xFF);
  }
  return bytes;
}

// False when the signal could not be allocated: the run then goes straight to the results.
bool checkCloud(const Config& config, Counts& counts) {
  logInfo("[5] API transcribe");
  if (!config.api_key) {
    logInfo("  SKIP: no api_key");
    return true;
  }
  std::string signal;
  try {
    signal = selfTestSignal();
  } catch (const std::bad_alloc&) {
    logInfo("  FAIL: alloc");
    ++counts.failed;
    return false;
  }
  logInfo("  posting ", signal.size(), " bytes to ", config.api_url, "/transcribe...");
  auto text = transcribeCloud(config, *config.api_key, signal);
  if (!text) {
    logError("  FAIL: ", text.error());
    ++counts.failed;
    return true;
  }
  // The service's text is outside input: one line only.
  logInfo("  response: \"", singleLine(cutBytes(*text, kResponseShown)), "\" OK");
  ++counts.passed;
  return true;
}

// Puts text on the clipboard the way a paste would and reads it back; no key is sent, since the
// focused window is the terminal that started the test.
void checkPaste(Counts& counts) {
  logInfo("[6] Paste mechanism");
  if (auto wrote = clipboardWriteText(kPasteText); !wrote) {
    logError("  FAIL: clipboard set: ", wrote.error());
    ++counts.failed;
    return;
  }
  sleepMillis(50);
  auto back = clipboardReadText();
  if (!back) {
    logInfo("  FAIL: can't read clipboard after set");
    ++counts.failed;
  } else if (*back != kPasteText) {
    logInfo("  FAIL: clipboard content mismatch after set");
    ++counts.failed;
  } else {
    logInfo("  clipboard set+verify: OK");
    logInfo("  (skipping ctrl+v - would paste into terminal)");
    ++counts.passed;
  }
}

}  // namespace

void runSelfTest(const Config& config) {
  Counts counts;
  logInfo("\n=== Orrindal Self-Test ===\n");
  checkConfig(config, counts);

  // The active-window probe does not apply on this platform; the step counts as passed.
  logInfo("[2] xdotool");
  logInfo("  SKIP: active window probe is linux-only");
  ++counts.passed;

  // The user's clipboard text, put back after each check that writes its own (a clipboard that
  // held no text keeps the test text).
  const auto earlier = clipboardReadText();
  auto putBack = [&earlier] {
    if (earlier) (void)clipboardWriteText(*earlier);
  };
  checkClipboard(counts);
  putBack();
  checkAudio(config, counts);
  if (checkCloud(config, counts)) {
    checkPaste(counts);
    putBack();
  }
  logInfo("=== Results: ", counts.passed, " passed, ", counts.failed, " failed ===");
}

}  // namespace orrindal
