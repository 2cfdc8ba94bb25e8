// The UTF-8 decoder every text check builds on: one sequence at a time, refusing what is not
// well-formed UTF-8; and the cut of a text to a byte limit, which never ends inside a character.
#include "platform/text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orrindal
