// Text on its way to the speech models: markdown stripping, normalisation, language tags and
// token lookup.
#include <gtest/gtest.h>

#include "assistant/tts/tts_text.h"

namespace orrindal {
namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(TtsText, StripMarkdownForSpeech) {
  const std::vector<Case> cases{
      {"", ""},
      {"## **", ""},
      {" \n\r\n \t", ""},
      {"Hello **world**\r\n", "Hello world"},
      {"# Title\n\n- item", "Title\n\n- item"},
      {"a\r\nb", "a\n\nb"},  // CR and LF each break the line
      {"a * b", "a b"},      // a dropped mark leaves one blank
      {"  lead\t\tand   gaps \t", "lead and gaps"},
      {"x  \n  y", "x\ny"},
      {"[link](url) `code` ~~s~~ <b>x</b> |t|", "link(url) code s bx/b t"},
      {"caf\xC3\xA9 \xE2\x80\x94 ok", "caf\xC3\xA9 \xE2\x80\x94 ok"},
  };
  for (const auto& c : cases) {
    auto r = stripMarkdownForSpeech(c.in);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(*r, c.out) << "input: '" << c.in << "'";
  }
}

TEST(TtsText, NormalizeTtsText) {
  const std::vector<Case> cases{
      {"", "."},
      {" \t\r\n ", "."},
      {"Hello world", "Hello world."},
      {"Why?", "Why?"},
      {"(see below)", "(see below)"},
      {"a-", "a-."},
      {"version 2", "version 2."},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD."},  // ends in a CJK character
      {"x \xE2\x80\x93 y\xE2\x80\x94z\xE2\x80\x91w", "x - y-z-w."},
      {"\xE2\x80\x9CHi\xE2\x80\x9D", "\"Hi\""},
      {"\xE2\x80\x98it\xE2\x80\x99s\xC2\xB4 `x`", "'it's' 'x'"},
      {"a_b[c]d|e/f#g\xE2\x86\x92h\xE2\x86\x90i", "a b c d e f g h i."},
      {"me@host", "me at host."},
      {"a @ b", "a at b."},
      {"e.g., this; i.e., that", "for example, this; that is, that."},
      {"a , b . c ! d ? e ; f : g", "a, b. c! d? e; f: g."},
      {"a  , b", "a , b."},  // one blank removed per occurrence, before the collapse
      {"a\t, b", "a , b."},  // a tab before the comma becomes a blank that stays
      {"[done]", "done."},   // "]" is a blank by the time the ending is checked
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeTtsText(c.in), c.out) << "input: '" << c.in << "'";
}

TEST(TtsText, LanguageTags) {
  EXPECT_EQ(tagTtsText("Hello world", "en"), "<en>Hello world.</en>");
  EXPECT_EQ(tagTtsText("", "en"), "<en>.</en>");
  EXPECT_EQ(tagTtsText("x", ""), "<na>x.</na>");
  EXPECT_EQ(tagTtsText("Hallo", "de"), "<de>Hallo.</de>");
}

TEST(TtsText, TokenIdsThroughTheTable) {
  std::vector<std::int32_t> table(120);
  for (int i = 0; i < 120; ++i) table[static_cast<std::size_t>(i)] = 1000 + i;
  table['e'] = 0;   // no token
  table['n'] = -5;  // no token either
  // "<", "e", "n", U+00E9 (beyond the table), U+1F600 (4 bytes), ">" : one id per code point.
  auto ids = ttsTokenIds("<en\xC3\xA9\xF0\x9F\x98\x80>", table);
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::int64_t>{1060, 0, 0, 0, 0, 1062}));

  for (std::string bad :
       {"\xFF", "a\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80", "\x80"}) {
    auto r = ttsTokenIds(bad, table);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::BadConfig);
  }
}

}  // namespace
}  // namespace orrindal
