// Small text helpers shared by every subsystem.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orrindal {

// Strips the given characters from both ends.
std::string_view trim(std::string_view s, std::string_view chars = " \t\r\n");
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::string toLowerAscii(std::string_view s);
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);

// A signed decimal integer: an optional "+" or "-", then digits with single "_" allowed between
// them ("1_000"). Nothing for any other text or a value outside the signed 64-bit range.
std::optional<std::int64_t> parseDecimalI64(std::string_view text);

// Decodes one UTF-8 sequence at text[i] into `cp`; returns its length, or 0 when it is not valid
// (a stray or missing continuation byte, a cut-off sequence, an overlong form, a surrogate, or a
// value beyond U+10FFFF).
std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t& cp);
// True when every sequence of the text decodes.
bool isValidUtf8(std::string_view text);

// Case and accent folding: one rule for every search of the program (the library search, the
// snippets window's query). Latin letters fold two ways. Lower-casing lowers A to Z and the
// capitals of the Latin-1 Supplement and Latin Extended-A blocks (É -> é, Ł -> ł); folding
// reduces each letter of those blocks to its lower-case base letters (ł -> l, ó -> o, ß -> ss,
// Æ -> ae), so a text typed with or without its accents finds the same names. Only the two-byte
// UTF-8 forms of U+0080 to U+017F take part: every other byte stays as it is, as for any other
// script.

// The text with A to Z and the Latin capitals lowered, every other byte as it is. Lower-casing a
// lower-cased text changes nothing.
std::string lowerLatin(std::string_view s);
// The letters and digits of the text, folded; everything else left out. Never longer than the
// text.
std::string foldedLettersAndDigits(std::string_view s);
// The whole text folded: letters as foldedLettersAndDigits keeps them, every other character as
// it is ("Łódź → Kraków" gives "lodz → krakow"). Never longer than the text.
std::string foldCaseAndAccents(std::string_view s);

// The longest prefix of `text` of at most `maxBytes` bytes that ends between two characters: the
// one cut for every text shortened to a byte limit for a log line or a window, so that no line
// ends in part of a character. A byte that starts no complete sequence counts as a character of
// its own.
std::string_view cutBytes(std::string_view text, std::size_t maxBytes);

}  // namespace orrindal
