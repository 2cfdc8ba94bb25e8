// Small text helpers shared by every subsystem.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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

// Whether `cp` lies in one of `ranges`: closed ranges of code points in ascending order, none
// overlapping (a table of a character class).
bool inCodePointRanges(std::span<const std::pair<char32_t, char32_t>> ranges, char32_t cp);

// Whether a code point shows nothing on its own: Unicode white space (the ASCII blanks, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), control characters
// and the invisible format characters and default-ignorables (U+00AD, U+200B to U+200F, U+2060
// to U+206F, U+FEFF, variation selectors, tags, the Hangul fillers, ...). Format characters that
// are drawn (the Arabic number signs U+0600 to U+0605 and their like) are not among them.
bool isInvisibleCodePoint(char32_t cp);
// Whether every character of the UTF-8 text is invisible (an empty text too). A byte that does
// not start a valid sequence counts as visible.
bool isBlankText(std::string_view text);
// The text without the invisible characters at both ends.
std::string_view trimInvisible(std::string_view text);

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

// [UTF-8 boundaries] --------------------------------------------------------------------------
// Where a text may be cut or a caret may stand: the one rule for every window, cursor and byte
// limit. A byte that does not start a complete sequence (a stray continuation byte, a lead byte
// whose continuation bytes are missing, a byte 0xF8 and up) counts as a character of its own, so
// every byte index is reachable and invalid text is never lost at a cut. Overlong forms count
// as the characters they spell, as the text drawing decodes them. These run per character while
// text is drawn: they are inline.

// True for 10xxxxxx, a byte that continues a multi-byte sequence.
inline bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

// The size in bytes of the character starting at `at` (0 at or past the end): the length its
// lead byte announces when every continuation byte follows inside the text, else 1.
inline std::size_t utf8CharSize(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0xC0U) return 1;  // ASCII or a stray continuation byte
  const std::size_t len = b0 < 0xE0U ? 2 : b0 < 0xF0U ? 3 : b0 < 0xF8U ? 4 : 1;
  if (len > text.size() - at) return 1;
  for (std::size_t k = 1; k < len; ++k)
    if (!isUtf8Continuation(text[at + k])) return 1;
  return len;
}

// The start of the character that holds byte `at` (`at` < the text's size).
inline std::size_t charStartAt(std::string_view text, std::size_t at) {
  if (!isUtf8Continuation(text[at])) return at;
  // A character is at most four bytes: its start is at most three bytes back, and it holds
  // `at` only when it is whole and reaches that far.
  std::size_t start = at;
  while (start > 0 && at - start < 3 && isUtf8Continuation(text[start])) --start;
  return start + utf8CharSize(text, start) > at ? start : at;
}

// The boundary after the character at `at` (the end stays the end).
inline std::size_t nextCharBoundary(std::string_view text, std::size_t at) {
  return at >= text.size() ? text.size() : at + utf8CharSize(text, at);
}

// The start of the character that ends at boundary `at` (0 stays 0; past the end counts as the
// end).
inline std::size_t prevCharBoundary(std::string_view text, std::size_t at) {
  if (at == 0) return 0;
  if (at > text.size()) at = text.size();
  std::size_t b = at - 1;
  while (b > 0 && at - b < 4 && isUtf8Continuation(text[b])) --b;
  return b + utf8CharSize(text, b) == at ? b : at - 1;
}

// The largest boundary not above `limit` (the text's size when it is shorter).
inline std::size_t charBoundaryAtOrBefore(std::string_view text, std::size_t limit) {
  return limit >= text.size() ? text.size() : charStartAt(text, limit);
}

// The smallest boundary not below `limit` (the text's size when it is shorter).
inline std::size_t charBoundaryAtOrAfter(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  const std::size_t start = charStartAt(text, limit);
  return start == limit ? limit : start + utf8CharSize(text, start);
}

// The cut from the front: the longest prefix of `text` of at most `maxBytes` bytes that ends
// between two characters. Every text shortened to a byte limit for a log line or a window is cut
// here, so that no line ends in part of a character.
inline std::string_view cutBytes(std::string_view text, std::size_t maxBytes) {
  return text.substr(0, charBoundaryAtOrBefore(text, maxBytes));
}

// The cut from the back: the longest suffix of `text` of at most `maxBytes` bytes that starts
// at a character.
inline std::string_view tailBytes(std::string_view text, std::size_t maxBytes) {
  return maxBytes >= text.size() ? text
                                 : text.substr(charBoundaryAtOrAfter(text, text.size() - maxBytes));
}

}  // namespace orrindal
