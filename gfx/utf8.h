// UTF-8 over byte views: decoding one character the way the text drawing does, and the
// character boundaries that cursors and cuts keep to. A byte that does not start a valid
// sequence counts as one character of its own, so every byte index is reachable.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text.h"

namespace orrindal::gfx {

// The codepoint starting at byte `at` of `text` and its size in bytes (`*size`, at least 1).
// A sequence that is invalid or cut by the end of the view gives '?' and a size of 1; overlong
// forms are decoded as they stand (as raylib does).
inline int decodeUtf8(std::string_view text, std::size_t at, int* size) {
  const auto byte = [&](std::size_t k) {
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u;
  };
  const auto cont = [&](std::size_t k) { return (byte(k) & 0xc0u) == 0x80u; };
  *size = 1;
  const unsigned b0 = byte(0);
  if ((b0 & 0x80u) == 0) return static_cast<int>(b0);
  if ((b0 & 0xe0u) == 0xc0u) {
    if (!cont(1)) return '?';
    *size = 2;
    return static_cast<int>(((b0 & 0x1fu) << 6) | (byte(1) & 0x3fu));
  }
  if ((b0 & 0xf0u) == 0xe0u) {
    if (!cont(1) || !cont(2)) return '?';
    *size = 3;
    return static_cast<int>(((b0 & 0x0fu) << 12) | ((byte(1) & 0x3fu) << 6) | (byte(2) & 0x3fu));
  }
  if ((b0 & 0xf8u) == 0xf0u) {
    if (!cont(1) || !cont(2) || !cont(3)) return '?';
    *size = 4;
    return static_cast<int>(((b0 & 0x07u) << 18) | ((byte(1) & 0x3fu) << 12) |
                            ((byte(2) & 0x3fu) << 6) | (byte(3) & 0x3fu));
  }
  return '?';
}

// The size in bytes of the character starting at `at` (0 at or past the end).
inline std::size_t utf8CharSize(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  int n = 1;
  decodeUtf8(text, at, &n);
  return static_cast<std::size_t>(n);
}

// The boundary after the character at `at` (the end stays the end).
inline std::size_t nextCharBoundary(std::string_view text, std::size_t at) {
  return at >= text.size() ? text.size() : at + utf8CharSize(text, at);
}

inline bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0u) == 0x80u; }

// The start of the character that ends at boundary `at` (0 stays 0).
inline std::size_t prevCharBoundary(std::string_view text, std::size_t at) {
  if (at == 0) return 0;
  if (at > text.size()) at = text.size();
  std::size_t b = at - 1;
  while (b > 0 && at - b < 4 && isUtf8Continuation(text[b])) --b;
  return b + utf8CharSize(text, b) == at ? b : at - 1;
}

// The largest character boundary not above `limit` (the text's size when it is shorter): a cut
// there never splits a character.
inline std::size_t charBoundaryAtOrBefore(std::string_view text, std::size_t limit) {
  return cutBytes(text, limit).size();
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
