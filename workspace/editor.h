// The workspace Editor tab: up to sixteen open plain-text (markdown) documents with fixed storage,
// the file browser beside them, the byte-level edit primitives, opening, saving, the draft file,
// the write-back at exit, and the tab's per-frame input and drawing steps. Everything runs on the
// window thread; the data loader fills the browser listing and document 0 before the window
// becomes interactive.
//
// Calling order for the window: put editorInitialState() in place, pointBrowserAt(data folder),
// loadEditorDraft (data loader), then per frame editorInputStep and drawEditorTab while the Editor
// is the current tab, and writeBackEditorDocs once after the last frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/raylib.h"
#include "platform/error.h"
#include "ui/fixed_text.h"
#include "ui/scroll_region.h"

namespace orrindal {

inline constexpr std::size_t kEditorTextMax = 65535;  // bytes a document holds
inline constexpr std::size_t kEditorPathMax = 512;    // bytes of a document path or browser folder
inline constexpr std::size_t kEditorMaxDocs = 16;
inline constexpr std::size_t kBrowserNameMax = 256;  // bytes of a listed name
inline constexpr std::size_t kBrowserKindMax = 256;  // folders, and files, listed per folder

// One open document; fixed size, no heap storage.
struct EditorDoc {
  ui::FixedText<kEditorPathMax> path;  // empty: no path ("untitled")
  ui::FixedText<kEditorTextMax> text;
  std::uint64_t cursor = 0;      // byte index, 0 to the text's size; inserts go before it
  std::uint64_t first_line = 0;  // scroll of the text view (first visible line)
  // The horizontal scroll of the text view: the byte the caret's line is shown from (0 for a line
  // that fits), kept for line `first_column_line`; every other line shows from its start.
  std::uint64_t first_column = 0;
  std::uint64_t first_column_line = 0;
  bool editing = false;  // the text area has the keyboard
  bool dirty = false;    // changed since opened or last saved
  // The file (or the draft) was longer than kEditorTextMax and only its beginning is held:
  // saving it over its path or the draft would cut the file, so every save of it is refused. A
  // key typed into it counts as a change even when the full text drops it, so that the close
  // and the exit say the edit cannot be kept rather than dropping it unseen.
  bool cut = false;
  // The text came from the draft file and has not been saved since: while it has no path it
  // counts as unsaved at exit, so the draft never goes to another document without this text
  // being kept elsewhere.
  bool from_draft = false;

  std::string_view textView() const { return text.view(); }
  std::string_view pathView() const { return path.view(); }
};

struct BrowserEntry {
  ui::FixedText<kBrowserNameMax> name;
  bool is_folder = false;
  std::string_view nameView() const { return name.view(); }
};

struct FileBrowser {
  ui::FixedText<kEditorPathMax> folder;
  std::vector<BrowserEntry> entries;  // folders first, then files, each sorted
  std::uint64_t selection = 0;
  std::uint64_t scroll = 0;  // first visible row
  bool reload = true;        // list again before the next draw
  std::string_view folderView() const { return folder.view(); }
};

// What the document tab row keeps between frames where its tabs do not all fit.
struct DocTabScroll {
  std::uint64_t first = 0;  // the first tab shown
  // The wheel moved the row since it last brought the current document into view: the row then
  // stays where the wheel left it until the current document or the row's width changes.
  bool wheeled = false;
  std::uint64_t followed = 0;  // the current document when the row last followed it
  float width = 0;             // the row's width then
};

// One thing the preview draws: a run of the laid-out text (or a fixed label), or, with size 0, a
// filled rectangle.
struct PreviewPiece {
  Rectangle rect{};  // a rectangle's place; for a text its top left in x and y
  Color color{};
  float size = 0;                      // text size; 0 for a rectangle
  std::uint32_t from = 0, length = 0;  // the text's bytes in PreviewLayout::text
  const char* label = nullptr;         // a fixed text drawn instead of those bytes
};

// What the preview keeps between frames: the pieces it drew and what they were laid out for.
// Laying out wraps lines by measured widths, which a long line makes costly; the pieces are
// drawn again as they are while the text, the pane and the font stay the same.
struct PreviewLayout {
  std::string text;            // the document's text the pieces were laid out from
  Rectangle area{};            // the pane
  const Font* font = nullptr;  // the font measured with (none: the built-in one)
  bool valid = false;
  std::vector<PreviewPiece> pieces;  // in drawing order
};

// What the draft file holds in this run. It is the editor's, not the document's: closing the tab
// the draft came back into changes nothing about what the exit may do with the file.
enum class DraftHold : std::uint8_t {
  nothing,     // no restored text (no draft, or an empty one)
  restored,    // the restored text, whose only copy it is
  saved,       // the restored text, since saved to a file of its own: the exit removes the draft
               // unless another document takes it
  over_limit,  // more than a document holds: never written in this run
};

struct DraftFile {
  DraftHold hold = DraftHold::nothing;
  // The restored text once its tab was closed unchanged (empty while its document is open):
  // saved as a new document when another document takes the draft at exit.
  std::string closed;
  // The draft file as it was loaded, so the exit removes only that file and not one another
  // window wrote since.
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtime_ns = 0;
};

struct EditorState {
  EditorDoc docs[kEditorMaxDocs];
  std::uint64_t count = 1;  // open documents, slots 0..count-1; never 0
  std::uint64_t current = 0;
  FileBrowser browser;
  bool browser_focused = false;
  bool preview = false;  // preview pane beside the text, for every document
  DocTabScroll tab_row;
  PreviewLayout preview_layout;  // of the current document, while the preview shows
  DraftFile draft;
};

// How a tab reports an outcome: the window's status line takes the text (at most 192 bytes),
// the colour and shows it for 4 seconds.
using SetStatus = std::function<void(std::string_view text, Color color)>;

// Status colours of the workspace.
inline constexpr Color kStatusFailure{255, 107, 122, 255};
inline constexpr Color kStatusSuccess{99, 214, 139, 255};
inline constexpr Color kStatusInfo{74, 198, 255, 255};
inline constexpr Color kStatusWarning{255, 183, 76, 255};

// ---- state ----

// Resets `state` to the initial image: one empty document, browser without folder (reload set),
// no browser focus, preview off. Entries keep their storage.
void resetEditorState(EditorState& state);
// Points the browser at `folder` (selection and scroll 0, reload set). False, and nothing
// changes, when the folder does not fit the browser's 512 bytes.
bool pointBrowserAt(FileBrowser& browser, std::string_view folder);

// ---- edit primitives (each returns whether the text changed) ----

// Inserts one byte at the cursor while the text is below kEditorTextMax; a full text drops it.
bool insertByte(EditorDoc& doc, char byte);
// Inserts as many bytes of `bytes` as fit without splitting a character, in one move of the tail.
bool insertBytes(EditorDoc& doc, std::string_view bytes);
// Remove the whole character before / after the cursor.
bool backspace(EditorDoc& doc);
bool deleteForward(EditorDoc& doc);
// Inserts clipboard text the paste way: TAB becomes a blank, LF stays, CR and every other byte
// below 32 are dropped. Stops where the text is full, never inside a character.
bool pasteInto(EditorDoc& doc, std::string_view clip);
// The line index (LF bytes before `pos`) and column (bytes since the line start) of a position.
std::uint64_t lineOf(std::string_view text, std::uint64_t pos);
std::uint64_t columnOf(std::string_view text, std::uint64_t pos);
// Cursor moves of the keys (Up and Down keep the byte column, back to a character's start); each
// returns whether the cursor moved.
void cursorHome(EditorDoc& doc);
void cursorEnd(EditorDoc& doc);
bool cursorUp(EditorDoc& doc);
bool cursorDown(EditorDoc& doc);

// Adds a transcript at the end of the document after a blank line (TAB as a blank, CR and other
// control bytes except LF dropped, UTF-8 kept). Stops where the text is full, never inside a
// character; empty text changes
// nothing. Does not set dirty.
void appendToEditor(EditorDoc& doc, std::string_view text);

// ---- files ----

// Opens `path` as a new document and makes it current, or makes the already open document with
// that path current. Silent: nothing is added when 16 are open, when the path does not fit 512
// bytes, or when it is not a regular file that can be read (a FIFO or device is never opened, so
// the window never blocks on it). A file longer than kEditorTextMax opens cut (see EditorDoc).
void openEditorDocument(EditorState& state, std::string_view path);
// Refills the browser's entries from its folder: names starting with "." skipped, at most 256
// folders then 256 files, each sorted case-insensitively. An empty folder text lists nothing.
// Errors: opening the folder.
Result<> listBrowserDir(FileBrowser& browser);
// The browser's parent step: cuts the folder at its last "/" unless that is its first byte.
void browserParent(FileBrowser& browser);
// Enters the selected entry: a folder becomes the browser folder, a file is opened and the
// browser loses the focus. Nothing when the path does not fit.
void browserEnter(EditorState& state, std::uint64_t index);

// "<home>/.orrindal/editor-draft.txt" (home from USERPROFILE, else HOME). Errors: NoHomeDir.
Result<std::string> editorDraftPath();
// Reads the draft's first kEditorTextMax bytes into document 0 (the data loader, before the
// window is interactive): cursor at the end, scroll 0, clean, no path, marked as the draft's
// text, and notes in `state.draft` what the file holds. A longer draft loads cut, as a longer
// opened file does, and the file is then never written in this run, whatever becomes of its
// document. A missing draft is silent; any other failure (anything but a regular file at the path
// included, which is never waited on) logs "warning: editor draft load failed: " and leaves the
// document empty.
void loadEditorDraft(EditorState& state);
// Saves document `index` of `state` (Ctrl+S). Every save goes through a temporary file in the
// same folder and a rename, so a kill leaves the old text or the new one; an existing file keeps
// its permission bits. An untitled document's first save creates, 0600, the first free name of
// "untitled.md", "untitled-2.md", "untitled-3.md", ... in "<home>/.orrindal" and keeps that path
// once the file is written; a name is free when no file has it and no open document holds it, so
// a save never replaces a file nor takes the name of a document whose file went away. Reports
// "Saved" or "Save failed: " + error on the status. A cut document is refused (FileTooLarge), as
// is an untitled path that does not fit (NameTooLong). The restored draft, once saved, no longer
// needs the draft file (see writeBackEditorDocs).
Result<> saveEditorDocument(EditorState& state, std::uint64_t index, const SetStatus& status);
// Writes one dirty document back as the exit does: to its path, or to the draft (0600) without
// one, each through a temporary file and a rename like a save. Failures log
// "warning: editor write-back failed: " with the path and the error.
Result<> writeBackDocument(const EditorDoc& doc);
// The exit's write-back in slot order: every dirty document with a path to its file; of those
// without a path that are dirty or hold the draft's text, the last goes to the draft (written
// only when changed) and every other one is saved as a new document (named as an untitled
// document's first save is), logging "info: " and the file it went to, so the draft's one text
// never costs the others theirs. The restored text whose tab was closed unchanged is saved the
// same way, first, when another document takes the draft; the draft stays as it is when that
// fails. A draft over the limit is never written: every document then goes to a file of its own,
// and the cut draft's own document, when changed, only logs its failure. A restored draft saved
// in this run is removed when no document takes the draft, so it does not come back.
void writeBackEditorDocs(const EditorState& state);
// Adds an empty document after the last and makes it current; false when 16 are open.
bool addEditorDocument(EditorState& state);
// Closes the current document, writing it back first when it is dirty (a new document to a file
// of its own); a failed write-back keeps it open and shows "Save failed: " + error, as does a
// changed cut document (FileTooLarge). The restored draft closed unchanged stays in the draft
// file (its text kept in `state.draft`). False when it stayed open or is the only one.
bool closeCurrentDocument(EditorState& state, const SetStatus& status);

// ---- frame steps ----

// The tab's keyboard step for one frame: the frame's keys and characters in arrival order
// (browser keys, clipboard, Ctrl+S/N/P/Tab, editing keys, typed text as UTF-8).
void editorInputStep(EditorState& state, const SetStatus& status);
// Draws the tab inside the window's panel and handles its mouse: document tabs, toolbar, preview
// toggle, text view, preview pane, browser and hint line.
void drawEditorTab(EditorState& state, Rectangle panel, const SetStatus& status);
// The same, scrolled inside the panel at the position `region` keeps where the panel is shorter
// than the tab needs.
void drawEditorTab(EditorState& state, Rectangle panel, const SetStatus& status,
                   ui::ScrollRegion& region);

// The label of a document tab: the path's last component or "untitled", " *" when dirty and the
// whole still fits 64 bytes.
std::string editorTabLabel(const EditorDoc& doc);

}  // namespace orrindal
