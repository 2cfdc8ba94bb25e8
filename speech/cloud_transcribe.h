// Speech to text through the cloud service: POST the raw samples to api_url + "/transcribe" and
// read "text" from the JSON reply, with a retry policy above the HTTP client's own two runs.
#pragma once
#include <string>
#include <string_view>

#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

inline constexpr int kCloudTranscribeAttempts = 4;
// The pause before attempt t is this times (t - 1): 750, 1500, 2250 ms.
inline constexpr int kCloudTranscribeRetryStepMs = 750;

// Sends `body` (32-bit float little-endian mono samples, sent as they are, even when empty) as
// "audio/pcm" and returns the transcript. Up to four attempts; a failed request or reply and a
// text rejected by isMeaningfulTranscript (empty, filler, punctuation) each count as a failed
// attempt. After the fourth, with no message of its own: DegenerateTranscript when the service
// answered with a text and every text it gave was rejected (the service works; the recording held
// only filler words), with the last of those texts in `*rejected` when given; otherwise
// TranscriptionUnavailable (no attempt got a text: the service is down or unreachable). The
// caller must hold an API key; it is not checked here.
Result<std::string> transcribeCloud(const Config& config, std::string_view api_key,
                                    std::string_view body, std::string* rejected = nullptr);

// "error: transcribe failed: " + error.
void printTranscribeFailed(Error e);

}  // namespace orrindal
