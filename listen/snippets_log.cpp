// The snippets log: line format, reader and appender.
#include "listen/snippets_log.h"

#include <algorithm>

#include "app/data_dir.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/json_writer.h"
#include "platform/text.h"

namespace orrindal {
namespace {

constexpr std::string_view kBlanks = " \t\n\r";
constexpr std::string_view kFileName = "snippets.jsonl";

SnippetKind kindFromName(std::string_view name) {
  if (name == "transcribe") return SnippetKind::transcribe;
  if (name == "command") return SnippetKind::command;
  if (name == "research") return SnippetKind::research;
  if (name == "paste") return SnippetKind::paste;
  return SnippetKind::clipboard;
}

// The text of the newest entry, or nothing when the log is missing, empty or its last line does
// not read.
std::optional<std::string> newestText(const std::string& path) {
  auto tail = readRegularFileTail(path, kSnippetTailRead);
  if (!tail || tail->empty()) return std::nullopt;
  std::string_view window = *tail;
  std::string_view before_last = window.substr(0, window.size() - 1);
  std::size_t lf = before_last.rfind('\n');
  std::string_view line = lf == std::string_view::npos ? window : window.substr(lf + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  auto parsed = parseSnippetLine(line);
  if (!parsed) return std::nullopt;
  return std::move(parsed->text);
}

}  // namespace

std::string_view snippetKindName(SnippetKind kind) {
  switch (kind) {
    case SnippetKind::transcribe: return "transcribe";
    case SnippetKind::command: return "command";
    case SnippetKind::research: return "research";
    case SnippetKind::clipboard: return "clipboard";
    case SnippetKind::paste: return "paste";
  }
  return "clipboard";
}

Result<std::string> snippetsPath() {
  auto data = dataDir();
  if (!data) return Unexpected(data.error());
  return joinDirAndName(*data, kFileName);
}

std::string snippetLine(std::int64_t ts, SnippetKind kind, std::string_view text) {
  // Standard escapes; bytes that are not UTF-8 stay as they are (the reader takes raw bytes).
  JsonWriter w;
  w.reserve(text.size() + 64);
  w.beginObject()
      .key("ts")
      .number(ts)
      .key("src")
      .string(snippetKindName(kind))
      .key("text")
      .string(text)
      .endObject();
  std::string line = w.take();
  line.push_back('\n');
  return line;
}

Result<Snippet> parseSnippetLine(std::string_view line) {
  auto doc = parseJsonDocumentRawBytes(line);
  if (!doc) return Unexpected(doc.error());
  if (!doc->isObject()) return Unexpected(Error::BadConfig);
  const JsonValue* text = doc->find("text");
  if (text == nullptr) return Unexpected(Error::MissingText);
  if (!text->isString()) return Unexpected(Error::InvalidText);
  Snippet s;
  s.text = std::string(*text->getString());
  s.ts = doc->intMember("ts").value_or(0);
  if (auto src = doc->stringMember("src")) s.kind = kindFromName(*src);
  return s;
}

Result<> appendSnippet(SnippetKind kind, std::string_view text) {
  std::string_view trimmed = trim(text, kBlanks);
  if (trimmed.empty() || trimmed.size() > kSnippetMaxText) return {};
  auto path = snippetsPath();
  if (!path) return Unexpected(path.error());
  if (auto newest = newestText(*path); newest && *newest == trimmed) return {};
  auto home = homeDir();
  if (!home) return Unexpected(home.error());
  // The home folder itself is never created: a missing one shows as the open's FileNotFound.
  (void)makeDir(formatDataDir(*home), 0700);
  // The log holds whatever the user copied, passwords included: private to the user.
  return appendLine(*path, snippetLine(nowMillis(), kind, trimmed), 0600);
}

Result<std::vector<Snippet>> loadSnippets(const std::string& path, std::size_t cap_bytes,
                                          std::size_t max_entries) {
  std::vector<Snippet> out;
  // Only a log that is not there is an empty one: anything else the open meets (a link looping
  // to itself, a folder, no permission) is an unreadable log.
  // One byte more than the cap tells whether the window starts inside a line.
  auto data = readRegularFileTail(path, cap_bytes + 1);
  if (!data) {
    if (data.error() == Error::FileNotFound) return out;
    return Unexpected(data.error());
  }
  std::string_view rest = *data;
  if (rest.size() > cap_bytes) {
    std::size_t lf = rest.find('\n');
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  }
  // Newest first: walk the lines from the end and stop once enough are kept.
  while (!rest.empty() && out.size() < max_entries) {
    std::size_t lf = rest.rfind('\n');
    std::string_view line = lf == std::string_view::npos ? rest : rest.substr(lf + 1);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(0, lf);
    line = trim(line, kBlanks);
    if (line.empty()) continue;
    if (auto s = parseSnippetLine(line)) out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace orrindal
