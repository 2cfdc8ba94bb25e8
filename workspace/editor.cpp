// The Editor tab's documents, files and browser (see editor.h). Drawing of the tab is in
// editor_draw.cpp, the text views in markdown_view.cpp.
#include "workspace/editor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/clipboard.h"
#include "app/data_dir.h"
#include "gfx/gfx_ext.h"
#include "gfx/utf8.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "ui/text_edit.h"
#include "workspace/markdown.h"

namespace orrindal {
namespace {

void clearDoc(EditorDoc& doc) {
  doc.path.clear();
  doc.text.clear();
  doc.cursor = 0;
  doc.first_line = 0;
  doc.first_column = 0;
  doc.first_column_line = 0;
  doc.editing = false;
  doc.dirty = false;
  doc.cut = false;
  doc.from_draft = false;
}

bool setPath(EditorDoc& doc, std::string_view path) {
  if (path.size() > kEditorPathMax) return false;
  doc.path.assign(path);
  return true;
}

// Byte order of the browser: A-Z folded to lower case, a prefix before the longer name.
bool browserNameLess(const BrowserEntry& a, const BrowserEntry& b) {
  auto fold = [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a')
                                  : static_cast<unsigned char>(c);
  };
  std::string_view x = a.nameView(), y = b.nameView();
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                      [&](char l, char r) { return fold(l) < fold(r); });
}

// Replaces the file at `path` with the text through a temporary file, so a kill or a full disk
// at any moment leaves the old text or the new one. An existing file keeps its permission bits;
// one the editor creates gets 0600 (whatever the user typed is theirs alone).
Result<> writeDocText(const std::string& path, const EditorDoc& doc) {
  return replaceFileAtomic(path, doc.textView(), 0600);
}

// The candidates for a new document's first save, in order: "untitled.md", "untitled-2.md", ...
std::string untitledName(unsigned n) {
  return n == 1 ? std::string("untitled.md") : strCat("untitled-", n, ".md");
}
constexpr unsigned kUntitledNames = 10'000;

// Whether an open document holds `path` as its own: its file may be gone, but its next save
// would bring it back under that name.
bool heldByOpenDocument(const EditorState& state, std::string_view path) {
  for (std::uint64_t i = 0; i < state.count; ++i) {
    if (state.docs[i].pathView() == path) return true;
  }
  return false;
}

// A new document's first save: the first candidate name in the data folder that neither a file
// nor an open document holds yet, created without ever replacing a file (one that appears
// meanwhile only moves the save on to the next name). Returns the path the text went to.
Result<std::string> saveUntitled(const EditorState& state, std::string_view text) {
  auto home = homeDir();
  if (!home) return Unexpected(home.error());
  const std::string folder = *home + "/.orrindal";
  if (folder.size() + 1 + untitledName(1).size() > kEditorPathMax)
    return Unexpected(Error::NameTooLong);
  if (auto r = makeDir(folder); !r) return Unexpected(r.error());
  for (unsigned n = 1; n <= kUntitledNames; ++n) {
    std::string path = strCat(folder, "/", untitledName(n));
    if (path.size() > kEditorPathMax) return Unexpected(Error::NameTooLong);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 || heldByOpenDocument(state, path)) continue;
    auto made = createFileAtomic(path, text, 0600);
    if (made) return path;
    if (made.error() != Error::PathAlreadyExists) return Unexpected(made.error());
  }
  return Unexpected(Error::PathAlreadyExists);
}

// Creates the folder part of `path` (before its last "/" or "\"), one level.
Result<> makeParentFolder(std::string_view path) {
  auto sep = path.find_last_of("/\\");
  if (sep == std::string_view::npos) return Unexpected(Error::InvalidPath);
  return makeDir(std::string(path.substr(0, sep)));
}

}  // namespace

// ---- state ----

void resetEditorState(EditorState& state) {
  for (auto& d : state.docs) clearDoc(d);
  state.count = 1;
  state.current = 0;
  state.browser.folder.clear();
  state.browser.entries.clear();
  state.browser.selection = 0;
  state.browser.scroll = 0;
  state.browser.reload = true;
  state.browser_focused = false;
  state.preview = false;
  state.tab_row = {};
  state.preview_layout.valid = false;
  state.draft = {};
}

bool pointBrowserAt(FileBrowser& browser, std::string_view folder) {
  if (folder.size() > kEditorPathMax) return false;
  browser.folder.assign(folder);
  browser.selection = 0;
  browser.scroll = 0;
  browser.reload = true;
  return true;
}

// ---- primitives ----

bool insertByte(EditorDoc& doc, char byte) { return insertBytes(doc, {&byte, 1}); }

bool insertBytes(EditorDoc& doc, std::string_view bytes) {
  std::size_t n = doc.text.insert(static_cast<std::size_t>(doc.cursor), bytes);
  doc.cursor += n;
  return n > 0;
}

bool backspace(EditorDoc& doc) {
  if (doc.cursor == 0 || doc.text.empty()) return false;
  const std::size_t from = gfx::prevCharBoundary(doc.textView(), doc.cursor);
  doc.text.erase(from, static_cast<std::size_t>(doc.cursor) - from);
  doc.cursor = from;
  return true;
}

bool deleteForward(EditorDoc& doc) {
  if (doc.cursor >= doc.text.size()) return false;
  const std::size_t to = gfx::nextCharBoundary(doc.textView(), doc.cursor);
  doc.text.erase(doc.cursor, to - static_cast<std::size_t>(doc.cursor));
  return true;
}

bool pasteInto(EditorDoc& doc, std::string_view clip) {
  // Filtered in chunks so the tail moves once per chunk, not once per byte.
  char chunk[4096];
  bool changed = false;
  std::size_t i = 0;
  while (i < clip.size()) {
    std::size_t n = 0;
    // A chunk ends between two characters, so a character is never split across two inserts.
    for (; i < clip.size() && n < sizeof chunk; ++i) {
      if (n >= sizeof chunk - 4 && gfx::charBoundaryAtOrBefore(clip, i) == i) break;
      unsigned char b = static_cast<unsigned char>(clip[i]);
      if (b == '\t')
        chunk[n++] = ' ';
      else if (b == '\n' || b >= 32)
        chunk[n++] = static_cast<char>(b);
    }
    const std::uint64_t before = doc.text.size();
    changed |= insertBytes(doc, {chunk, n});
    // The text is full: what did not fit stops the paste (nothing after it is taken).
    if (doc.text.size() - before < n) break;
  }
  return changed;
}

std::uint64_t lineOf(std::string_view text, std::uint64_t pos) {
  return countLineFeeds(text.substr(0, static_cast<std::size_t>(pos)));
}

std::uint64_t columnOf(std::string_view text, std::uint64_t pos) {
  std::string_view before = text.substr(0, static_cast<std::size_t>(pos));
  auto nl = before.rfind('\n');
  return nl == std::string_view::npos ? pos : pos - nl - 1;
}

void cursorHome(EditorDoc& doc) { doc.cursor -= columnOf(doc.textView(), doc.cursor); }

void cursorEnd(EditorDoc& doc) {
  std::string_view t = doc.textView();
  auto nl = t.find('\n', static_cast<std::size_t>(doc.cursor));
  doc.cursor = nl == std::string_view::npos ? t.size() : nl;
}

namespace {
// Moves the cursor to byte `column` of line `line` (that line's end when it is shorter), back to
// the start of the character that byte is in.
void cursorToLineColumn(EditorDoc& doc, std::uint64_t line, std::uint64_t column) {
  const std::string_view t = doc.textView();
  const std::uint64_t start = lineStartOf(t, line);
  const std::uint64_t at = cursorForClick(t, line, column);
  doc.cursor = start + gfx::charBoundaryAtOrBefore(t.substr(start), at - start);
}
}  // namespace

bool cursorUp(EditorDoc& doc) {
  std::string_view t = doc.textView();
  std::uint64_t line = lineOf(t, doc.cursor);
  if (line == 0) return false;
  cursorToLineColumn(doc, line - 1, columnOf(t, doc.cursor));
  return true;
}

bool cursorDown(EditorDoc& doc) {
  std::string_view t = doc.textView();
  std::uint64_t line = lineOf(t, doc.cursor);
  if (line >= countLineFeeds(t)) return false;
  cursorToLineColumn(doc, line + 1, columnOf(t, doc.cursor));
  return true;
}

void appendToEditor(EditorDoc& doc, std::string_view text) {
  if (text.empty()) return;
  auto push = [&](char c) { doc.text.append({&c, 1}); };
  if (!doc.text.empty()) {
    if (!doc.text.view().ends_with('\n')) push('\n');
    if (!doc.text.view().ends_with("\n\n")) push('\n');
  }
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b == '\t')
      kept.push_back(' ');
    else if (b == '\n' || b >= 32)
      kept.push_back(c);
  }
  doc.text.append(kept);  // what does not fit is cut between two characters
  doc.cursor = std::min<std::uint64_t>(doc.cursor, doc.text.size());
}

// ---- files ----

void openEditorDocument(EditorState& state, std::string_view path) {
  for (std::uint64_t i = 0; i < state.count; ++i) {
    if (state.docs[i].pathView() == path) {
      state.current = i;
      return;
    }
  }
  if (state.count >= kEditorMaxDocs || path.empty() || path.size() > kEditorPathMax) return;
  // Only a regular file: a FIFO without a writer would otherwise hold the window thread here.
  auto fd = openRegularFile(std::string(path));
  if (!fd) return;
  // One byte beyond the limit tells a file that does not fit, even one that grew since fstat.
  auto data = readFdCapped(fd->get(), kEditorTextMax + 1);
  if (!data) return;
  EditorDoc& doc = state.docs[state.count];
  clearDoc(doc);
  setPath(doc, path);
  doc.cut = data->size() > kEditorTextMax;
  doc.text.assign(*data);  // the part that fits, ending at a whole character
  state.current = state.count;
  state.count += 1;
}

Result<> listBrowserDir(FileBrowser& browser) {
  browser.reload = false;
  browser.entries.clear();
  if (browser.folder.empty()) return {};
  std::string folder(browser.folderView());
  auto dir = DirHandle::open(folder);
  if (!dir) return Unexpected(dir.error());
  std::vector<BrowserEntry> folders, files;
  // The end, or an error: keep what was collected.
  while (const dirent* e = dir->next()) {
    std::string_view name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    bool isFolder = dir->typeOf(*e) == DT_DIR;
    auto& list = isFolder ? folders : files;
    if (list.size() >= kBrowserKindMax) continue;
    BrowserEntry entry;
    entry.name.assign(name);
    entry.is_folder = isFolder;
    list.push_back(entry);
  }
  std::sort(folders.begin(), folders.end(), browserNameLess);
  std::sort(files.begin(), files.end(), browserNameLess);
  browser.entries.insert(browser.entries.end(), folders.begin(), folders.end());
  browser.entries.insert(browser.entries.end(), files.begin(), files.end());
  return {};
}

void browserParent(FileBrowser& browser) {
  std::string_view folder = browser.folderView();
  auto slash = folder.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return;
  browser.folder.truncate(slash);
  browser.selection = 0;
  browser.scroll = 0;
  browser.reload = true;
  (void)listBrowserDir(browser);
}

void browserEnter(EditorState& state, std::uint64_t index) {
  FileBrowser& b = state.browser;
  if (index >= b.entries.size()) return;
  const BrowserEntry& e = b.entries[index];
  std::string path;
  path.reserve(b.folder.size() + 1 + e.name.size());
  path.append(b.folderView()).append("/").append(e.nameView());
  if (path.size() > 1024) return;
  if (e.is_folder) {
    if (!pointBrowserAt(b, path)) return;
    (void)listBrowserDir(b);
  } else {
    openEditorDocument(state, path);
    state.browser_focused = false;
  }
}

Result<std::string> editorDraftPath() {
  auto data = dataDir();
  if (!data) return Unexpected(data.error());
  return joinDirAndName(*data, "editor-draft.txt");
}

void loadEditorDraft(EditorState& state) {
  EditorDoc& doc = state.docs[0];
  doc.text.clear();
  doc.cursor = 0;
  doc.first_line = 0;
  doc.first_column = 0;
  doc.first_column_line = 0;
  doc.cut = false;
  doc.from_draft = false;
  state.draft = {};
  auto fail = [](Error e) { logWarn("editor draft load failed: ", e); };
  auto path = editorDraftPath();
  if (!path) return fail(path.error());
  // Only a regular file: anything else at the path would keep the window on its loading screen.
  auto fd = openRegularFile(*path);
  if (!fd) {
    if (fd.error() != Error::FileNotFound) fail(fd.error());
    return;
  }
  // One byte beyond the limit tells a draft that does not fit, as for an opened file: the
  // document then holds its beginning and no save may write that over the draft.
  auto data = readFdCapped(fd->get(), kEditorTextMax + 1);
  if (!data) return fail(data.error());
  doc.cut = data->size() > kEditorTextMax;
  doc.text.assign(*data);  // the part that fits, ending at a whole character
  doc.cursor = doc.text.size();
  doc.from_draft = !data->empty();
  if (!doc.from_draft) return;
  state.draft.hold = doc.cut ? DraftHold::over_limit : DraftHold::restored;
  struct stat st {};
  if (::fstat(fd->get(), &st) == 0) {
    state.draft.device = st.st_dev;
    state.draft.inode = st.st_ino;
    state.draft.size = static_cast<std::uint64_t>(st.st_size);
    state.draft.mtime_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
  }
}

Result<> saveEditorDocument(EditorState& state, std::uint64_t index, const SetStatus& status) {
  EditorDoc& doc = state.docs[index];
  auto result = [&]() -> Result<> {
    if (doc.cut) return Unexpected(Error::FileTooLarge);
    if (doc.path.empty()) {
      // The document takes its name only once the file holds its text: a name it never wrote
      // to could belong to someone else's file by the next save.
      auto path = saveUntitled(state, doc.textView());
      if (!path) return Unexpected(path.error());
      setPath(doc, *path);
      return {};
    }
    std::string path(doc.pathView());
    if (auto r = makeParentFolder(path); !r) return r;
    return writeDocText(path, doc);
  }();
  if (result) {
    doc.dirty = false;
    if (doc.from_draft) state.draft.hold = DraftHold::saved;
    doc.from_draft = false;
    status("Saved", kStatusSuccess);
  } else {
    status(strCat("Save failed: ", result.error()), kStatusFailure);
  }
  return result;
}

Result<> writeBackDocument(const EditorDoc& doc) {
  auto result = [&]() -> Result<std::string> {
    if (doc.cut) return Unexpected(Error::FileTooLarge);
    if (!doc.path.empty()) {
      std::string path(doc.pathView());
      if (auto r = writeDocText(path, doc); !r) return Unexpected(r.error());
      return path;
    }
    auto draft = editorDraftPath();
    if (!draft) return Unexpected(draft.error());
    if (auto r = makeDir(std::string(dirName(*draft))); !r) return Unexpected(r.error());
    // The draft is often the only copy of unsaved text: replaced whole, and private.
    if (auto r = writeFileAtomic(*draft, doc.textView(), 0600); !r) return Unexpected(r.error());
    return *draft;
  }();
  if (!result) {
    std::string_view shown = !doc.path.empty() ? doc.pathView() : std::string_view("draft");
    logWarn("editor write-back failed: ", singleLine(shown), ": ", result.error());
    return Unexpected(result.error());
  }
  return {};
}

namespace {

// Saves a text without a path as a new document at exit, saying where it went.
bool saveAsNewAtExit(const EditorState& state, std::string_view text) {
  auto path = saveUntitled(state, text);
  if (!path) {
    logWarn("editor write-back failed: new document: ", path.error());
    return false;
  }
  logInfo("unsaved new document saved as ", singleLine(*path));
  return true;
}

// Removes the draft file when it is still the one loaded at start: a file another window wrote
// since is not this window's to remove.
void removeLoadedDraft(const DraftFile& loaded) {
  auto path = editorDraftPath();
  if (!path) return;
  struct stat st {};
  if (::lstat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const std::int64_t mtime = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
  if (st.st_dev != loaded.device || st.st_ino != loaded.inode ||
      static_cast<std::uint64_t>(st.st_size) != loaded.size || mtime != loaded.mtime_ns) {
    return;
  }
  if (auto r = removeFile(*path); !r) logWarn("editor write-back failed: draft: ", r.error());
}

}  // namespace

void writeBackEditorDocs(const EditorState& state) {
  // Without a path, a changed document is unsaved, and so is one whose text came from the draft:
  // the draft file is its only copy.
  auto unsaved = [](const EditorDoc& d) { return d.path.empty() && (d.dirty || d.from_draft); };
  // The draft holds one text: the last unsaved document takes it, unless the draft is over the
  // limit; then no write-back may replace or cut that file.
  const std::uint64_t none = state.count;
  std::uint64_t taker = none;
  if (state.draft.hold != DraftHold::over_limit) {
    for (std::uint64_t i = 0; i < state.count; ++i) {
      if (unsaved(state.docs[i])) taker = i;
    }
  }
  // The restored text whose tab was closed unchanged is only in the draft: it gets a file of its
  // own before another document's text replaces the draft, or the draft stays.
  if (taker != none && state.draft.hold == DraftHold::restored && !state.draft.closed.empty() &&
      !saveAsNewAtExit(state, state.draft.closed)) {
    taker = none;
  }
  for (std::uint64_t i = 0; i < state.count; ++i) {
    const EditorDoc& doc = state.docs[i];
    if (!doc.path.empty()) {
      if (doc.dirty) (void)writeBackDocument(doc);
      continue;
    }
    if (!unsaved(doc)) continue;
    if (i == taker) {
      // Unchanged, it is what the draft file holds already.
      if (doc.dirty) (void)writeBackDocument(doc);
      continue;
    }
    if (doc.cut) {
      // The draft over the limit: it stays as it is; a change to it cannot be kept.
      if (doc.dirty) (void)writeBackDocument(doc);
      continue;
    }
    // Every other one is saved as a new document rather than lost under the draft. The restored
    // text comes before any other document, so when it cannot be kept elsewhere the draft stays.
    if (!saveAsNewAtExit(state, doc.textView()) && doc.from_draft && !doc.dirty) taker = none;
  }
  if (taker == none && state.draft.hold == DraftHold::saved) removeLoadedDraft(state.draft);
}

bool addEditorDocument(EditorState& state) {
  if (state.count >= kEditorMaxDocs) return false;
  clearDoc(state.docs[state.count]);
  state.current = state.count;
  state.count += 1;
  return true;
}

bool closeCurrentDocument(EditorState& state, const SetStatus& status) {
  if (state.count < 2) return false;
  std::uint64_t i = state.current;
  const EditorDoc& doc = state.docs[i];
  if (doc.dirty && doc.path.empty()) {
    // The draft is kept for the documents still open at exit: a closed new document goes to a
    // file of its own, or a later close or the exit would write over its text. A cut draft
    // holds only part of its text, so nothing may be saved from it.
    auto path = doc.cut ? Result<std::string>(Unexpected(Error::FileTooLarge))
                        : saveUntitled(state, doc.textView());
    if (!path) {
      status(strCat("Save failed: ", path.error()), kStatusFailure);
      return false;
    }
    logInfo("unsaved new document saved as ", singleLine(*path));
    status(strCat("Saved as ", baseName(*path)), kStatusSuccess);
    if (doc.from_draft) state.draft.hold = DraftHold::saved;
  } else if (doc.dirty) {
    if (auto r = writeBackDocument(doc); !r) {
      status(strCat("Save failed: ", r.error()), kStatusFailure);
      return false;
    }
  } else if (doc.from_draft && state.draft.hold == DraftHold::restored) {
    // Dismissed unchanged: the draft file keeps the text, and the exit keeps it elsewhere should
    // another document take the draft.
    state.draft.closed.assign(doc.textView());
  }
  for (std::uint64_t k = i; k + 1 < state.count; ++k) state.docs[k] = state.docs[k + 1];
  state.count -= 1;
  clearDoc(state.docs[state.count]);
  if (state.current >= state.count) state.current = state.count - 1;
  return true;
}

std::string editorTabLabel(const EditorDoc& doc) {
  std::string label;
  if (doc.path.empty()) {
    label = "untitled";
  } else {
    label = std::string(baseName(doc.pathView()));
  }
  if (doc.dirty && label.size() + 2 <= 64) label += " *";
  return label;
}

// ---- input ----

namespace {

void browserKey(EditorState& state, int key) {
  FileBrowser& b = state.browser;
  switch (key) {
    case KEY_UP:
      if (b.selection > 0) b.selection -= 1;
      break;
    case KEY_DOWN:
      if (b.selection + 1 < b.entries.size()) b.selection += 1;
      break;
    case KEY_ENTER:
    case KEY_KP_ENTER: browserEnter(state, b.selection); break;
    case KEY_BACKSPACE: browserParent(b); break;
    case KEY_TAB:
    case KEY_ESCAPE:
      state.browser_focused = false;
      state.docs[state.current].editing = true;
      break;
    default: break;
  }
}

// One editing key; true when the text changed.
bool editingKey(EditorDoc& doc, int key) {
  const std::string_view t = doc.textView();
  switch (key) {
    case KEY_LEFT: doc.cursor = gfx::prevCharBoundary(t, doc.cursor); return false;
    case KEY_RIGHT: doc.cursor = gfx::nextCharBoundary(t, doc.cursor); return false;
    case KEY_HOME: cursorHome(doc); return false;
    case KEY_END: cursorEnd(doc); return false;
    case KEY_UP: cursorUp(doc); return false;
    case KEY_DOWN: cursorDown(doc); return false;
    case KEY_ENTER:
    case KEY_KP_ENTER: return insertByte(doc, '\n');
    case KEY_BACKSPACE: return backspace(doc);
    case KEY_DELETE: return deleteForward(doc);
    default: return false;
  }
}

// A shortcut with Ctrl held at its press; true when `key` is one.
bool editorShortcut(EditorState& state, int key, const SetStatus& status) {
  EditorDoc& doc = state.docs[state.current];
  switch (key) {
    case KEY_V:
      if (doc.editing) {
        auto clip = clipboardReadText();
        if (!clip) {
          status(strCat("Paste failed: ", clip.error()), kStatusFailure);
        } else {
          pasteInto(doc, *clip);
          doc.dirty = true;
        }
      }
      return true;
    case KEY_C:
      if (doc.editing) {
        if (auto r = clipboardWriteText(doc.textView()); !r) {
          status(strCat("Copy failed: ", r.error()), kStatusFailure);
        } else {
          status("Copied to clipboard", kStatusSuccess);
        }
      }
      return true;
    case KEY_S: (void)saveEditorDocument(state, state.current, status); return true;
    case KEY_N:
      if (addEditorDocument(state)) status("New file", kStatusInfo);
      return true;
    case KEY_P: state.preview = !state.preview; return true;
    case KEY_TAB:
      state.browser_focused = true;
      doc.editing = false;
      return true;
    default: return false;
  }
}

}  // namespace

void editorInputStep(EditorState& state, const SetStatus& status) {
  // The frame's keys and characters in the order they came, each seeing what the ones before it
  // did, as if each had come in a frame of its own.
  for (const InputEvent& e : GetInputEvents()) {
    if (state.browser_focused) {
      if (e.kind == INPUT_EVENT_KEY) browserKey(state, e.key);
      continue;
    }
    EditorDoc& doc = state.docs[state.current];
    char bytes[4];
    if (e.kind == INPUT_EVENT_CHAR) {
      const std::size_t n = ui::typedBytes(e, bytes);
      // Any change marks the document, also one whose length ends where it was; so does a key
      // a cut document's full text drops (see EditorDoc::cut).
      if (doc.editing && n > 0 && (insertBytes(doc, {bytes, n}) || doc.cut)) doc.dirty = true;
      continue;
    }
    if (ui::ctrlHeld(e) && !e.repeat && editorShortcut(state, e.key, status)) continue;
    if (!doc.editing) continue;
    const bool newline = e.key == KEY_ENTER || e.key == KEY_KP_ENTER;
    if (editingKey(doc, e.key) || (newline && doc.cut)) doc.dirty = true;
  }
}

}  // namespace orrindal
