// A strict JSON reader (RFC 8259) that builds a small document tree: settings files, service
// replies and log lines all go through it.
//
// Strictness, beyond the grammar itself:
//  - a key that appears twice in any object fails the whole document with DuplicateField (keys
//    are compared after unescaping, so "a" and "\u0061" are the same key);
//  - strings must be valid UTF-8, hold no raw control bytes, and pair their \u surrogates;
//  - no byte-order mark, comments, trailing commas, single quotes, NaN or leading zeros;
//  - containers nest at most `maxDepth` levels deep (NestingTooDeep beyond that).
// Parsing stops at the end of the first complete value; whatever follows it is not examined.
//
// Usage:
//   auto doc = parseJson(replyBody);
//   if (!doc) return Unexpected(doc.error());
//   auto text = doc->stringMember("text");          // nullopt when absent or not a string
//   for (const JsonValue& item : doc->items()) ...  // array elements in order
//   for (const JsonMember& m : doc->members()) ...  // object members in document order
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orrindal {

enum class JsonType : std::uint8_t { null, boolean, number, string, array, object };

struct JsonMember;

// One JSON value. The tree owns all its texts; string values hold the unescaped UTF-8 bytes.
class JsonValue {
 public:
  JsonValue() = default;

  JsonType type() const { return type_; }
  bool isNull() const { return type_ == JsonType::null; }
  bool isBool() const { return type_ == JsonType::boolean; }
  bool isNumber() const { return type_ == JsonType::number; }
  bool isString() const { return type_ == JsonType::string; }
  bool isArray() const { return type_ == JsonType::array; }
  bool isObject() const { return type_ == JsonType::object; }
  // A number written without fraction and exponent ("-12", not "12.0" or "1e2").
  bool isInteger() const { return type_ == JsonType::number && integer_; }

  // Typed access: nullopt when the value is of another type.
  std::optional<bool> getBool() const;
  std::optional<std::string_view> getString() const;  // valid while the tree lives
  // An integer (isInteger) that fits in 64 bits; nullopt for anything else.
  std::optional<std::int64_t> getInt() const;
  // Any number, as the nearest double (beyond a double's range: +/-infinity, or zero for
  // magnitudes too small).
  std::optional<double> getNumber() const;
  // A number's text exactly as written in the document; "" for other types.
  std::string_view numberText() const {
    return type_ == JsonType::number ? std::string_view(text_) : std::string_view();
  }

  // Array elements in order; empty for every other type.
  std::span<const JsonValue> items() const { return items_; }
  // Object members in document order; empty for every other type.
  std::span<const JsonMember> members() const;
  // The member named exactly `key` (case-sensitive); nullptr when absent or not an object.
  const JsonValue* find(std::string_view key) const;

  // find(key) followed by the typed getter: nullopt when absent or of another type.
  std::optional<std::string_view> stringMember(std::string_view key) const;
  std::optional<std::int64_t> intMember(std::string_view key) const;
  std::optional<bool> boolMember(std::string_view key) const;
  std::optional<double> numberMember(std::string_view key) const;

 private:
  friend class JsonParser;
  JsonType type_ = JsonType::null;
  bool bool_ = false;
  bool integer_ = false;
  std::string text_;  // string bytes, or a number's source text
  std::vector<JsonValue> items_;
  std::vector<JsonMember> members_;
};

struct JsonMember {
  std::string key;  // unescaped
  JsonValue value;
};

// Defined here, not in the class: a span over the members needs JsonMember complete.
inline std::span<const JsonMember> JsonValue::members() const { return members_; }

// Deep enough for any reply or file this program reads; shallow enough to bound the parser's
// stack on a 16 MiB worker thread many times over.
inline constexpr std::size_t kJsonMaxDepth = 128;

// Parses the first JSON value in `text` (leading whitespace allowed).
// Errors: UnexpectedEndOfInput (empty, blank or cut-off text), SyntaxError, DuplicateField,
// NestingTooDeep.
Result<JsonValue> parseJson(std::string_view text, std::size_t maxDepth = kJsonMaxDepth);
// As parseJson, for a text that must be one JSON document: anything after the value other than
// white space fails with SyntaxError.
Result<JsonValue> parseJsonDocument(std::string_view text, std::size_t maxDepth = kJsonMaxDepth);
// As parseJsonDocument, except that bytes from 0x80 up inside strings are taken as they stand,
// valid UTF-8 or not (for files whose writer copies bytes without checking them).
Result<JsonValue> parseJsonDocumentRawBytes(std::string_view text,
                                            std::size_t maxDepth = kJsonMaxDepth);

}  // namespace orrindal
