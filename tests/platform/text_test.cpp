// The UTF-8 decoder every text check builds on: one sequence at a time, refusing what is not
// well-formed UTF-8.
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

}  // namespace
}  // namespace orrindal
