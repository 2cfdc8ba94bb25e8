// The fixed-capacity text: edits inside the capacity, and cuts that keep UTF-8 characters whole.
#include <gtest/gtest.h>

#include <string>

#include "ui/fixed_text.h"

namespace orrindal::ui {
namespace {

TEST(FixedText, InsertEraseAndTruncateKeepTheTextTerminated) {
  FixedText<8> t;
  EXPECT_TRUE(t.append("acd"));
  EXPECT_EQ(t.insert(1, "b"), 1u);
  EXPECT_EQ(t.view(), "abcd");
  t.erase(1, 2);
  EXPECT_EQ(t.view(), "ad");
  t.erase(1, 99);  // what lies past the end is ignored
  EXPECT_EQ(t.view(), "a");
  EXPECT_EQ(t.insert(50, "z"), 1u);  // past the end: appended
  EXPECT_EQ(std::string(t.c_str()), "az");
  t.truncate(1);
  EXPECT_EQ(std::string(t.c_str()), "a");
}

TEST(FixedText, CutsToTheCapacityAtACharacterBoundary) {
  struct Case {
    const char* name;
    std::string before, added;
    std::string after;
    bool whole;
  } cases[] = {
      {"ascii cut at the byte", "", "abcdefghij", "abcdefgh", false},
      {"two-byte character not split", "abcdef", "g\xc3\xa9", "abcdefg", false},
      {"three-byte character left out whole", "abcdef", "\xe2\x80\x93", "abcdef", false},
      {"fits exactly", "abcde", "\xe2\x80\x93", "abcde\xe2\x80\x93", true},
      {"full text takes nothing", "abcdefgh", "x", "abcdefgh", false},
  };
  for (const auto& c : cases) {
    FixedText<8> t;
    t.assign(c.before);
    EXPECT_EQ(t.append(c.added), c.whole) << c.name;
    EXPECT_EQ(t.view(), c.after) << c.name;
  }
  FixedText<4> t;
  t.assign("ab\xc3\xbc\xc3\xbc");
  EXPECT_EQ(t.view(), "ab\xc3\xbc");
}

TEST(FixedText, PopBackRemovesOneWholeCharacter) {
  FixedText<16> t;
  t.assign("a\xc3\xbc\xe2\x80\xa6\xf0\x9f\x8e\xb5");
  t.popBack();
  EXPECT_EQ(t.view(), "a\xc3\xbc\xe2\x80\xa6");
  t.popBack();
  EXPECT_EQ(t.view(), "a\xc3\xbc");
  t.popBack();
  EXPECT_EQ(t.view(), "a");
  t.assign("a\x80\x80");  // stray continuation bytes go one at a time
  t.popBack();
  EXPECT_EQ(t.view(), "a\x80");
  t.clear();
  t.popBack();
  EXPECT_TRUE(t.empty());
}

}  // namespace
}  // namespace orrindal::ui
