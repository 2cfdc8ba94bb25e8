// The strict JSON reader: which texts it accepts, which error names it gives, and the tree it
// builds for callers.
#include "platform/json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orrindal {
namespace {

std::string errorOf(std::string_view text, std::size_t depth = kJsonMaxDepth) {
  auto r = parseJson(text, depth);
  return r ? "ok" : std::string(errorName(r.error()));
}

TEST(Json, AcceptsAndRejects) {
  const std::vector<std::pair<std::string, std::string>> cases{
      // Well-formed documents, with surrounding whitespace of all four kinds.
      {"{}", "ok"},
      {" \t\r\n{\"a\" : [1, -2.5e+3, true, false, null, \"x\"] }", "ok"},
      {"[]", "ok"},
      {"0", "ok"},
      {"-0.0E-0", "ok"},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"", "ok"},
      // Text after the first complete value is never looked at.
      {"{} trailing garbage {", "ok"},
      {"[1]]", "ok"},
      {"true,", "ok"},
      // Cut off anywhere: the text ended too early.
      {"", "UnexpectedEndOfInput"},
      {" \n ", "UnexpectedEndOfInput"},
      {"{", "UnexpectedEndOfInput"},
      {"{\"a\"", "UnexpectedEndOfInput"},
      {"{\"a\":", "UnexpectedEndOfInput"},
      {"{\"a\":1", "UnexpectedEndOfInput"},
      {"{\"a\":1,", "UnexpectedEndOfInput"},
      {"[1,", "UnexpectedEndOfInput"},
      {"\"abc", "UnexpectedEndOfInput"},
      {"\"a\\", "UnexpectedEndOfInput"},
      {"\"\\u00", "UnexpectedEndOfInput"},
      {"\"\\ud83d", "UnexpectedEndOfInput"},
      {"\"\xc3", "UnexpectedEndOfInput"},  // inside a UTF-8 sequence
      {"tru", "UnexpectedEndOfInput"},
      {"-", "UnexpectedEndOfInput"},
      {"1.", "UnexpectedEndOfInput"},
      {"1e+", "UnexpectedEndOfInput"},
      // Not JSON.
      {"{,}", "SyntaxError"},
      {"{\"a\":1,}", "SyntaxError"},
      {"[1,]", "SyntaxError"},
      {"[1 2]", "SyntaxError"},
      {"{\"a\" 1}", "SyntaxError"},
      {"{a:1}", "SyntaxError"},
      {"{'a':1}", "SyntaxError"},
      {"trux", "SyntaxError"},
      {"True", "SyntaxError"},
      {"NaN", "SyntaxError"},
      {"01", "SyntaxError"},
      {"-x", "SyntaxError"},
      {"+1", "SyntaxError"},
      {".5", "SyntaxError"},
      {"1.e5", "SyntaxError"},
      {"\xef\xbb\xbf{}", "SyntaxError"},  // byte-order mark
      {"/* c */ {}", "SyntaxError"},
      {"\"tab\there\"", "SyntaxError"},  // raw control byte in a string
      {"\"\\x41\"", "SyntaxError"},
      {"\"\\u12g4\"", "SyntaxError"},
      {"\"\\udc00\"", "SyntaxError"},           // low surrogate alone
      {"\"\\ud800x\"", "SyntaxError"},          // high surrogate alone
      {"\"\\ud800\\u0041\"", "SyntaxError"},    // high surrogate, then no low one
      {"\"\xc0\xaf\"", "SyntaxError"},          // overlong UTF-8
      {"\"\xed\xa0\x80\"", "SyntaxError"},      // surrogate encoded in UTF-8
      {"\"\xf4\x90\x80\x80\"", "SyntaxError"},  // beyond U+10FFFF
      {"\"\xff\"", "SyntaxError"},
      {"\"\xe2\x82\"", "SyntaxError"},  // truncated sequence before the quote
      // The same key twice, at any depth and however it is spelled.
      {"{\"a\":1,\"a\":1}", "DuplicateField"},
      {"[{\"x\":{\"k\":1,\"b\":2,\"k\":3}}]", "DuplicateField"},
      {"{\"a\":1,\"\\u0061\":2}", "DuplicateField"},
  };
  for (auto& [text, want] : cases) EXPECT_EQ(errorOf(text), want) << "text: " << text;
}

TEST(Json, WholeDocumentAllowsOnlyWhiteSpaceAfterTheValue) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"[1] \t\r\n", true}, {"{}", true},       {"{} x", false},
      {"[1]]", false},      {"[1] [2]", false}, {"true,", false},
  };
  for (auto& [text, ok] : cases) {
    auto r = parseJsonDocument(text);
    EXPECT_EQ(r.has_value(), ok) << text;
    if (!ok && !r) {
      EXPECT_EQ(r.error(), Error::SyntaxError) << text;
    }
  }
  EXPECT_EQ(parseJsonDocument("{\"a\":1,\"a\":2}").error(), Error::DuplicateField);
}

TEST(Json, DuplicateKeysInLargeObjects) {
  // Past the point where duplicate checks switch from scanning to a set.
  std::string unique = "{", dup;
  for (int i = 0; i < 40; ++i)
    unique += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  dup = unique + "\"k3\":0}";
  unique += "\"last\":0}";
  EXPECT_EQ(errorOf(unique), "ok");
  EXPECT_EQ(errorOf(dup), "DuplicateField");
  auto doc = parseJson(unique);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->members().size(), 41u);
  EXPECT_EQ(doc->intMember("k39"), 39);
}

TEST(Json, NestingLimit) {
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_EQ(errorOf(nested(4), 4), "ok");
  EXPECT_EQ(errorOf(nested(5), 4), "NestingTooDeep");
  EXPECT_EQ(errorOf("{\"a\":{\"b\":[{}]}}", 3), "NestingTooDeep");
  EXPECT_EQ(errorOf(nested(kJsonMaxDepth)), "ok");
  // Far beyond the limit: refused before the stack can grow with it.
  EXPECT_EQ(errorOf(std::string(1'000'000, '[')), "NestingTooDeep");
}

TEST(Json, TreeAndTypedAccess) {
  auto doc =
      parseJson(R"({"text":"a\"b\\c\n\u0000\u00e9\ud83d\ude00","n":-12,"big":18446744073709551616,)"
                R"("f":2.5,"e":1e2,"huge":1e400,"tiny":-1e-400,"t":true,"nil":null,)"
                R"("list":[1,"two",[3]],"obj":{"Z":1,"a":2}})");
  ASSERT_TRUE(doc) << errorName(doc.error());
  ASSERT_TRUE(doc->isObject());
  EXPECT_EQ(doc->stringMember("text"), std::string_view("a\"b\\c\n\0\xc3\xa9\xf0\x9f\x98\x80", 13));

  EXPECT_EQ(doc->intMember("n"), -12);
  EXPECT_EQ(doc->find("n")->numberText(), "-12");
  // Integers beyond 64 bits and non-integers are numbers but not ints.
  EXPECT_TRUE(doc->find("big")->isInteger());
  EXPECT_EQ(doc->intMember("big"), std::nullopt);
  EXPECT_EQ(doc->find("big")->numberText(), "18446744073709551616");
  EXPECT_EQ(doc->intMember("f"), std::nullopt);
  EXPECT_EQ(doc->numberMember("f"), 2.5);
  EXPECT_FALSE(doc->find("e")->isInteger());
  EXPECT_EQ(doc->numberMember("e"), 100.0);
  EXPECT_EQ(doc->numberMember("huge"), HUGE_VAL);
  ASSERT_TRUE(doc->numberMember("tiny"));
  EXPECT_EQ(*doc->numberMember("tiny"), 0.0);

  EXPECT_EQ(doc->boolMember("t"), true);
  EXPECT_TRUE(doc->find("nil")->isNull());
  // Wrong types and missing keys read as absent, never as a converted value.
  EXPECT_EQ(doc->stringMember("n"), std::nullopt);
  EXPECT_EQ(doc->boolMember("nil"), std::nullopt);
  EXPECT_EQ(doc->intMember("text"), std::nullopt);
  EXPECT_EQ(doc->find("missing"), nullptr);
  EXPECT_EQ(doc->find("TEXT"), nullptr);  // keys are case-sensitive

  auto list = doc->find("list")->items();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].getInt(), 1);
  EXPECT_EQ(list[1].getString(), "two");
  EXPECT_EQ(list[2].items()[0].getInt(), 3);
  EXPECT_EQ(list[0].find("x"), nullptr);  // not an object

  auto members = doc->find("obj")->members();  // document order, not sorted
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].key, "Z");
  EXPECT_EQ(members[1].key, "a");
  EXPECT_EQ(doc->items().size(), 0u);
}

}  // namespace
}  // namespace orrindal
