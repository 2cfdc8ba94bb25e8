// Spoken conversations on disk: one JSON-lines log per conversation in the folder "conversations"
// of the data folder, and the file "active-conversation" naming the conversation that the next
// conversation turn continues. Used by the conversation turn and the workspace Talk tab.
//
// Every path is built from a validated id only, so an id can never point outside the
// conversations folder. Nothing here logs; failures come back as named errors. No locks: separate
// processes may append to the same log (each line is one write on a file opened for appending)
// and the last writer of the active file wins (it is replaced whole by a rename).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orrindal {

// 1 to 96 bytes of "0"-"9", "_" and "-". Ids made here are nanoseconds since 1970 in decimal.
using ConversationId = std::string;
inline constexpr std::size_t kMaxConversationIdBytes = 96;
// Texts longer than this are silently not stored by appendConversationMessage.
inline constexpr std::size_t kMaxConversationTextBytes = 65536;
// How much of a log's end is read; older messages beyond it are not seen.
inline constexpr std::size_t kConversationLogReadBytes = 2 * 1024 * 1024;

struct ConversationMessage {
  std::string role;  // "user" or "assistant" as written by the turn; any string when read
  std::string text;
  std::string language;  // empty when the line has none
  std::int64_t ts = 0;   // milliseconds since 1970 when stored; 0 when the line has none
};

// True when `id` is 1 to 96 bytes of digits, "_" and "-".
bool isValidConversationId(std::string_view id);

// Data folder + "/active-conversation". Errors: NoHomeDir.
Result<std::string> activeConversationPath();
// Data folder + "/conversations". Errors: NoHomeDir.
Result<std::string> conversationsDir();
// conversationsDir() + "/" + id + ".jsonl". Errors: InvalidConversationId (checked first),
// NoHomeDir.
Result<std::string> conversationFilePath(std::string_view id);

// The active conversation, or nullopt when the active file is missing, empty, not a valid id
// (after trimming blanks and line breaks; only its first 128 bytes are read) or names a log that
// does not exist. Other read failures are returned.
Result<std::optional<ConversationId>> loadActiveConversationId();
// Makes the data folder (one level) if needed and replaces the active file with id + LF.
// Errors: InvalidConversationId, the file system's.
Result<> writeActiveConversationId(std::string_view id);
// Makes the conversations folder (one level), an empty log under a new id, and makes it active.
// Errors: FileNotFound when the data folder is missing, the file system's.
Result<ConversationId> startNewConversation();

// Appends one line {"ts":..,"role":..,"language":..,"text":..} to the id's log, creating the log
// (and the conversations folder, one level) if needed. A text over 65,536 bytes is skipped
// silently (success, nothing written). Errors: InvalidConversationId (before anything else),
// FileNotFound when the data folder is missing, the file system's.
Result<> appendConversationMessage(std::string_view id, std::string_view role,
                                   std::string_view text, std::string_view language);

// The messages of one log in file order, read from the last 2 MiB of the file (a line cut by
// that limit is dropped). A missing file gives an empty list. Lines that are not a JSON object
// with string "role" and "text" are skipped. Errors: the file system's (other than a missing file).
Result<std::vector<ConversationMessage>> loadConversationMessages(const std::string& logPath);
// Parses log text already in memory (the same line rules as loadConversationMessages).
std::vector<ConversationMessage> parseConversationLog(std::string_view text);
// Releases a list from loadConversationMessages.
void freeConversationMessages(std::vector<ConversationMessage>& messages);

// The ids of the logs in the conversations folder, in the order the system lists them: regular
// files named <valid id>.jsonl. A missing folder gives an empty list. Errors: the file system's.
Result<std::vector<ConversationId>> listConversationIds();

}  // namespace orrindal
