// Markdown stripping, normalisation, language tags and token lookup for speech synthesis.
#include "assistant/tts/tts_text.h"

#include <new>

#include "platform/text.h"

namespace orrindal {

namespace {

// Skips the copy when `from` is absent. The search resumes after each hit, so text just inserted
// is never scanned again. `from` must not be empty, or find would keep hitting at pos.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (text.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos;
       pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

struct Replacement {
  std::string_view from;
  std::string_view to;
};

// Applied in order, each over the whole text. The blank-before-punctuation rows run before the
// white-space collapse, so they remove one blank per occurrence only.
constexpr Replacement kReplacements[] = {
    {"\u2013", "-"},
    {"\u2011", "-"},
    {"\u2014", "-"},
    {"\u201C", "\""},
    {"\u201D", "\""},
    {"\u2018", "'"},
    {"\u2019", "'"},
    {"\u00B4", "'"},
    {"`", "'"},
    {"_", " "},
    {"[", " "},
    {"]", " "},
    {"|", " "},
    {"/", " "},
    {"#", " "},
    {"\u2192", " "},
    {"\u2190", " "},
    {"@", " at "},
    {"e.g.,", "for example,"},
    {"i.e.,", "that is,"},
    {" ,", ","},
    {" .", "."},
    {" !", "!"},
    {" ?", "?"},
    {" ;", ";"},
    {" :", ":"},
};

// ASCII only: vertical tab, form feed and Unicode spaces stay as they are.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Closing quotes and brackets count, so "(see above)" gets no extra full stop.
bool endsSentence(char c) {
  switch (c) {
    case '!':
    case '"':
    case '\'':
    case ')':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
    case ']':
    case '}': return true;
    default: return false;
  }
}

bool isMarkdownMark(char c) {
  switch (c) {
    case '#':
    case '*':
    case '<':
    case '>':
    case '[':
    case ']':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
  }
}

}  // namespace

// This is a function-try-block: an allocation failure while building `out` becomes
// Error::OutOfMemory. Trace: "  **a**\t b \n" gives "a b". The leading blanks are skipped and the
// marks dropped. The tab becomes one blank and the next blank is squeezed away. The LF removes the
// trailing blank, and the final trim removes the LF.
Result<std::string> stripMarkdownForSpeech(std::string_view text) try {
  std::string out;
  out.reserve(text.size());
  bool atLineStart = true;
  bool lastBlank = false;
  auto dropTrailingBlanks = [&] {
    while (!out.empty() && out.back() == ' ') out.pop_back();
  };
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (atLineStart || lastBlank) continue;
      out.push_back(' ');
      lastBlank = true;
      atLineStart = false;
    } else if (c == '\r' || c == '\n') {
      // Blanks before a line break are removed, so no line ends in a blank. A CR LF pair still
      // gives two LFs.
      dropTrailingBlanks();
      out.push_back('\n');
      atLineStart = true;
      lastBlank = false;
    } else if (isMarkdownMark(c)) {
      // Dropped without touching the flags: "a * b" keeps a single blank.
    } else {
      out.push_back(c);
      atLineStart = false;
      lastBlank = false;
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  return out;
} catch (const std::bad_alloc&) {
  return Unexpected(Error::OutOfMemory);
}

std::string normalizeTtsText(std::string_view text) {
  std::string s(text);
  // Trace: "Hi ,there  " becomes "Hi,there  " at the " ," row. The collapse makes it "Hi,there ",
  // the trim makes it "Hi,there", and the full stop gives "Hi,there.".
  for (const auto& r : kReplacements) replaceAll(s, r.from, r.to);
  std::string collapsed;
  // The extra byte is for the full stop that may be added.
  collapsed.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size();) {
    if (isSpace(s[i])) {
      collapsed.push_back(' ');
      while (i < s.size() && isSpace(s[i])) ++i;
    } else {
      collapsed.push_back(s[i++]);
    }
  }
  std::size_t first = collapsed.find_first_not_of(' ');
  // Empty or all-blank input: `out` would be empty and out.back() invalid.
  if (first == std::string::npos) return ".";
  std::size_t last = collapsed.find_last_not_of(' ');
  std::string out = collapsed.substr(first, last - first + 1);
  if (!endsSentence(out.back())) out.push_back('.');
  return out;
}

std::string tagTtsText(std::string_view text, std::string_view language) {
  std::string_view lang = language.empty() ? std::string_view("na") : language;
  std::string out;
  std::string body = normalizeTtsText(text);
  // The 5 is for "<", ">", "</" and ">". The language itself is not checked or escaped.
  out.reserve(body.size() + 2 * lang.size() + 5);
  out.append("<").append(lang).append(">").append(body).append("</").append(lang).append(">");
  return out;
}

Result<std::vector<std::int64_t>> ttsTokenIds(std::string_view tagged,
                                              std::span<const std::int32_t> indexer) {
  std::vector<std::int64_t> ids;
  // There are never more code points than bytes, so this is the upper bound.
  ids.reserve(tagged.size());
  for (std::size_t i = 0; i < tagged.size();) {
    char32_t cp = 0;
    std::size_t len = decodeUtf8(tagged, i, cp);
    if (len == 0) return Unexpected(Error::BadConfig);
    std::int64_t id = 0;
    // Code points past the table, and entries of 0 or below, both map to token 0.
    if (cp < indexer.size() && indexer[cp] > 0) id = indexer[cp];
    ids.push_back(id);
    i += len;
  }
  return ids;
}

}  // namespace orrindal
