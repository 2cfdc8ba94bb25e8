// UTF-8 over byte views for the drawing layer: decoding one character the way the text drawing
// does, encoding one, and the character boundaries that cursors and cuts keep to (the platform's
// one rule, see platform/text.h: a byte that does not start a valid sequence counts as one
// character of its own, so every byte index is reachable).
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text.h"

namespace orrindal::gfx {

// The boundaries (platform/text.h).
using orrindal::charBoundaryAtOrAfter;
using orrindal::charBoundaryAtOrBefore;
using orrindal::isUtf8Continuation;
using orrindal::nextCharBoundary;
using orrindal::prevCharBoundary;
using orrindal::utf8CharSize;

// The codepoint starting at byte `at` of `text` and its size in bytes (`*size`, at least 1; the
// character's size by utf8CharSize, so drawing and cursors step alike). A sequence that is
// invalid or cut by the end of the view gives '?' and a size of 1; overlong forms are decoded as
// they stand (as raylib does). At or past the end: 0.
inline int decodeUtf8(std::string_view text, std::size_t at, int* size) {
  const std::size_t n = utf8CharSize(text, at);
  *size = n > 1 ? static_cast<int>(n) : 1;
  if (n == 0) return 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]) + 0u; };
  const unsigned b0 = byte(0);
  switch (n) {
    case 2: return static_cast<int>(((b0 & 0x1fu) << 6) | (byte(1) & 0x3fu));
    case 3:
      return static_cast<int>(((b0 & 0x0fu) << 12) | ((byte(1) & 0x3fu) << 6) | (byte(2) & 0x3fu));
    case 4:
      return static_cast<int>(((b0 & 0x07u) << 18) | ((byte(1) & 0x3fu) << 12) |
                              ((byte(2) & 0x3fu) << 6) | (byte(3) & 0x3fu));
    default: return b0 < 0x80u ? static_cast<int>(b0) : '?';
  }
}

// The UTF-8 bytes of `codepoint` in `out` (4 bytes of room); their count, 0 for a codepoint
// that has no encoding (a surrogate or beyond U+10FFFF).
inline std::size_t encodeUtf8(int codepoint, char* out) {
  const auto cp = static_cast<unsigned>(codepoint);
  if (cp < 0x80u) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800u) {
    out[0] = static_cast<char>(0xc0u | (cp >> 6));
    out[1] = static_cast<char>(0x80u | (cp & 0x3fu));
    return 2;
  }
  if (cp >= 0xd800u && cp <= 0xdfffu) return 0;
  if (cp < 0x10000u) {
    out[0] = static_cast<char>(0xe0u | (cp >> 12));
    out[1] = static_cast<char>(0x80u | ((cp >> 6) & 0x3fu));
    out[2] = static_cast<char>(0x80u | (cp & 0x3fu));
    return 3;
  }
  if (cp <= 0x10ffffu) {
    out[0] = static_cast<char>(0xf0u | (cp >> 18));
    out[1] = static_cast<char>(0x80u | ((cp >> 12) & 0x3fu));
    out[2] = static_cast<char>(0x80u | ((cp >> 6) & 0x3fu));
    out[3] = static_cast<char>(0x80u | (cp & 0x3fu));
    return 4;
  }
  return 0;
}

}  // namespace orrindal::gfx
