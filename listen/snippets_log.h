// The snippets log: "snippets.jsonl" in the data folder, one JSON object a line
// ({"ts":<ms>,"src":"<kind>","text":"<escaped>"}), appended by the listen daemon's clipboard
// watch, the listen actions and the snippets window, and read back by the snippets window.
//
// Calling order: appendSnippet to add (it opens, appends and closes the file every time);
// loadSnippets to read the newest entries; parseSnippetLine for one line.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orrindal {

// Where an entry came from; the names are the values of "src".
enum class SnippetKind : std::uint8_t {
  transcribe = 0,
  command = 1,
  research = 2,
  clipboard = 3,
  paste = 4
};

struct Snippet {
  std::int64_t ts = 0;  // milliseconds since 1970; 0 when the line had no usable "ts"
  std::string text;     // the decoded bytes, possibly empty
  SnippetKind kind = SnippetKind::clipboard;
};

// Texts longer than this (after trimming) are not recorded.
inline constexpr std::size_t kSnippetMaxText = 16'384;
// The most bytes the duplicate test reads from the end of the log.
inline constexpr std::size_t kSnippetTailRead = 65'536;
// The most bytes the window reads: the end of the log.
inline constexpr std::size_t kSnippetsReadCap = 16'777'216;
// The most entries the window keeps.
inline constexpr std::size_t kSnippetsMaxEntries = 4096;

// "transcribe", "command", "research", "clipboard" or "paste".
std::string_view snippetKindName(SnippetKind kind);

// Home folder (USERPROFILE, else HOME) + "/.orrindal/snippets.jsonl"; NoHomeDir without one.
Result<std::string> snippetsPath();

// The line written for an entry, line feed included: the three members in order, no blanks, the
// text escaped byte by byte (\b \t \n \f \r \" \\, other bytes below 0x20 as \u00xx, every
// other byte as it is, valid UTF-8 or not).
std::string snippetLine(std::int64_t ts, SnippetKind kind, std::string_view text);

// One line without its line break. It must hold one JSON object (nothing after it). "ts" counts
// only as an integer within 64 bits; an unknown or missing "src" is clipboard; "text" must be a
// string (MissingText / InvalidText). Bytes of the text are taken as they are, so a text that is
// not valid UTF-8 still reads. Errors also: the JSON reader's (SyntaxError, ...), BadConfig for
// a value that is not an object.
Result<Snippet> parseSnippetLine(std::string_view line);

// Adds one entry with the current time, after trimming blanks, tabs and line breaks at both
// ends. Skipped silently (success) when the trimmed text is empty, longer than 16,384 bytes, or
// equal to the newest entry's text whatever its kind. Creates the data folder (one level) and the
// file (0600) when missing, and appends the whole line with one write, so lines of two
// processes never mix; a log whose last line was cut gets a line break first. Only a regular
// file is read or written: anything else at the path fails at once (NotRegularFile) instead of
// blocking. The log's lock is waited for two seconds at most: while another process keeps it
// (a stopped writer), the entry is not written and LockFailed returned, so the caller goes on.
// Errors: NoHomeDir, LockFailed, the file system's.
Result<> appendSnippet(SnippetKind kind, std::string_view text);

// The entries of the log, newest first, at most `max_entries`, read from the last
// `cap_bytes` of the file (a line cut by that limit is dropped). Blank and unreadable lines are
// skipped. A missing file (or a link to one) gives an empty list. Errors: the file system's
// (NotRegularFile for anything but a regular file, Unexpected for a link that loops), OutOfMemory.
Result<std::vector<Snippet>> loadSnippets(const std::string& path,
                                          std::size_t cap_bytes = kSnippetsReadCap,
                                          std::size_t max_entries = kSnippetsMaxEntries);

}  // namespace orrindal
