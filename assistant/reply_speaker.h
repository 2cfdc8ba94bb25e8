// The reply speaker: the assistant's reply is spoken on a worker thread while the 760 x 360
// conversation window shows what the user said and what the assistant answered. The window
// closes when the speech ends or the user dismisses it; the call returns only after the speech
// has ended, so the next recording never talks over the reply.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/config.h"
#include "platform/error.h"
#include "platform/thread.h"

namespace orrindal {

// The worker's job; lives on the caller's stack until the worker has been joined. Every view is
// borrowed from the caller.
struct SpeakJob {
  const Config* config = nullptr;
  std::string_view text;                      // the reply's assistant text as received
  std::string_view language;                  // the reply's detected language (the speech hint)
  std::atomic<std::uint8_t>* done = nullptr;  // set to 1 by the worker once speakText returned
};

// Speaks `assistant_text` (speakText with `language` as the hint) while the conversation window
// shows `user_text` and `assistant_text`. Blocks until the speech has ended, whether or not the
// window was dismissed earlier. Failures are logged ("warning: tts failed: error.<Name>"), never
// returned. Without a worker thread the reply is spoken on the calling thread and no window is
// shown; without a window the call just waits for the worker. Must run on a thread that may open
// a window (one window per process at a time).
void speakReplyWithWindow(const Config& config, std::string_view user_text,
                          std::string_view assistant_text, std::string_view language);

// speakReplyWithWindow with another way of starting the worker (tests use one that fails).
using ReplyThreadStarter = Result<Thread> (*)(std::function<void()> body);
void speakReplyWithWindowUsing(ReplyThreadStarter start_thread, const Config& config,
                               std::string_view user_text, std::string_view assistant_text,
                               std::string_view language);

// The worker's body: speakText with the job's texts, logTtsFailed on an error, then done = 1.
void speakWorkerMain(SpeakJob& job);

// "warning: tts failed: error.<Name>" as one line.
void logTtsFailed(Error error);

}  // namespace orrindal
