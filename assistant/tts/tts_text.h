// Text preparation for speech: markdown stripping for spoken replies, the normalisation and
// language tags the synthesis models were trained on, and character-to-token lookup.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orrindal {

// Removes markdown marks (# * < > [ ] _ ` | ~), squeezes blanks and tabs to single blanks,
// drops blanks at line starts and ends, keeps every line break (CR and LF each give one LF) and
// cuts blanks and line breaks at the end. Works on bytes; UTF-8 passes unchanged.
Result<std::string> stripMarkdownForSpeech(std::string_view text);

// The text as the models expect it: typographic marks replaced, white space collapsed to single
// blanks, trimmed, "." when nothing is left, and a full stop added unless the last byte already
// ends a sentence.
std::string normalizeTtsText(std::string_view text);

// "<lang>" + normalizeTtsText(text) + "</lang>", with "na" for an empty language.
std::string tagTtsText(std::string_view text, std::string_view language);

// One token id per code point of `tagged`: indexer[code point] when in range and above 0, else 0.
// BadConfig when `tagged` is not valid UTF-8 (overlong forms and surrogates included).
Result<std::vector<std::int64_t>> ttsTokenIds(std::string_view tagged,
                                              std::span<const std::int32_t> indexer);

}  // namespace orrindal
