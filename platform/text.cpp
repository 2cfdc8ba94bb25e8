#include "platform/text.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace orrindal {

std::string_view trim(std::string_view s, std::string_view chars) {
  auto b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool endsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t& cp) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if (!isUtf8Continuation(text[i + k])) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool isValidUtf8(std::string_view text) {
  char32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = decodeUtf8(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

namespace {

// The invisible code points, as closed ranges in ascending order: White_Space, Cc, Cf but for
// the prepended concatenation marks (drawn signs), and Default_Ignorable_Code_Point.
constexpr std::pair<char32_t, char32_t> kInvisible[] = {
    {0x0000, 0x0020},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
    {0x061C, 0x061C},   {0x115F, 0x1160},   {0x1680, 0x1680},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x206F},
    {0x3000, 0x3000},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// The length of the invisible character at text[i], or 0 when it is visible or not valid UTF-8.
std::size_t invisibleAt(std::string_view text, std::size_t i) {
  char32_t cp = 0;
  const std::size_t len = decodeUtf8(text, i, cp);
  return len != 0 && isInvisibleCodePoint(cp) ? len : 0;
}

}  // namespace

bool inCodePointRanges(std::span<const std::pair<char32_t, char32_t>> ranges, char32_t cp) {
  const auto r =
      std::ranges::lower_bound(ranges, cp, {}, [](const auto& range) { return range.second; });
  return r != ranges.end() && r->first <= cp;
}

bool isInvisibleCodePoint(char32_t cp) { return inCodePointRanges(kInvisible, cp); }

bool isBlankText(std::string_view text) { return trimInvisible(text).empty(); }

std::string_view trimInvisible(std::string_view text) {
  for (std::size_t n; !text.empty() && (n = invisibleAt(text, 0)) != 0;) text.remove_prefix(n);
  while (!text.empty()) {
    const std::size_t start = prevCharBoundary(text, text.size());
    if (invisibleAt(text, start) != text.size() - start) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::optional<std::int64_t> parseDecimalI64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
  // Accumulated as a negative number, whose range holds the minimum as well.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  char prev = 0;
  for (char c : text) {
    if (c == '_') {
      if (prev == '_') return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      std::int64_t digit = c - '0';
      if (value < (kMin + digit) / 10) return std::nullopt;
      value = value * 10 - digit;
    } else {
      return std::nullopt;
    }
    prev = c;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

// [case and accent folding] -------------------------------------------------------------------

namespace {

// The base letters of U+00C0 to U+017F, lower-cased ("" for the signs × and ÷).
constexpr std::string_view kLatinBase[192] = {
    "a", "a", "a",  "a",  "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // U+00C0
    "d", "n", "o",  "o",  "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",  // U+00D0
    "a", "a", "a",  "a",  "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // U+00E0
    "d", "n", "o",  "o",  "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",   // U+00F0
    "a", "a", "a",  "a",  "a", "a", "c",  "c", "c", "c", "c", "c", "c", "c", "d",  "d",   // U+0100
    "d", "d", "e",  "e",  "e", "e", "e",  "e", "e", "e", "e", "e", "g", "g", "g",  "g",   // U+0110
    "g", "g", "g",  "g",  "h", "h", "h",  "h", "i", "i", "i", "i", "i", "i", "i",  "i",   // U+0120
    "i", "i", "ij", "ij", "j", "j", "k",  "k", "k", "l", "l", "l", "l", "l", "l",  "l",   // U+0130
    "l", "l", "l",  "n",  "n", "n", "n",  "n", "n", "n", "n", "n", "o", "o", "o",  "o",   // U+0140
    "o", "o", "oe", "oe", "r", "r", "r",  "r", "r", "r", "s", "s", "s", "s", "s",  "s",   // U+0150
    "s", "s", "t",  "t",  "t", "t", "t",  "t", "u", "u", "u", "u", "u", "u", "u",  "u",   // U+0160
    "u", "u", "u",  "u",  "w", "w", "y",  "y", "y", "z", "z", "z", "z", "z", "z",  "s",   // U+0170
};

// The code point U+0080 to U+017F whose two-byte form starts at s[i], or 0.
char32_t latinAt(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0xC2 || lead > 0xC5 || i + 1 >= s.size()) return 0;
  if (!isUtf8Continuation(s[i + 1])) return 0;
  const auto next = static_cast<unsigned char>(s[i + 1]);
  return static_cast<char32_t>(((lead & 0x1F) << 6) | (next & 0x3F));
}

// The small letter of a capital of the two blocks (İ gives i); any other code point unchanged.
char32_t lowerLatinLetter(char32_t c) {
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c < 0x100 || c > 0x17F) return c;
  if (c == 0x130) return U'i';
  if (c == 0x178) return 0xFF;  // Ÿ -> ÿ
  // Pairs from an odd code point in these two runs, from an even one elsewhere; ı, ĸ, ŉ and ſ
  // have no capital.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
  if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
  return c % 2 == 0 ? c + 1 : c;
}

// The base letters of a code point of U+0080 to U+017F; "" when it is no letter.
std::string_view latinBase(char32_t cp) {
  if (cp >= 0xC0) return kLatinBase[cp - 0xC0];
  if (cp == 0xAA) return "a";  // ª
  if (cp == 0xBA) return "o";  // º
  return {};
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Folds the text in place of a copy: the result is never longer (a letter of two bytes gives at
// most two). With `keepOthers` everything but the letters stays as it is; without, only ASCII
// letters and digits and the folded letters are kept.
template <bool keepOthers>
std::string foldLatin(std::string_view s) {
  std::string out;
  out.resize_and_overwrite(s.size(), [s](char* begin, std::size_t) {
    char* o = begin;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      if (static_cast<unsigned char>(c) < 0x80) {
        if (keepOthers || isAsciiLetterOrDigit(c)) *o++ = lowerAscii(c);
        continue;
      }
      const char32_t cp = latinAt(s, i);
      const std::string_view base = cp == 0 ? std::string_view() : latinBase(cp);
      if (!base.empty()) {
        o = std::copy(base.begin(), base.end(), o);
        ++i;
      } else if (keepOthers) {
        *o++ = c;  // the next byte of a two-byte form follows as it is
      } else if (cp != 0) {
        ++i;
      }
    }
    return static_cast<std::size_t>(o - begin);
  });
  return out;
}

}  // namespace

// Plain ASCII, the common case, takes a loop the compiler can vectorise: keys are built for
// every item of a large library.
std::string lowerLatin(std::string_view s) {
  std::string out(s);
  unsigned char high = 0;
  for (char& c : out) {
    high |= static_cast<unsigned char>(c);
    c = lowerAscii(c);
  }
  if (high < 0x80) return out;
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const char32_t cp = static_cast<unsigned char>(c) < 0x80 ? 0 : latinAt(s, i);
    if (cp == 0) {
      out.push_back(lowerAscii(c));
      continue;
    }
    const char32_t low = lowerLatinLetter(cp);
    if (low < 0x80) {
      out.push_back(static_cast<char>(low));
    } else {
      out.push_back(static_cast<char>(0xC0 | (low >> 6)));
      out.push_back(static_cast<char>(0x80 | (low & 0x3F)));
    }
    ++i;
  }
  return out;
}

std::string foldedLettersAndDigits(std::string_view s) { return foldLatin<false>(s); }

std::string foldCaseAndAccents(std::string_view s) { return foldLatin<true>(s); }

}  // namespace orrindal
