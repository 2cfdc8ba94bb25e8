// Speech to a WAV file (`--tts-wav`): a private engine loaded for one call, the speech written
// at the fixed tempo 1.3, no cache and no fallback speaker.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

// The tempo of speech written to files.
inline constexpr float kTtsWavSpeed = 1.3f;

// Synthesizes `text` with the tags of `language` (used exactly as given), the configured voice
// ("F1" when empty) and step count, writes it to output + ".raw.wav", changes its tempo into
// `output` and deletes the raw file. Loads and releases its own engine. AssetsNotFound when no
// assets folder is found; otherwise the load's, synthesis's, write's or copy's error.
Result<> synthesizeToWavFile(const Config& config, std::string_view text, std::string_view language,
                             const std::string& output);

// "error: usage: orrindal --tts-wav OUT.wav "text"".
void printTtsWavUsage();

// The --tts-wav mode: operands are the output path, then the words of the text (joined by
// blanks, markdown stripped). Prints "info: wrote <path>" on success.
Result<> runTtsWav(const Config& config, const std::vector<std::string>& operands);

}  // namespace orrindal
