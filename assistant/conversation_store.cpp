// Conversation logs and the active-conversation file.
#include "assistant/conversation_store.h"

#include "app/data_dir.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/json_writer.h"
#include "platform/log.h"
#include "platform/text.h"

namespace orrindal {

namespace {

// Appended to every log name here and stripped off again in listConversationIds, so the two must
// stay in step.
constexpr std::string_view kLogSuffix = ".jsonl";
// Enough for a 96-byte id and its line break plus stray blanks around it.
constexpr std::size_t kActiveFileReadBytes = 128;

// Joins the data folder with a fixed name; a dataDir failure such as a missing home folder is
// passed through as it is.
Result<std::string> dataFile(std::string_view name) {
  auto dir = dataDir();
  if (!dir) return Unexpected(dir.error());
  return joinDirAndName(*dir, name);
}

}  // namespace

// No "/" or "." can pass, so an id such as "../x" is refused before it reaches any path.
bool isValidConversationId(std::string_view id) {
  if (id.empty() || id.size() > kMaxConversationIdBytes) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  return true;
}

Result<std::string> activeConversationPath() { return dataFile("active-conversation"); }

Result<std::string> conversationsDir() { return dataFile("conversations"); }

Result<std::string> conversationFilePath(std::string_view id) {
  // Checked before the folder lookup, so a bad id fails with InvalidConversationId even when no
  // data folder can be found.
  if (!isValidConversationId(id)) return Unexpected(Error::InvalidConversationId);
  auto dir = conversationsDir();
  if (!dir) return Unexpected(dir.error());
  return strCat(*dir, "/", id, kLogSuffix);
}

Result<std::optional<ConversationId>> loadActiveConversationId() {
  auto path = activeConversationPath();
  if (!path) return Unexpected(path.error());
  auto content = readRegularFileCapped(*path, kActiveFileReadBytes);
  if (!content) {
    // A missing file just means no conversation is active yet, not a failure.
    if (content.error() == Error::FileNotFound) return std::optional<ConversationId>{};
    return Unexpected(content.error());
  }
  std::string_view id = trim(*content, " \t\r\n");
  // A garbled active file gives "none" rather than an error, so the next turn starts a fresh
  // conversation instead of failing.
  if (!isValidConversationId(id)) return std::optional<ConversationId>{};
  auto log = conversationFilePath(id);
  // An id whose log was deleted is treated as none; a failure to build the path is swallowed the
  // same way.
  if (!log || !pathExists(*log)) return std::optional<ConversationId>{};
  return std::optional<ConversationId>(std::string(id));
}

Result<> writeActiveConversationId(std::string_view id) {
  if (!isValidConversationId(id)) return Unexpected(Error::InvalidConversationId);
  auto dir = dataDir();
  if (!dir) return Unexpected(dir.error());
  if (auto r = makeDir(*dir); !r) return r;
  // Replaced by a rename, so a reader never sees a half-written id.
  return writeFileAtomic(joinDirAndName(*dir, "active-conversation"), strCat(id, "\n"), 0600);
}

Result<ConversationId> startNewConversation() {
  auto dir = conversationsDir();
  if (!dir) return Unexpected(dir.error());
  if (auto r = makeDir(*dir); !r) return Unexpected(r.error());
  // Decimal nanoseconds are digits only, so the id always passes isValidConversationId.
  ConversationId id = strCat(nowNanos());
  auto path = conversationFilePath(id);
  if (!path) return Unexpected(path.error());
  // The empty log is created before the id is made active, because loadActiveConversationId
  // rejects an active id whose log does not exist.
  if (auto r = writeFile(*path, "", 0600); !r) return Unexpected(r.error());
  if (auto r = writeActiveConversationId(id); !r) return Unexpected(r.error());
  return id;
}

Result<> appendConversationMessage(std::string_view id, std::string_view role,
                                   std::string_view text, std::string_view language) {
  if (!isValidConversationId(id)) return Unexpected(Error::InvalidConversationId);
  // An oversized text is dropped, but the call still reports success.
  if (text.size() > kMaxConversationTextBytes) return {};
  auto dir = conversationsDir();
  if (!dir) return Unexpected(dir.error());
  if (auto r = makeDir(*dir); !r) return r;
  // Built directly because the id was already validated above.
  std::string path = strCat(*dir, "/", id, kLogSuffix);

  JsonWriter w(kJsonSettingsForm);
  // 128 bytes covers the keys, timestamp and punctuation; escaped text can still grow the buffer
  // past this.
  w.reserve(128 + role.size() + language.size() + text.size());
  w.beginObject()
      .key("ts")
      .number(nowMillis())
      .key("role")
      .string(role)
      .key("language")
      .string(language)
      .key("text")
      .string(text)
      .endObject();
  std::string line = w.take();
  // The writer puts no raw line break inside the object, so each message is exactly one line.
  line.push_back('\n');
  // One write on a file opened for appending: another process appending to the same log (the
  // listen daemon, the workspace window) can never split or overwrite this line.
  return appendFile(path, line, 0600);
}

std::vector<ConversationMessage> parseConversationLog(std::string_view text) {
  std::vector<ConversationMessage> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view piece = text.substr(0, nl);
    // A last line without a trailing LF is still parsed.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Trimming "\r" lets logs with CRLF line ends be read.
    piece = trim(piece, " \t\r");
    if (piece.empty()) continue;
    auto doc = parseJson(piece);
    // A broken line, such as one cut short, is skipped instead of failing the whole log.
    if (!doc || !doc->isObject()) continue;
    auto role = doc->stringMember("role");
    auto body = doc->stringMember("text");
    if (!role || !body) continue;
    ConversationMessage m;
    m.role = std::string(*role);
    m.text = std::string(*body);
    m.language = std::string(doc->stringMember("language").value_or(""));
    // A line with no "language" gets an empty string and one with no "ts" gets 0.
    m.ts = doc->intMember("ts").value_or(0);
    out.push_back(std::move(m));
  }
  return out;
}

Result<std::vector<ConversationMessage>> loadConversationMessages(const std::string& logPath) {
  // One byte more than the window: when it is there the file is longer than the window, and the
  // text up to the first LF is the tail of a line that started before it (just that extra byte
  // when the window happens to start on a line boundary).
  auto content = readRegularFileTail(logPath, kConversationLogReadBytes + 1);
  if (!content) {
    if (content.error() == Error::FileNotFound) return std::vector<ConversationMessage>{};
    return Unexpected(content.error());
  }
  std::string_view text = *content;
  // For a 3 MiB log, 2 MiB + 1 bytes come back, so the partial first line is dropped; a log of
  // exactly 2 MiB comes back whole and nothing is dropped.
  if (text.size() > kConversationLogReadBytes) {
    auto nl = text.find('\n');
    // If the window holds no LF at all, the whole window is one cut line, so nothing is parsed.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return parseConversationLog(text);
}

// shrink_to_fit after clear gives the capacity back as well as the elements.
void freeConversationMessages(std::vector<ConversationMessage>& messages) {
  messages.clear();
  messages.shrink_to_fit();
}

Result<std::vector<ConversationId>> listConversationIds() {
  auto dir = conversationsDir();
  if (!dir) return Unexpected(dir.error());
  auto d = DirHandle::open(*dir);
  if (!d) {
    // A conversations folder that does not exist yet means there are no conversations, not an
    // error.
    if (d.error() == Error::FileNotFound) return std::vector<ConversationId>{};
    return Unexpected(d.error());
  }
  std::vector<ConversationId> ids;
  while (const dirent* e = d->next()) {
    std::string_view name = e->d_name;
    if (!name.ends_with(kLogSuffix)) continue;
    std::string_view stem = name.substr(0, name.size() - kLogSuffix.size());
    if (!isValidConversationId(stem)) continue;
    // Skips directories and other entries that only look like a log by name.
    if (!isRegularFile(strCat(*dir, "/", name))) continue;
    ids.emplace_back(stem);
  }
  // A read error partway through discards the ids already gathered.
  if (auto err = d->error()) return Unexpected(*err);
  return ids;
}

}  // namespace orrindal
