// The reply speaker. Speech arrives with the speech-synthesis engine; until then a reply is
// reported as not spoken.
#include "assistant/reply_speaker.h"

#include "platform/log.h"

namespace orrindal {

void logTtsFailed(Error error) { logWarn("tts failed: ", error); }

void speakWorkerMain(SpeakJob& job) {
  logTtsFailed(Error::NotAvailable);
  if (job.done) job.done->store(1);
}

void speakReplyWithWindow(const Config& config, std::string_view user_text,
                          std::string_view assistant_text, std::string_view language) {
  (void)user_text;
  std::atomic<std::uint8_t> done{0};
  SpeakJob job{&config, assistant_text, language, &done};
  speakWorkerMain(job);
}

}  // namespace orrindal
