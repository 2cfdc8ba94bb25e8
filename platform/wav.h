// 16-bit PCM mono WAV files: synthesized speech, and the audio handed to the VibeVoice server.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/error.h"

namespace orrindal {

// The whole file in memory: the 44-byte header, then each sample limited to -1..1 (a value that
// is not a number counts as 1) and scaled by 32767, truncated toward zero.
std::string encodeWavPcm16(std::span<const float> samples, std::uint32_t sample_rate);

// Creates or replaces `path` with encodeWavPcm16's bytes, converted and written a block at a
// time. Errors: the system's names.
Result<> writeWavPcm16(const std::string& path, std::span<const float> samples,
                       std::uint32_t sample_rate);

}  // namespace orrindal
