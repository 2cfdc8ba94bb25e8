// The JSON writer: value placement, text escaping and the byte-array form.
#include "platform/json_writer.h"

#include <cassert>
#include <charconv>

#include "platform/text.h"

namespace orrindal {

namespace {

// Bytes that a JSON string cannot hold as they stand.
bool needsEscape(unsigned char b) { return b < 0x20 || b == '"' || b == '\\'; }

}  // namespace

// beforeValue places the comma or consumes a pending key. The new container starts with no items,
// so its first element gets no comma.
JsonWriter& JsonWriter::beginObject() {
  beforeValue();
  out_.push_back('{');
  has_items_.push_back(false);
  return *this;
}

// The asserts require an open container and no key still waiting for its value. The parent's flag
// was already set by beginObject.
JsonWriter& JsonWriter::endObject() {
  assert(!has_items_.empty() && !after_key_);
  has_items_.pop_back();
  out_.push_back('}');
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  beforeValue();
  out_.push_back('[');
  has_items_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  assert(!has_items_.empty() && !after_key_);
  has_items_.pop_back();
  out_.push_back(']');
  return *this;
}

// A comma is written before the name when the object already has a member. after_key_ then makes
// the value's beforeValue add no second comma, so "a",1 then "b",2 yields {"a":1,"b":2}.
JsonWriter& JsonWriter::key(std::string_view name) {
  assert(!has_items_.empty() && !after_key_);
  beforeValue();
  appendQuoted(name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  beforeValue();
  // Example: bytes 'h','i',0xC3 become [104,105,195]. Four bytes hold the longest value, "255".
  if (options_.invalid_utf8 == JsonInvalidUtf8::byteArray && !isValidUtf8(text)) {
    out_.push_back('[');
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i > 0) out_.push_back(',');
      char digits[4];
      auto end = std::to_chars(digits, digits + sizeof digits,
                               static_cast<unsigned>(static_cast<unsigned char>(text[i])))
                     .ptr;
      out_.append(digits, end);
    }
    out_.push_back(']');
    return *this;
  }
  appendQuoted(text);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  beforeValue();
  out_.append(value ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::null() {
  beforeValue();
  out_.append("null");
  return *this;
}

JsonWriter& JsonWriter::appendSigned(std::int64_t value) {
  beforeValue();
  // 24 bytes cover the longest 64-bit text: 20 characters for INT64_MIN with its sign, and 20
  // digits for UINT64_MAX.
  char digits[24];
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  return *this;
}

JsonWriter& JsonWriter::appendUnsigned(std::uint64_t value) {
  beforeValue();
  char digits[24];
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  return *this;
}

std::string JsonWriter::take() {
  assert(has_items_.empty() && !after_key_);
  std::string out = std::move(out_);
  // A moved-from string's contents are unspecified, so clearing guarantees the writer is empty
  // afterwards.
  out_.clear();
  return out;
}

JsonWriter::Mark JsonWriter::mark() const {
  // Saves the innermost container's flag, so rewinding also restores whether the next element
  // needs a comma.
  return {out_.size(), has_items_.size(), !has_items_.empty() && has_items_.back(), after_key_};
}

void JsonWriter::rewind(const Mark& m) {
  // Containers opened after the mark are dropped by shrinking has_items_. The containers that were
  // open at the mark must still be open.
  assert(has_items_.size() >= m.depth && out_.size() >= m.size);
  out_.resize(m.size);
  has_items_.resize(m.depth);
  if (!has_items_.empty()) has_items_.back() = m.has_items;
  after_key_ = m.after_key;
}

// There are three cases: a value after a key pairs with it and gets no comma, a top-level value
// gets nothing, and an element in a container gets a comma unless it is the first.
void JsonWriter::beforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
}

void JsonWriter::appendQuoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool shortBf = options_.controls == JsonControlForm::standard;
  out_.push_back('"');
  // Plain bytes are copied in runs, with one append per run, rather than one byte at a time.
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (!needsEscape(b)) continue;
    out_.append(text.substr(run, i - run));
    run = i + 1;
    switch (b) {
      case '"': out_.append("\\\""); continue;
      case '\\': out_.append("\\\\"); continue;
      case '\t': out_.append("\\t"); continue;
      case '\n': out_.append("\\n"); continue;
      case '\r': out_.append("\\r"); continue;
      case '\b':
        if (shortBf) {
          out_.append("\\b");
          continue;
        }
        break;
      case '\f':
        if (shortBf) {
          out_.append("\\f");
          continue;
        }
        break;
      default: break;
    }
    out_.append("\\u00");
    out_.push_back(kHex[b >> 4]);
    out_.push_back(kHex[b & 15]);
  }
  out_.append(text.substr(run));
  out_.push_back('"');
}

std::string jsonString(std::string_view text, JsonWriteOptions options) {
  JsonWriter w(options);
  // Two extra bytes cover the quotes. Escapes or a byte array simply grow the string further.
  w.reserve(text.size() + 2);
  w.string(text);
  return w.take();
}

}  // namespace orrindal
