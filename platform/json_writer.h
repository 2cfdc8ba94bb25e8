// The one JSON writer: compact JSON (no blanks, no line breaks) built value by value, with the
// commas and colons placed by the writer. Every file and request body the program writes as
// JSON goes through it.
//
// Texts are escaped the standard way unless the options say otherwise: a quotation mark and a
// backslash are preceded by a backslash; the bytes 0x08, 0x09, 0x0A, 0x0C and 0x0D become \b,
// \t, \n, \f and \r; every other byte below 0x20 becomes \u and four lower-case hex digits;
// every other byte (0x7F, the bytes of UTF-8 sequences, stray bytes) is copied unchanged.
//
// Usage:
//   JsonWriter w(kJsonSettingsForm);
//   w.beginObject().key("ts").number(ts).key("text").string(text).endObject();
//   std::string line = w.take();
#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orrindal {

// What becomes of the control bytes 0x08 (backspace) and 0x0C (form feed).
enum class JsonControlForm : std::uint8_t {
  standard,       // \b and \f
  unicodeEscape,  // \u0008 and \u000c; tab, line feed and carriage return keep their short forms
};

// What becomes of a text that is not valid UTF-8.
enum class JsonInvalidUtf8 : std::uint8_t {
  asIs,       // a string holding the bytes unchanged (its readers take raw bytes)
  byteArray,  // an array of the text's byte values in decimal, e.g. [104,105,195]
};

struct JsonWriteOptions {
  JsonControlForm controls = JsonControlForm::standard;
  JsonInvalidUtf8 invalid_utf8 = JsonInvalidUtf8::asIs;
};

// The settings file, the conversation logs and the request bodies sent to the services: only
// tab, line feed and carriage return in short form.
inline constexpr JsonWriteOptions kJsonSettingsForm{.controls = JsonControlForm::unicodeEscape};
// The remote-control protocol (results, listings): standard escapes, and texts that are not
// UTF-8 as byte arrays, so the phone never receives a string it cannot decode.
inline constexpr JsonWriteOptions kJsonRemoteForm{.invalid_utf8 = JsonInvalidUtf8::byteArray};

class JsonWriter {
 public:
  explicit JsonWriter(JsonWriteOptions options = {}) : options_(options) {}

  // Reserves room for `bytes` more bytes of output.
  void reserve(std::size_t bytes) { out_.reserve(out_.size() + bytes); }

  // Containers. Every begin needs its matching end before the text is taken.
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();

  // Inside an object: the next member's name. Always written as a string (never a byte array).
  JsonWriter& key(std::string_view name);

  // Values: one at the top level, an array element, or the value of the last key.
  JsonWriter& string(std::string_view text);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  // An integer in decimal: a minus sign when negative, no plus sign, fraction or leading zeros.
  template <std::integral T>
  requires(!std::same_as<T, bool>) JsonWriter& number(T value) {
    if constexpr (std::is_signed_v<T>) {
      return appendSigned(static_cast<std::int64_t>(value));
    } else {
      return appendUnsigned(static_cast<std::uint64_t>(value));
    }
  }

  // The text written so far, and the number of its bytes.
  const std::string& text() const { return out_; }
  std::size_t size() const { return out_.size(); }
  // Hands the text over; the writer is empty afterwards.
  std::string take();

  // A point to come back to: rewind(mark) drops everything written after mark() was taken,
  // inside the same container, as if it had never been written (used to keep an answer under a
  // size cap without leaving a cut value behind).
  struct Mark {
    std::size_t size;
    std::size_t depth;
    bool has_items;
    bool after_key;
  };
  Mark mark() const;
  void rewind(const Mark& m);

 private:
  void beforeValue();
  void appendQuoted(std::string_view text);
  JsonWriter& appendSigned(std::int64_t value);
  JsonWriter& appendUnsigned(std::uint64_t value);

  JsonWriteOptions options_;
  std::string out_;
  // Per open container: whether it holds an element already (the next one needs a comma).
  std::vector<bool> has_items_;
  bool after_key_ = false;
};

// One text as a JSON value (a quoted string, or a byte array when the options ask for one).
std::string jsonString(std::string_view text, JsonWriteOptions options = {});

}  // namespace orrindal
