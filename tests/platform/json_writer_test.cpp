// The JSON writer: escaping in both control-byte forms, the byte-array form for invalid UTF-8,
// placement of commas and colons in nested containers, integers, and rewinding to a mark.
#include "platform/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/json.h"

namespace orrindal {
namespace {

TEST(JsonWriter, TextsInEachForm) {
  struct Case {
    std::string text;
    std::string standard, settings, remote;
  } cases[] = {
      {"", R"("")", R"("")", R"("")"},
      {"plain / text", R"("plain / text")", R"("plain / text")", R"("plain / text")"},
      {"q\"b\\", R"("q\"b\\")", R"("q\"b\\")", R"("q\"b\\")"},
      {"\t\n\r", R"("\t\n\r")", R"("\t\n\r")", R"("\t\n\r")"},
      // Backspace and form feed are where the forms differ.
      {"\b\f", R"("\b\f")", R"("\u0008\u000c")", R"("\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")", R"("\u0000\u0001\u001f")",
       R"("\u0000\u0001\u001f")"},
      // 0x7F and UTF-8 pass unchanged.
      {"\x7f"
       "caf\xc3\xa9",
       "\"\x7f"
       "caf\xc3\xa9\"",
       "\"\x7f"
       "caf\xc3\xa9\"",
       "\"\x7f"
       "caf\xc3\xa9\""},
      // Not UTF-8: a stray byte, a sequence cut at the end, an overlong form.
      {"hi\xc3", "\"hi\xc3\"", "\"hi\xc3\"", "[104,105,195]"},
      {"\xff\"", "\"\xff\\\"\"", "\"\xff\\\"\"", "[255,34]"},
      {"\xc0\xaf", "\"\xc0\xaf\"", "\"\xc0\xaf\"", "[192,175]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonString(c.text), c.standard) << c.standard;
    EXPECT_EQ(jsonString(c.text, kJsonSettingsForm), c.settings) << c.settings;
    EXPECT_EQ(jsonString(c.text, kJsonRemoteForm), c.remote) << c.remote;
  }
}

TEST(JsonWriter, EveryByteReadsBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (JsonWriteOptions options : {JsonWriteOptions{}, kJsonSettingsForm}) {
    JsonWriter w(options);
    w.beginObject().key("t").string(all).endObject();
    auto back = parseJsonDocumentRawBytes(w.text());
    ASSERT_TRUE(back) << w.text();
    EXPECT_EQ(back->stringMember("t"), all);
  }
  // As a byte array, each byte is one element.
  auto back = parseJsonDocument(jsonString(all, kJsonRemoteForm));
  ASSERT_TRUE(back && back->isArray());
  ASSERT_EQ(back->items().size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(back->items()[b].getInt(), b);
}

TEST(JsonWriter, NestingAndScalars) {
  JsonWriter w;
  w.beginObject()
      .key("a")
      .beginArray()
      .endArray()
      .key("o")
      .beginObject()
      .endObject()
      .key("list")
      .beginArray()
      .beginObject()
      .key("k")
      .string("v")
      .key("n")
      .null()
      .endObject()
      .beginArray()
      .boolean(true)
      .boolean(false)
      .beginArray()
      .endArray()
      .endArray()
      .number(0)
      .endArray()
      .key("last")
      .string("x")
      .endObject();
  EXPECT_EQ(w.take(),
            R"({"a":[],"o":{},"list":[{"k":"v","n":null},[true,false,[]],0],"last":"x"})");
  EXPECT_EQ(w.size(), 0u);

  // A bare value at the top level.
  JsonWriter bare;
  bare.number(-7);
  EXPECT_EQ(bare.take(), "-7");

  // Keys are escaped like texts but never become byte arrays.
  JsonWriter keys(kJsonRemoteForm);
  keys.beginObject().key("a\"\xff").boolean(false).endObject();
  EXPECT_EQ(keys.take(), "{\"a\\\"\xff\":false}");
}

TEST(JsonWriter, Integers) {
  JsonWriter w;
  w.beginArray()
      .number(0)
      .number(-1)
      .number(std::uint32_t{4294967295u})
      .number(std::numeric_limits<std::int64_t>::min())
      .number(std::numeric_limits<std::uint64_t>::max())
      .number(std::int8_t{-128})
      .endArray();
  EXPECT_EQ(w.take(), "[0,-1,4294967295,-9223372036854775808,18446744073709551615,-128]");
}

TEST(JsonWriter, RewindDropsWhatFollowsTheMark) {
  JsonWriter w;
  w.beginObject().key("entries").beginArray();
  auto first = w.mark();
  w.beginObject().key("p").string("cut").endObject();
  w.rewind(first);  // nothing written yet: no comma may be left before the next element
  w.string("a");
  auto second = w.mark();
  w.beginObject().key("deep").beginArray().number(1);
  w.rewind(second);  // inside an unfinished element: the containers it opened go too
  w.string("b").endArray().endObject();
  EXPECT_EQ(w.take(), R"({"entries":["a","b"]})");
}

}  // namespace
}  // namespace orrindal
