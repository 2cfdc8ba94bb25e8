// The UTF-8 decoder every text check builds on: one sequence at a time, refusing what is not
// well-formed UTF-8; and the character boundaries every cut and cursor keeps to: the cuts of a
// text to a byte limit from the front and from the back, and the steps between characters.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace orrindal {
namespace {

TEST(Utf8, DecodesOneSequenceOrRefusesIt) {
  struct Case {
    std::string name, text;
    std::size_t at, len;  // len 0: refused
    char32_t cp = 0;
  };
  const std::vector<Case> cases{
      {"ASCII", "a", 0, 1, U'a'},
      {"NUL is a character", std::string(1, '\0'), 0, 1, 0},
      {"two bytes", "caf\xc3\xa9", 3, 2, 0xE9},
      {"smallest two-byte", "\xc2\x80", 0, 2, 0x80},
      {"three bytes", "\xe6\x97\xa5", 0, 3, 0x65E5},
      {"last before the surrogates", "\xed\x9f\xbf", 0, 3, 0xD7FF},
      {"first after the surrogates", "\xee\x80\x80", 0, 3, 0xE000},
      {"four bytes", "\xf0\x9f\x98\x80", 0, 4, 0x1F600},
      {"largest code point", "\xf4\x8f\xbf\xbf", 0, 4, 0x10FFFF},
      {"stray continuation byte", "\x80", 0, 0},
      {"lead byte 0xff", "\xff", 0, 0},
      {"five-byte lead", "\xf8\x88\x80\x80\x80", 0, 0},
      {"missing continuation",
       "\xc3"
       "a",
       0, 0},
      {"cut off at the end", "ok\xe6\x97", 2, 0},
      {"overlong two bytes", "\xc0\xaf", 0, 0},
      {"overlong three bytes", "\xe0\x80\xaf", 0, 0},
      {"overlong four bytes", "\xf0\x80\x80\xaf", 0, 0},
      {"surrogate", "\xed\xa0\x80", 0, 0},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char32_t cp = 0xFFFFFFFF;
    EXPECT_EQ(decodeUtf8(c.text, c.at, cp), c.len);
    if (c.len > 0) {
      EXPECT_EQ(cp, c.cp);
    }
    // A text is valid exactly when each of its sequences decodes.
    EXPECT_EQ(isValidUtf8(c.text),
              c.len > 0 && c.at + c.len == c.text.size() && isValidUtf8(c.text.substr(0, c.at)));
  }
  EXPECT_TRUE(isValidUtf8(""));
}

TEST(Utf8, CutsEndBetweenCharacters) {
  struct Case {
    std::string name, text;
    std::size_t limit;
    std::string kept;
  };
  const std::vector<Case> cases{
      {"ASCII at the limit", "abcdef", 3, "abc"},
      {"nothing to cut", "abc", 3, "abc"},
      {"limit past the end", "abc", 10, "abc"},
      {"limit 0", "abc", 0, ""},
      {"two bytes split", "Za\xc5\xbc!", 3, "Za"},
      {"two bytes whole", "Za\xc5\xbc!", 4, "Za\xc5\xbc"},
      {"three bytes after one", "ab\xe2\x82\xac!", 3, "ab"},
      {"three bytes after two", "ab\xe2\x82\xac!", 4, "ab"},
      {"three bytes whole", "ab\xe2\x82\xac!", 5, "ab\xe2\x82\xac"},
      {"four bytes after three", "a\xf0\x9f\x98\x80!", 4, "a"},
      {"four bytes whole", "a\xf0\x9f\x98\x80!", 5, "a\xf0\x9f\x98\x80"},
      {"character at the start", "\xe6\x97\xa5", 2, ""},
      // Bytes that start no complete sequence are characters of their own.
      {"stray continuation bytes",
       "a\x80\x80"
       "b",
       2, "a\x80"},
      {"lead byte without its continuation", "a\xe2z", 2, "a\xe2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cutBytes(c.text, c.limit), c.kept);
  }
}

// Each text with all of its character boundaries: every cut, step and size must agree with them
// at every byte index, including the ones inside a character and past the end.
TEST(Utf8, BoundariesCutsAndStepsAgree) {
  struct Case {
    std::string name, text;
    std::vector<std::size_t> bounds;
  };
  const std::vector<Case> cases{
      {"empty", "", {0}},
      {"ASCII", "ab", {0, 1, 2}},
      {"two bytes", "a\xc5\xbc!", {0, 1, 3, 4}},
      {"three bytes", "\xe2\x82\xac", {0, 3}},
      {"four bytes", "a\xf0\x9f\x98\x80z", {0, 1, 5, 6}},
      {"four bytes twice", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", {0, 4, 8}},
      // Bytes that start no complete sequence are characters of their own.
      {"stray continuation bytes", "a\x80\x80z", {0, 1, 2, 3, 4}},
      {"continuation after a whole character", "\xc3\xa9\x80", {0, 2, 3}},
      {"lead byte without its continuation", "a\xe2z", {0, 1, 2, 3}},
      {"cut off at the end", "ok\xe6\x97", {0, 1, 2, 3, 4}},
      {"lead bytes 0xf8 and 0xff", "\xf8\x88\xff", {0, 1, 2, 3}},
      {"overlong form, as drawn", "\xc0\xaf", {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view text = c.text;
    const auto& b = c.bounds;
    ASSERT_EQ(b.back(), text.size());
    for (std::size_t limit = 0; limit <= text.size() + 1; ++limit) {
      SCOPED_TRACE(limit);
      const std::size_t at = std::min(limit, text.size());
      const std::size_t before = *std::prev(std::upper_bound(b.begin(), b.end(), at));
      const std::size_t after = *std::lower_bound(b.begin(), b.end(), at);
      EXPECT_EQ(charBoundaryAtOrBefore(text, limit), before);
      EXPECT_EQ(charBoundaryAtOrAfter(text, limit), after);
      EXPECT_EQ(cutBytes(text, limit), text.substr(0, before));
      // The back cut keeps `limit` bytes at most, from the first boundary that allows it.
      const std::size_t from = *std::lower_bound(b.begin(), b.end(), text.size() - at);
      EXPECT_EQ(tailBytes(text, limit), text.substr(from));
    }
    for (std::size_t k = 0; k < b.size(); ++k) {
      SCOPED_TRACE(b[k]);
      const std::size_t next = k + 1 < b.size() ? b[k + 1] : text.size();
      EXPECT_EQ(nextCharBoundary(text, b[k]), next);
      EXPECT_EQ(utf8CharSize(text, b[k]), next - b[k]);
      EXPECT_EQ(prevCharBoundary(text, b[k]), k > 0 ? b[k - 1] : 0);
    }
  }
}

}  // namespace
}  // namespace orrindal
