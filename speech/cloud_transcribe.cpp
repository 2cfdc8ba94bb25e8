// The cloud transcription request and its retry ladder.
#include "speech/cloud_transcribe.h"

#include "app/http_client.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "speech/audio_cleanup.h"

namespace orrindal {

Result<std::string> transcribeCloud(const Config& config, std::string_view api_key,
                                    std::string_view body, std::string* rejected) {
  const int n = kCloudTranscribeAttempts;
  // Whether any attempt got a text back, and the last such text: all of them were rejected when
  // the loop runs out, so the service was up and heard nothing worth writing down.
  bool answered = false;
  const std::string url = strCat(config.api_url, "/transcribe");
  for (int t = 1; t <= n; ++t) {
    if (t > 1) {
      const int pause = kCloudTranscribeRetryStepMs * (t - 1);
      logInfo("cloud transcription retry ", t, "/", n, " in ", pause, "ms");
      sleepMillis(pause);
    }
    auto reply = postViaCurl(url, api_key, "audio/pcm", body);
    Result<std::string> text =
        reply ? extractJsonStringField(*reply, "text") : Unexpected(reply.error());
    if (!text) {
      logWarn("cloud transcription attempt ", t, "/", n, " failed: ", text.error());
      continue;
    }
    if (!isMeaningfulTranscript(*text)) {
      logWarn("cloud transcription attempt ", t, "/", n, " returned ",
              rejectedTranscriptWords(*text));
      answered = true;
      if (rejected) *rejected = std::move(*text);
      continue;
    }
    if (t > 1) logInfo("cloud transcription recovered on attempt ", t, "/", n);
    return text;
  }
  return Unexpected(answered ? Error::DegenerateTranscript : Error::TranscriptionUnavailable);
}

void printTranscribeFailed(Error e) { logError("transcribe failed: ", e); }

}  // namespace orrindal
