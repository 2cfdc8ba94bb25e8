// Tempo change of a WAV file through ffmpeg's atempo filter, with an unchanged copy as the
// fallback whenever ffmpeg cannot do it.
#pragma once
#include <string>
#include <vector>

#include "platform/error.h"

namespace orrindal {

// The speed split into atempo factors, each within 0.5..2, whose product is the speed
// (3 gives 2 and 1.5; 0.2 gives 0.5, 0.5 and 0.8). For a positive finite speed.
std::vector<float> tempoFactors(float speed);

// "atempo=2.0000,atempo=1.5000" for 3: every factor with exactly four decimals.
std::string tempoFilter(float speed);

// Writes `output` as `input` played `speed` times faster: "ffmpeg -y -loglevel error -i <input>
// -filter:a <filter> <output>" (ffmpeg from the program search path). A speed within 0.001 of 1,
// not positive or not finite, or an ffmpeg that cannot start or fails, copies the input
// unchanged instead; the result is then the copy's.
Result<> applyTempo(const std::string& input, const std::string& output, float speed);

}  // namespace orrindal
