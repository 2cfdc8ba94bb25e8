// Recursive-descent JSON reader. Every failure says whether the text ended too early
// (UnexpectedEndOfInput) or held something JSON does not allow (SyntaxError), so a file cut off
// at a read limit is told apart from one with a typo.
#include "platform/json.h"

#include <charconv>
#include <cmath>
#include <unordered_set>

namespace orrindal {

std::optional<bool> JsonValue::getBool() const {
  if (type_ != JsonType::boolean) return std::nullopt;
  return bool_;
}

std::optional<std::string_view> JsonValue::getString() const {
  if (type_ != JsonType::string) return std::nullopt;
  return std::string_view(text_);
}

// from_chars fails on text beyond the int64 range, so "9223372036854775808" gives nothing here
// even though it is an integer; the whole text must be consumed.
std::optional<std::int64_t> JsonValue::getInt() const {
  if (!isInteger()) return std::nullopt;
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (ec != std::errc() || ptr != text_.data() + text_.size()) return std::nullopt;
  return v;
}

// A number out of double range gives ±infinity or ±0 rather than nothing. Any other conversion
// failure, or unconsumed text, gives nothing.
std::optional<double> JsonValue::getNumber() const {
  if (type_ != JsonType::number) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Beyond a double: decide between overflow and underflow from the decimal exponent.
    std::string_view t = text_;
    bool negative = t.starts_with('-');
    if (negative) t.remove_prefix(1);
    auto ePos = t.find_first_of("eE");
    std::string_view mantissa = t.substr(0, ePos);
    long exp = 0;
    if (ePos != std::string_view::npos) {
      // An exponent too long for a long is taken as -100000 or 100000 by its sign, which still
      // picks the right side.
      std::string_view e = t.substr(ePos + 1);
      if (e.starts_with('+')) e.remove_prefix(1);
      long parsed = 0;
      auto r = std::from_chars(e.data(), e.data() + e.size(), parsed);
      exp = r.ec == std::errc() ? parsed : (e.starts_with('-') ? -100000 : 100000);
    }
    // magnitude estimates the decimal exponent of the leading digit. For "12.5e400", intPart "12"
    // gives 2 - 1 + 400 = 401. For "0.0001e-400", the first nonzero fraction digit is at index 3,
    // giving -(3 + 1) - 400 = -404.
    auto dot = mantissa.find('.');
    std::string_view intPart = mantissa.substr(0, dot);
    long magnitude;
    if (intPart != "0") {
      magnitude = static_cast<long>(intPart.size()) - 1 + exp;
    } else {
      std::string_view frac = dot == std::string_view::npos ? "" : mantissa.substr(dot + 1);
      auto firstDigit = frac.find_first_not_of('0');
      magnitude =
          -static_cast<long>(firstDigit == std::string_view::npos ? 0 : firstDigit + 1) + exp;
    }
    // A positive magnitude overflowed, giving HUGE_VAL; otherwise the value underflowed to 0.0.
    // The sign read at the start is then put back.
    double r = magnitude > 0 ? HUGE_VAL : 0.0;
    return negative ? -r : r;
  }
  if (ec != std::errc() || ptr != text_.data() + text_.size()) return std::nullopt;
  return v;
}

// Linear scan returning the first match. Objects built by the parser never hold a duplicate key,
// so that match is the only one.
const JsonValue* JsonValue::find(std::string_view key) const {
  for (const JsonMember& m : members_) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// The *Member helpers give nothing both for a missing key and for a value of another type, so
// callers cannot tell these apart.
std::optional<std::string_view> JsonValue::stringMember(std::string_view key) const {
  const JsonValue* v = find(key);
  return v ? v->getString() : std::nullopt;
}

std::optional<std::int64_t> JsonValue::intMember(std::string_view key) const {
  const JsonValue* v = find(key);
  return v ? v->getInt() : std::nullopt;
}

std::optional<bool> JsonValue::boolMember(std::string_view key) const {
  const JsonValue* v = find(key);
  return v ? v->getBool() : std::nullopt;
}

std::optional<double> JsonValue::numberMember(std::string_view key) const {
  const JsonValue* v = find(key);
  return v ? v->getNumber() : std::nullopt;
}

// Walks the text once with a single cursor pos_. Strings and number text are copied into the
// JsonValue tree, so the result does not refer to the input after parsing.
class JsonParser {
 public:
  JsonParser(std::string_view s, std::size_t maxDepth, bool rawBytes = false)
      : s_(s), maxDepth_(maxDepth), rawBytes_(rawBytes) {}

  Result<JsonValue> run(bool whole) {
    skipWs();
    JsonValue v;
    if (auto r = parseValue(v, 0); !r) return Unexpected(r.error());
    // Only for a whole document must the rest be whitespace. Otherwise trailing text after the
    // first value is left unread.
    if (whole) {
      skipWs();
      if (!atEnd()) return Unexpected(Error::SyntaxError);
    }
    return v;
  }

 private:
  static Result<> syntax() { return Unexpected(Error::SyntaxError); }
  static Result<> endOfInput() { return Unexpected(Error::UnexpectedEndOfInput); }

  bool atEnd() const { return pos_ >= s_.size(); }
  // Callers check atEnd() first; peek() itself does no bounds check.
  unsigned char peek() const { return static_cast<unsigned char>(s_[pos_]); }
  static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

  void skipWs() {
    while (!atEnd()) {
      unsigned char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  Result<> parseValue(JsonValue& out, std::size_t depth) {
    if (atEnd()) return endOfInput();
    switch (peek()) {
      case '{': return parseObject(out, depth);
      case '[': return parseArray(out, depth);
      case '"': out.type_ = JsonType::string; return parseString(out.text_);
      case 't':
        out.type_ = JsonType::boolean;
        out.bool_ = true;
        return expectWord("true");
      // For "false" and "null" no value field beyond the type is set here, so out keeps what it
      // was constructed with.
      case 'f': out.type_ = JsonType::boolean; return expectWord("false");
      case 'n': return expectWord("null");
      default:
        if (peek() == '-' || isDigit(peek())) return parseNumber(out);
        return syntax();
    }
  }

  // A word cut off at the end, as in "tru", is UnexpectedEndOfInput, while "trux" is SyntaxError.
  // Text after a complete word, as in "truex", is left for the caller to judge.
  Result<> expectWord(std::string_view word) {
    for (char c : word) {
      if (atEnd()) return endOfInput();
      if (s_[pos_] != c) return syntax();
      ++pos_;
    }
    return {};
  }

  // Digits after a point or an exponent sign: at least one is required.
  Result<> requireDigits() {
    if (atEnd()) return endOfInput();
    if (!isDigit(peek())) return syntax();
    while (!atEnd() && isDigit(peek())) ++pos_;
    return {};
  }

  // Only the grammar is checked here. The text is stored as written and converted later by getInt
  // or getNumber. For example, "-" at the end is UnexpectedEndOfInput, "-a" and "01" are
  // SyntaxError, and "1.e5" fails at the missing fraction digit.
  Result<> parseNumber(JsonValue& out) {
    std::size_t start = pos_;
    bool integer = true;
    if (peek() == '-') ++pos_;
    if (atEnd()) return endOfInput();
    if (peek() == '0') {
      ++pos_;
      if (!atEnd() && isDigit(peek())) return syntax();  // no leading zeros
    } else if (isDigit(peek())) {
      while (!atEnd() && isDigit(peek())) ++pos_;
    } else {
      return syntax();
    }
    if (!atEnd() && peek() == '.') {
      ++pos_;
      integer = false;
      if (auto r = requireDigits(); !r) return r;
    }
    // Any point or exponent clears integer, so "1e2" counts as non-integer even though its value
    // is whole.
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      integer = false;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
      if (auto r = requireDigits(); !r) return r;
    }
    out.type_ = JsonType::number;
    out.integer_ = integer;
    out.text_.assign(s_.substr(start, pos_ - start));
    return {};
  }

  // Reads exactly four hex digits of either case; for example "00e9" gives 0xE9.
  Result<unsigned> hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      if (atEnd()) return Unexpected(Error::UnexpectedEndOfInput);
      unsigned char c = peek();
      unsigned d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return Unexpected(Error::SyntaxError);
      v = v * 16 + d;
      ++pos_;
    }
    return v;
  }

  // Standard UTF-8 encoding of one code point. The callers never pass more than 0x10FFFF, the
  // largest a surrogate pair can give. For example, 0xE9 becomes 0xC3 0xA9.
  static void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // After a backslash.
  Result<> parseEscape(std::string& out) {
    if (atEnd()) return endOfInput();
    char c = s_[pos_++];
    switch (c) {
      case '"': out.push_back('"'); return {};
      case '\\': out.push_back('\\'); return {};
      case '/': out.push_back('/'); return {};
      case 'b': out.push_back('\b'); return {};
      case 'f': out.push_back('\f'); return {};
      case 'n': out.push_back('\n'); return {};
      case 'r': out.push_back('\r'); return {};
      case 't': out.push_back('\t'); return {};
      case 'u': break;
      default: return syntax();
    }
    auto hi = hex4();
    if (!hi) return Unexpected(hi.error());
    unsigned cp = *hi;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return syntax();  // a low half with no high half
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (atEnd()) return endOfInput();
      if (s_[pos_] != '\\') return syntax();
      ++pos_;
      if (atEnd()) return endOfInput();
      if (s_[pos_] != 'u') return syntax();
      ++pos_;
      auto lo = hex4();
      if (!lo) return Unexpected(lo.error());
      if (*lo < 0xDC00 || *lo > 0xDFFF) return syntax();
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
    }
    appendUtf8(out, cp);
    return {};
  }

  // One UTF-8 sequence starting with a byte >= 0x80; rejects overlong forms, encoded
  // surrogates and code points beyond U+10FFFF.
  Result<> copyUtf8Sequence(std::string& out) {
    // Lead bytes 0x80–0xC1 and 0xF5–0xFF fall through to SyntaxError. These are stray continuation
    // bytes, overlong two-byte forms, and code points past U+10FFFF.
    unsigned char lead = peek();
    int extra;
    // Only the first continuation byte gets a narrowed range. A0+ after E0 and 90+ after F0
    // exclude overlong forms, up to 9F after ED excludes surrogates, and up to 8F after F4
    // excludes code points above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF)
      extra = 1;
    else if (lead == 0xE0)
      extra = 2, lo = 0xA0;
    else if (lead == 0xED)
      extra = 2, hi = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF)
      extra = 2;
    else if (lead == 0xF0)
      extra = 3, lo = 0x90;
    else if (lead == 0xF4)
      extra = 3, hi = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3)
      extra = 3;
    else
      return syntax();
    std::size_t start = pos_++;
    for (int i = 0; i < extra; ++i) {
      if (atEnd()) return endOfInput();
      unsigned char c = peek();
      if (c < lo || c > hi) return syntax();
      lo = 0x80, hi = 0xBF;
      ++pos_;
    }
    // Valid sequences are copied byte for byte, without decoding.
    out.append(s_.substr(start, pos_ - start));
    return {};
  }

  Result<> parseString(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      // Copies the longest run of plain printable ASCII in one append, and stops only at bytes
      // that need a decision below.
      std::size_t run = pos_;
      while (run < s_.size()) {
        auto c = static_cast<unsigned char>(s_[run]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
        ++run;
      }
      out.append(s_.substr(pos_, run - pos_));
      pos_ = run;
      // A string without its closing quote ends as UnexpectedEndOfInput.
      if (atEnd()) return endOfInput();
      unsigned char c = peek();
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c == '\\') {
        ++pos_;
        if (auto r = parseEscape(out); !r) return r;
      } else if (c < 0x20) {
        return syntax();
      } else if (rawBytes_) {
        out.push_back(static_cast<char>(c));
        ++pos_;
      } else if (auto r = copyUtf8Sequence(out); !r) {
        return r;
      }
    }
  }

  // depth is the number of containers already open. With maxDepth 2, "[[1]]" passes, since the
  // inner array needs 1 + 1 ≤ 2, but "[[[1]]]" fails at its third array with 3 > 2. maxDepth 0
  // admits only scalars.
  Result<> enter(std::size_t depth) const {
    if (depth + 1 > maxDepth_) return Unexpected(Error::NestingTooDeep);
    return {};
  }

  Result<> parseArray(JsonValue& out, std::size_t depth) {
    if (auto r = enter(depth); !r) return r;
    out.type_ = JsonType::array;
    ++pos_;
    skipWs();
    if (atEnd()) return endOfInput();
    if (peek() == ']') {
      ++pos_;
      return {};
    }
    for (;;) {
      // The element is added first and parsed in place. A failure leaves a partial element, but
      // the caller then gets only the error.
      out.items_.emplace_back();
      if (auto r = parseValue(out.items_.back(), depth + 1); !r) return r;
      skipWs();
      if (atEnd()) return endOfInput();
      unsigned char c = peek();
      ++pos_;
      if (c == ']') return {};
      // After a comma a value is required, so "[1,]" fails in parseValue at ']' with SyntaxError.
      if (c != ',') return syntax();
      skipWs();
    }
  }

  Result<> parseObject(JsonValue& out, std::size_t depth) {
    if (auto r = enter(depth); !r) return r;
    out.type_ = JsonType::object;
    ++pos_;
    skipWs();
    if (atEnd()) return endOfInput();
    if (peek() == '}') {
      ++pos_;
      return {};
    }
    // Small objects check duplicates by scanning; large ones switch to a set so a long reply
    // never costs quadratic time.
    constexpr std::size_t kScanLimit = 16;
    // seen stays empty until an object reaches 16 members. It is then filled once from the keys so
    // far, and every later key goes through it.
    std::unordered_set<std::string> seen;
    for (;;) {
      if (atEnd()) return endOfInput();
      if (peek() != '"') return syntax();
      std::string key;
      if (auto r = parseString(key); !r) return r;
      auto& members = out.members_;
      if (members.size() < kScanLimit) {
        for (const JsonMember& m : members) {
          if (m.key == key) return Unexpected(Error::DuplicateField);
        }
      } else {
        if (seen.empty()) {
          for (const JsonMember& m : members) seen.insert(m.key);
        }
        // insert copies key, so moving key into the member afterwards leaves seen intact. A
        // duplicate is reported before its value is read.
        if (!seen.insert(key).second) return Unexpected(Error::DuplicateField);
      }
      skipWs();
      if (atEnd()) return endOfInput();
      if (peek() != ':') return syntax();
      ++pos_;
      skipWs();
      // The member is appended before its value is parsed, so the value is built in place.
      members.push_back(JsonMember{std::move(key), {}});
      if (auto r = parseValue(members.back().value, depth + 1); !r) return r;
      skipWs();
      if (atEnd()) return endOfInput();
      unsigned char c = peek();
      ++pos_;
      if (c == '}') return {};
      // "{\"a\":1,}" fails on the next loop pass, because the byte after the comma is not a quote.
      if (c != ',') return syntax();
      skipWs();
    }
  }

  // A view only: the text must stay alive while the parser runs.
  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t maxDepth_;
  bool rawBytes_;
};

Result<JsonValue> parseJson(std::string_view text, std::size_t maxDepth) {
  // Parses the first value and ignores whatever follows it.
  return JsonParser(text, maxDepth).run(false);
}

Result<JsonValue> parseJsonDocument(std::string_view text, std::size_t maxDepth) {
  // Parses one value that must be followed only by whitespace.
  return JsonParser(text, maxDepth).run(true);
}

Result<JsonValue> parseJsonDocumentRawBytes(std::string_view text, std::size_t maxDepth) {
  // parseJsonDocument, except that non-ASCII bytes in strings are copied without UTF-8 validation.
  return JsonParser(text, maxDepth, true).run(true);
}

}  // namespace orrindal
