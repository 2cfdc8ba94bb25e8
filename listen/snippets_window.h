// The snippets window ("--snippets" and the listen action "snippets"): the newest entries of
// the snippets log in a small always-on-top window, narrowed by a typed query, pasted with Enter
// into the window that had the focus.
//
// Calling order: runSnippetsOverlay. The view and the text helpers below are the window's
// parts, open for tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listen/snippets_log.h"
#include "platform/error.h"
#include "platform/large_buffer.h"
#include "ui/list_cursor.h"

namespace orrindal {

inline constexpr std::size_t kSnippetQueryMax = 256;
inline constexpr std::size_t kSnippetRows = 8;

// True when the query's bytes appear in the text in order (not necessarily adjacent), both with
// case and accents folded (platform/text's foldCaseAndAccents). An empty query matches
// everything.
bool subsequenceMatch(std::string_view text, std::string_view query);
// The same for a text and a query folded already; allocates nothing.
bool foldedSubsequenceMatch(std::string_view folded_text, std::string_view folded_query);

// The window's query, results and selection over the loaded entries (newest first). The entries
// are fixed when the view is made, with their folded texts beside them: they can be read, never
// changed, so no entry can differ from its folded text.
struct SnippetsView {
  std::string query;
  std::vector<std::size_t> results;    // indexes into entries(), in entry order
  ui::ListCursor rows;                 // the selected result and the first visible one
  std::size_t visible = kSnippetRows;  // rows the window has room for (at least 1)

  // Folds every entry's text once, here: a keystroke then only scans the folded texts.
  explicit SnippetsView(std::vector<Snippet> loaded);
  const std::vector<Snippet>& entries() const { return entries_; }
  // Entry i's text, folded.
  std::string_view foldedText(std::size_t i) const;
  // Appends a typed character as UTF-8 (no control character; only when the query then holds at
  // most 256 bytes); true when the query changed.
  bool typeChar(int codepoint);
  // Removes the last character; true when there was one.
  bool backspace();
  // Empties the query (Ctrl+U); always counts as a change.
  void clearQuery();
  // Recomputes the results for the query and puts the selection and scroll at the top.
  void recompute();
  void down();
  void up();
  void pageDown();
  void pageUp();

 private:
  std::vector<Snippet> entries_;
  LargeBuffer folded_;                   // every entry's folded text, one after the other
  std::vector<std::size_t> folded_end_;  // where entry i's folded text ends in folded_
  std::string folded_query_;             // the query folded, for the last recompute
};

// The age of an entry stamped `ts` at time `now_ms`: "now" for the future, then "<n>s ago",
// "<n>m ago", "<n>h ago", "<n>d ago"; "" when ts is 0 or less.
std::string snippetAgeText(std::int64_t now_ms, std::int64_t ts);
// The text of a row: tab, line feed and carriage return as a middle dot, other control bytes
// dropped, ending once more than 507 bytes were produced (after a whole character).
std::string snippetDisplayText(std::string_view text);

// Loads the log, runs the window and pastes the chosen entry (then records it as a "paste"
// entry). Errors, each after its message: the log's path or load error (any log that is there but
// cannot be read), WindowInitFailed, and the clipboard's when neither the paste nor the clipboard
// fallback worked (pasteOrCopyRoute; no paste entry then). Esc or closing the window is success;
// a failed paste keystroke leaves the text on the clipboard and is success too, told by "info:
// snippet is on the clipboard, not pasted (<n> bytes)" instead of "info: snippet pasted (<n>
// bytes)". The window lays out for whatever size it has, down to 1 x 1.
Result<> runSnippetsOverlay();

// "error: snippets load failed: " + error.
void printSnippetsLoadFailed(Error e);

}  // namespace orrindal
