// Editor documents without a window: the edit primitives and transcript appending as tables, and
// opening, listing, saving (new documents' names, file modes, kills during a save), closing, the
// draft and the write-back against temporary folders.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/leftovers.h"
#include "tests/support/test_support.h"
#include "workspace/editor.h"

namespace orrindal {
namespace {

using test::TempDir;

// Allocates the state on the heap and runs it through resetEditorState. Each test then starts from
// one document in slot 0: the later tests expect a count of 1 there, and the first opened file
// lands in slot 1.
std::unique_ptr<EditorState> freshState() {
  auto s = std::make_unique<EditorState>();
  resetEditorState(*s);
  return s;
}

// Assigns the text and caret directly, without the edit primitives, so dirty is left as it was.
// Tests that need a changed document set dirty themselves.
void setText(EditorDoc& doc, std::string_view text, std::uint64_t cursor) {
  doc.text.assign(text);
  doc.cursor = cursor;
}

// Records what a step put on the status line.
struct StatusLog {
  // Every status a step reported, in order, with its colour.
  std::vector<std::pair<std::string, Color>> lines;
  // The returned SetStatus captures this log by pointer. The log must therefore outlive every step
  // that calls it, and a copy of the log would not see the lines.
  SetStatus sink() {
    return [this](std::string_view t, Color c) { lines.emplace_back(std::string(t), c); };
  }
  // Gives "" when nothing was reported, so a check for "no status" compares with the empty string.
  std::string last() const { return lines.empty() ? "" : lines.back().first; }
};

// Each case runs one primitive on a fresh document and compares its result with `changed`. The
// result is true when the text or caret moved, for example false for a backspace at 0 or an up on
// the first line.
TEST(EditorText, PrimitivesAndCursorMoves) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t cursor;
    std::function<bool(EditorDoc&)> op;
    std::string expectText;
    std::uint64_t expectCursor;
    bool changed;
  };
  std::vector<Case> cases{
      {"insert mid", "ac", 1, [](EditorDoc& d) { return insertByte(d, 'b'); }, "abc", 2, true},
      {"backspace", "abc", 2, backspace, "ac", 1, true},
      {"backspace at start", "abc", 0, backspace, "abc", 0, false},
      {"delete", "abc", 1, deleteForward, "ac", 1, true},
      {"delete at end", "abc", 3, deleteForward, "abc", 3, false},
      {"paste filters", "", 0, [](EditorDoc& d) { return pasteInto(d, "a\tb\r\nc\x01"); }, "a b\nc",
       5, true},
      {"home", "ab\ncdef", 6,
       [](EditorDoc& d) {
         cursorHome(d);
         return false;
       },
       "ab\ncdef", 3, false},
      {"end", "ab\ncdef\ng", 4,
       [](EditorDoc& d) {
         cursorEnd(d);
         return false;
       },
       "ab\ncdef\ng", 7, false},
      {"end of last line", "ab\ncd", 3,
       [](EditorDoc& d) {
         // On the last line there is no newline to stop at, so end goes to the text size, 5.
         cursorEnd(d);
         return false;
       },
       "ab\ncd", 5, false},
      {"up on first line", "abc\nd", 2, cursorUp, "abc\nd", 2, false},
      {"up keeps column", "abcdef\nabcdef", 11, cursorUp, "abcdef\nabcdef", 4, true},
      {"down into shorter line", "abcdefghij\nabc\nx", 7, cursorDown, "abcdefghij\nabc\nx", 14,
       true},
      {"down on last line", "ab\ncd", 4, cursorDown, "ab\ncd", 4, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state per case, so no text or caret carries over from the case before.
    auto s = freshState();
    EditorDoc& d = s->docs[0];
    setText(d, c.text, c.cursor);
    // The op runs exactly once, here, before the text and caret it left are checked.
    EXPECT_EQ(c.op(d), c.changed);
    EXPECT_EQ(d.textView(), c.expectText);
    EXPECT_EQ(d.cursor, c.expectCursor);
  }
}

TEST(EditorText, AFullDocumentTakesNothingMoreButStillDeletes) {
  auto s = freshState();
  EditorDoc& d = s->docs[0];
  // Exactly kEditorTextMax bytes: the document has no free byte.
  std::string full(kEditorTextMax, 'x');
  setText(d, full, 10);
  // Every way of adding text is refused on a full document, including the toolbar's insertBytes
  // and paste. appendToEditor returns nothing, so only the unchanged size shows it dropped "more".
  EXPECT_FALSE(insertByte(d, 'y'));
  EXPECT_FALSE(insertBytes(d, "**text**"));
  EXPECT_FALSE(pasteInto(d, "abc"));
  appendToEditor(d, "more");
  EXPECT_EQ(d.text.size(), kEditorTextMax);
  // Deletions still work when full: the backspace takes byte 9 (caret 10 to 9), and delete takes
  // the byte now at 9, leaving the caret at 9.
  EXPECT_TRUE(backspace(d));
  EXPECT_TRUE(deleteForward(d));
  EXPECT_EQ(d.text.size(), kEditorTextMax - 2);
  // Two free bytes: a toolbar insertion stops where the text is full.
  EXPECT_TRUE(insertBytes(d, "**text**"));
  EXPECT_EQ(d.text.size(), kEditorTextMax);
  // With two bytes free, insertBytes writes just "**" at the caret (9) and stops, rather than
  // refusing the whole insertion.
  EXPECT_EQ(d.textView().substr(9, 2), "**");
}

// The transcript is joined after exactly one blank line. "\n\n" is added after a line without a
// newline, "\n" after one newline, and nothing after two. An empty text takes no separator, and an
// empty transcript adds nothing. Tabs, CR and control bytes are filtered as a paste filters them;
// multi-byte UTF-8 is kept.
TEST(EditorText, AppendingATranscriptAfterABlankLine) {
  struct Case {
    std::string before, added, after;
  } cases[] = {
      {"abc", "hi", "abc\n\nhi"},
      {"abc\n", "hi", "abc\n\nhi"},
      {"abc\n\n", "hi", "abc\n\nhi"},
      {"", "hi", "hi"},
      {"abc", "", "abc"},
      {"", "a\tb\r\nc\x02 \xc3\xa9", "a b\nc \xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before + "|" + c.added);
    auto s = freshState();
    EditorDoc& d = s->docs[0];
    setText(d, c.before, 0);
    appendToEditor(d, c.added);
    EXPECT_EQ(d.textView(), c.after);
    // Appending never marks the document changed, so an untouched appended tab is not written back
    // by itself.
    EXPECT_FALSE(d.dirty);
  }
}

// USERPROFILE is unset and HOME points into a temporary folder, so the data folder .orrindal is
// created inside it. The members build in order: the folder exists before HOME names it, and the
// state is made once both variables are set.
class EditorFiles : public ::testing::Test {
 protected:
  TempDir home;
  test::ScopedEnv profile{"USERPROFILE", std::nullopt};
  test::ScopedEnv homeVar{"HOME", home.path()};
  std::unique_ptr<EditorState> state = freshState();
  StatusLog status;
};

// 300 folders and four files, two of them with hidden names. The listing keeps 256 folders, then
// the files. Entries starting with "." are left out, and files sort regardless of case (a, B, c).
TEST_F(EditorFiles, BrowserListsFoldersThenFilesSortedWithoutHiddenNames) {
  for (const char* f : {"c", "B", "a", ".hidden"}) home.write(std::string("dir/") + f, "x");
  for (int i = 0; i < 300; ++i)
    ::mkdir(home.file("dir/sub" + std::to_string(1000 + i)).c_str(), 0700);
  ::mkdir(home.file("dir/.git").c_str(), 0700);
  ASSERT_TRUE(pointBrowserAt(state->browser, home.file("dir")));
  ASSERT_TRUE(listBrowserDir(state->browser));
  auto& e = state->browser.entries;
  ASSERT_EQ(e.size(), 256u + 3u);
  // A listing that succeeds clears the reload request.
  EXPECT_FALSE(state->browser.reload);
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(e[i].is_folder);
  EXPECT_EQ(e[0].nameView(), "sub1000");
  EXPECT_EQ(e[256].nameView(), "a");
  EXPECT_EQ(e[257].nameView(), "B");
  EXPECT_EQ(e[258].nameView(), "c");

  // A folder that does not exist lists as FileNotFound and leaves no entries behind.
  FileBrowser missing;
  pointBrowserAt(missing, home.file("nope"));
  EXPECT_EQ(listBrowserDir(missing).error(), Error::FileNotFound);
  EXPECT_TRUE(missing.entries.empty());
}

// Only '/' separates here, and never a '/' at index 0. So "C:\\Users\\me" has nothing to cut, and
// "/home" stays "/home" instead of becoming empty.
TEST_F(EditorFiles, ParentFolderCutsOnlyAtASlashThatIsNotFirst) {
  struct Case {
    const char* folder;
    const char* parent;
  } cases[] = {
      {"C:\\Users\\me/.orrindal", "C:\\Users\\me"},
      {"C:\\Users\\me", "C:\\Users\\me"},
      {"/home/me", "/home"},
      {"/home", "/home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    FileBrowser b;
    pointBrowserAt(b, c.folder);
    browserParent(b);
    EXPECT_EQ(b.folderView(), c.parent);
  }
}

TEST_F(EditorFiles, BrowserEntersFoldersAndOpensFiles) {
  home.write("top/inner/note.md", "# hi");
  pointBrowserAt(state->browser, home.file("top"));
  ASSERT_TRUE(listBrowserDir(state->browser));
  state->browser_focused = true;
  // Entry 0 of "top" is the folder "inner": entering moves the browser into it and lists its one
  // file.
  browserEnter(*state, 0);
  EXPECT_EQ(state->browser.folderView(), home.file("top/inner"));
  ASSERT_EQ(state->browser.entries.size(), 1u);
  // Entering a file opens it in a new slot as the current document, in view mode, and hands the
  // keyboard back from the browser.
  browserEnter(*state, 0);
  EXPECT_FALSE(state->browser_focused);
  EXPECT_EQ(state->count, 2u);
  EXPECT_EQ(state->current, 1u);
  EXPECT_FALSE(state->docs[1].editing);
  EXPECT_EQ(state->docs[1].textView(), "# hi");
}

TEST_F(EditorFiles, OpeningSelectsAnOpenPathAndRefusesWhatCannotBeHeld) {
  std::string a = home.write("a.md", "alpha");
  openEditorDocument(*state, a);
  ASSERT_EQ(state->count, 2u);
  EXPECT_EQ(state->docs[1].textView(), "alpha");
  EXPECT_EQ(state->docs[1].cursor, 0u);
  EXPECT_FALSE(state->docs[1].dirty);
  state->current = 0;
  // Opening a path already open selects its slot (1) instead of adding a second copy.
  openEditorDocument(*state, a);
  EXPECT_EQ(state->count, 2u);
  EXPECT_EQ(state->current, 1u);

  // A path longer than the document can hold would be cut into another file's name.
  std::string deep = home.path();
  // Nested 40-character folders are added until the path reaches kEditorPathMax, so the full file
  // path cannot fit the document's path field. The open is refused instead of storing a cut name.
  while (deep.size() < kEditorPathMax) {
    deep += "/ddddddddddddddddddddddddddddddddddddddd";
    ::mkdir(deep.c_str(), 0700);
  }
  std::string longPath = deep + "/f.md";
  test::writeFile(longPath, "deep");
  openEditorDocument(*state, longPath);
  EXPECT_EQ(state->count, 2u);

  // A missing file and a folder are both refused without adding a slot.
  openEditorDocument(*state, home.file("missing.md"));
  openEditorDocument(*state, home.path());  // a folder
  EXPECT_EQ(state->count, 2u);

  // Fills every slot; once at kEditorMaxDocs, both opening and adding are refused.
  for (int i = 0; state->count < kEditorMaxDocs; ++i) addEditorDocument(*state);
  openEditorDocument(*state, home.write("b.md", "b"));
  EXPECT_EQ(state->count, kEditorMaxDocs);
  EXPECT_FALSE(addEditorDocument(*state));
}

TEST_F(EditorFiles, AFifoIsNotOpenedAndDoesNotBlock) {
  std::string fifo = home.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO with no writer must not hang the open; it is refused and the count stays at the single
  // untitled slot.
  EXPECT_TRUE(test::endsWhileFifoIsIdle(fifo, [&] { openEditorDocument(*state, fifo); }))
      << "opening a FIFO blocked";
  EXPECT_EQ(state->count, 1u);
}

// The 70000-byte file opens cut to its first kEditorTextMax bytes. Saving it would replace the
// whole file with that prefix, so the save, the close and the exit write-back are each refused.
// The file on disk keeps all 70000 bytes.
TEST_F(EditorFiles, ALongFileOpensCutAndIsNeverSavedOverItsOriginal) {
  std::string big(70000, 'b');
  std::string path = home.write("big.md", big);
  openEditorDocument(*state, path);
  ASSERT_EQ(state->count, 2u);
  EditorDoc& d = state->docs[1];
  EXPECT_TRUE(d.cut);
  EXPECT_EQ(d.text.size(), kEditorTextMax);
  backspace(d);
  d.cursor = 5;
  insertByte(d, 'Z');
  // Dirty is set directly, so the refusals below depend only on the document being cut.
  d.dirty = true;
  EXPECT_EQ(saveEditorDocument(*state, 1, status.sink()).error(), Error::FileTooLarge);
  EXPECT_EQ(status.last(), "Save failed: error.FileTooLarge");
  EXPECT_TRUE(d.dirty);
  // Its close mark is refused with the reason: closing would drop the change unseen.
  status.lines.clear();
  EXPECT_FALSE(closeCurrentDocument(*state, status.sink()));
  EXPECT_EQ(status.last(), "Save failed: error.FileTooLarge");
  EXPECT_EQ(state->count, 2u);
  // The exit write-back does not return the error; it goes to stderr as a warning naming the path
  // and reason.
  test::StderrCapture err;
  writeBackEditorDocs(*state);
  EXPECT_TRUE(test::contains(
      err.text(), "warning: editor write-back failed: " + path + ": error.FileTooLarge"));
  EXPECT_EQ(test::readFile(path), big);
}

// A document without a path is saved into HOME/.orrindal, and the folder is created first. After
// the save, the tab label shows the file name, followed by " *" while changed.
TEST_F(EditorFiles, SavingAnUntitledDocumentCreatesTheDataFolder) {
  EditorDoc& d = state->docs[0];
  setText(d, "# notes\n", 8);
  d.dirty = true;
  ASSERT_TRUE(saveEditorDocument(*state, 0, status.sink()));
  EXPECT_EQ(status.last(), "Saved");
  EXPECT_EQ(test::readFile(home.file(".orrindal/untitled.md")), "# notes\n");
  EXPECT_FALSE(d.dirty);
  EXPECT_EQ(editorTabLabel(d), "untitled.md");
  d.dirty = true;
  EXPECT_EQ(editorTabLabel(d), "untitled.md *");

  // A folder part that cannot be made fails the save; the path stays.
  EditorDoc& e = state->docs[1];
  // e refers to slot 1 before addEditorDocument makes it live; the slot object is the same, so the
  // reference stays valid.
  addEditorDocument(*state);
  home.write("plainfile", "x");
  // "plainfile" is a regular file, so its "sub" folder cannot be made: NotDir. The path and dirty
  // flag are kept, so nothing is lost.
  std::string bad = home.file("plainfile/sub/x.md");
  e.path.assign(bad);
  e.dirty = true;
  EXPECT_EQ(saveEditorDocument(*state, 1, status.sink()).error(), Error::NotDir);
  EXPECT_EQ(status.last(), "Save failed: error.NotDir");
  EXPECT_TRUE(e.dirty);

  // A path with no '/' has no folder part and is refused as InvalidPath.
  std::string bare = "noslash.md";
  e.path.assign(bare);
  EXPECT_EQ(saveEditorDocument(*state, 1, status.sink()).error(), Error::InvalidPath);
}

// A new document takes the first untitled name with nothing at it. With untitled.md a file,
// untitled-2.md a folder and untitled-3.md a dangling link, it gets untitled-4.md. The file is
// written with mode 0600, and the files already there keep their text.
TEST_F(EditorFiles, NewDocumentsTakeTheFirstFreeUntitledNameAndNeverReplaceAFile) {
  namespace fs = std::filesystem;
  struct Case {
    std::vector<std::string> taken;  // names in the data folder before the save
    std::string name;                // the name the document gets
  };
  const std::vector<Case> cases{
      {{}, "untitled.md"},
      {{"untitled.md"}, "untitled-2.md"},
      // A folder and a link that leads nowhere hold a name as well as a file does.
      {{"untitled.md", "untitled-2.md/", "untitled-3.md@"}, "untitled-4.md"},
  };
  const std::string data = home.file(".orrindal");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    fs::create_directory(data);
    for (const auto& t : c.taken) {
      // A trailing "/" in a case marks a folder, and a trailing "@" marks a symlink to the missing
      // data/gone. Any other name is a file holding "theirs <name>".
      if (t.ends_with("/"))
        fs::create_directory(data + "/" + t);
      else if (t.ends_with("@"))
        fs::create_symlink(data + "/gone", data + "/" + t.substr(0, t.size() - 1));
      else
        home.write(".orrindal/" + t, "theirs " + t);
    }
    EditorDoc& d = state->docs[0];
    // Resetting keeps slot 0 as the same object, so d still names document 0.
    resetEditorState(*state);
    setText(d, "mine", 4);
    d.dirty = true;
    ASSERT_TRUE(saveEditorDocument(*state, 0, status.sink()));
    EXPECT_EQ(d.pathView(), data + "/" + c.name);
    EXPECT_EQ(editorTabLabel(d), c.name);
    EXPECT_EQ(test::readFile(data + "/" + c.name), "mine");
    EXPECT_EQ(test::fileMode(data + "/" + c.name), 0600);
    for (const auto& t : c.taken) {
      if (!t.ends_with("/") && !t.ends_with("@")) {
        EXPECT_EQ(test::readFile(data + "/" + t), "theirs " + t);
      }
    }
  }

  // Two new documents give two files; the first one's next save stays with its own file.
  fs::remove_all(data);
  resetEditorState(*state);
  addEditorDocument(*state);
  setText(state->docs[0], "first", 5);
  setText(state->docs[1], "second", 6);
  // The first save of each new document picks a name: slot 0 takes untitled.md and slot 1 takes
  // untitled-2.md. A later save writes back to the path the document already holds.
  ASSERT_TRUE(saveEditorDocument(*state, 0, status.sink()));
  ASSERT_TRUE(saveEditorDocument(*state, 1, status.sink()));
  setText(state->docs[0], "first, again", 12);
  ASSERT_TRUE(saveEditorDocument(*state, 0, status.sink()));
  EXPECT_EQ(test::listDir(data), (std::vector<std::string>{"untitled-2.md", "untitled.md"}));
  EXPECT_EQ(test::readFile(data + "/untitled.md"), "first, again");
  EXPECT_EQ(test::readFile(data + "/untitled-2.md"), "second");
  EXPECT_EQ(editorTabLabel(state->docs[1]), "untitled-2.md");

  // A name an open document holds is not free, also once its file is deleted behind the
  // editor's back: a third new document takes the next name, and the second one's next save
  // brings its own file back without touching the third's.
  fs::remove(data + "/untitled-2.md");
  // Slot 1 still holds untitled-2.md although its file is gone, so the third document skips to
  // untitled-3.md. Slot 1's next save recreates untitled-2.md.
  addEditorDocument(*state);
  setText(state->docs[2], "third", 5);
  ASSERT_TRUE(saveEditorDocument(*state, 2, status.sink()));
  EXPECT_EQ(editorTabLabel(state->docs[2]), "untitled-3.md");
  setText(state->docs[1], "second, again", 13);
  ASSERT_TRUE(saveEditorDocument(*state, 1, status.sink()));
  EXPECT_EQ(test::readFile(data + "/untitled-2.md"), "second, again");
  EXPECT_EQ(test::readFile(data + "/untitled-3.md"), "third");
}

TEST_F(EditorFiles, TheDraftIsPrivateAndASavedFileKeepsItsModeAndLink) {
  // A draft left readable by an older run becomes private with the next write-back.
  home.write(".orrindal/editor-draft.txt", "old draft", 0644);
  setText(state->docs[0], "unsaved words", 0);
  ASSERT_TRUE(writeBackDocument(state->docs[0]));
  EXPECT_EQ(test::readFile(home.file(".orrindal/editor-draft.txt")), "unsaved words");
  EXPECT_EQ(test::fileMode(home.file(".orrindal/editor-draft.txt")), 0600);

  // A document of the user's keeps the mode it had, and a link to it stays a link.
  const std::string shared = home.write("notes/shared.md", "old", 0644);
  // The document is opened through the link. Its save writes the link's target, keeping mode 0644,
  // and leaves link.md a symlink instead of a regular file.
  std::filesystem::create_symlink(shared, home.file("link.md"));
  openEditorDocument(*state, home.file("link.md"));
  ASSERT_EQ(state->count, 2u);
  setText(state->docs[1], "new", 3);
  ASSERT_TRUE(saveEditorDocument(*state, 1, status.sink()));
  EXPECT_EQ(test::readFile(shared), "new");
  EXPECT_EQ(test::fileMode(shared), 0644);
  EXPECT_TRUE(std::filesystem::is_symlink(home.file("link.md")));
}

// A session killed at any moment of a save or of the exit's draft write-back leaves the earlier
// text or the new one, never an empty or cut file; a later start sweeps what the killed writer
// left behind.
TEST_F(EditorFiles, AKillDuringASaveOrTheDraftWriteBackLeavesTheOldOrTheNewText) {
  // The new text is one byte shorter than the old, so any cut or mixed result shows in the size.
  const std::string oldText(kEditorTextMax, 'o'), newText(kEditorTextMax - 1, 'n');
  const std::string doc = home.write("doc.md", oldText);
  const std::string draft = home.write(".orrindal/editor-draft.txt", oldText);
  struct Case {
    const char* what;
    std::string path;
    std::function<void(EditorState&)> write;  // of document 0
  };
  // Statuses of the killed writes are not checked.
  const SetStatus quiet = [](std::string_view, Color) {};
  const std::vector<Case> cases{
      {"save", doc, [&](EditorState& s) { (void)saveEditorDocument(s, 0, quiet); }},
      {"draft write-back", draft, [](EditorState& s) { (void)writeBackDocument(s.docs[0]); }},
  };
  // A fixed seed keeps the kill delays the same on every run.
  std::mt19937 rng(11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = freshState();
    EditorDoc& target = s->docs[0];
    // Only the save case gives document 0 a path. With no path, the draft case writes to
    // editor-draft.txt.
    if (c.path == doc) {
      target.path.assign(doc);
    }
    for (int round = 0; round < 50; ++round) {
      ASSERT_TRUE(test::killWriterMidLoop(
          [&](unsigned k) {
            // The writer alternates between the two texts on each pass of its loop, so a kill may
            // land during either.
            setText(target, k % 2 ? oldText : newText, 0);
            c.write(*s);
          },
          rng() % 2'000'000));
      const std::string text = test::readFile(c.path);
      // Each round the file must hold one whole text; the reported size tells which partial state
      // was found.
      ASSERT_TRUE(text == oldText || text == newText) << "round " << round << ": " << text.size();
    }
  }
  // The killed writers can leave their temporary files behind. After the sweep, only the real
  // files remain in the home folder and the data folder.
  removeDeadAtomicTemps(home.path());
  removeDeadAtomicTemps(home.file(".orrindal"));
  EXPECT_EQ(test::listDir(home.path()), (std::vector<std::string>{".orrindal", "doc.md"}));
  EXPECT_EQ(test::listDir(home.file(".orrindal")), std::vector<std::string>{"editor-draft.txt"});
}

TEST_F(EditorFiles, SavingWithoutAHomeFolderOrWithAHomeTooLongFails) {
  EditorDoc& d = state->docs[0];
  {
    test::ScopedEnv noHome("HOME", std::nullopt);
    // With HOME unset there is nowhere to put the data folder: NoHomeDir, shown on the status
    // line.
    EXPECT_EQ(saveEditorDocument(*state, 0, status.sink()).error(), Error::NoHomeDir);
    EXPECT_EQ(status.last(), "Save failed: error.NoHomeDir");
  }
  // A 521-byte HOME makes the data path too long to build: NameTooLong. The document gets no path.
  test::ScopedEnv longHome("HOME", "/" + std::string(520, 'h'));
  EXPECT_EQ(saveEditorDocument(*state, 0, status.sink()).error(), Error::NameTooLong);
  EXPECT_EQ(d.path.size(), 0u);
}

// At exit, the changed file in slot 1 is saved to its path. The last changed pathless document
// (slot 2) becomes the draft. The earlier one (slot 0) is saved as a new file: untitled.md belongs
// to someone else, so it becomes untitled-2.md. Slot 3 was only appended to and is not dirty, so
// it is not written.
TEST_F(EditorFiles, WriteBackAtExitAndOnClose) {
  std::string kept = home.write("kept.md", "old");
  openEditorDocument(*state, kept);  // slot 1
  addEditorDocument(*state);         // slot 2, untitled
  addEditorDocument(*state);         // slot 3, untitled, only appended
  setText(state->docs[0], "first draft", 0);
  state->docs[0].dirty = true;
  setText(state->docs[1], "new", 0);
  state->docs[1].dirty = true;
  setText(state->docs[2], "second draft", 0);
  state->docs[2].dirty = true;
  appendToEditor(state->docs[3], "appended only");
  home.write(".orrindal/untitled.md", "someone's file");
  {
    test::StderrCapture err;
    writeBackEditorDocs(*state);
    // The last changed document without a path is the draft; the earlier one is saved as a new
    // document under the first free name, which the log names.
    const std::string saved = home.file(".orrindal/untitled-2.md");
    EXPECT_EQ(test::readFile(kept), "new");
    EXPECT_EQ(test::readFile(home.file(".orrindal/editor-draft.txt")), "second draft");
    EXPECT_EQ(test::readFile(saved), "first draft");
    EXPECT_EQ(test::fileMode(saved), 0600);
    EXPECT_EQ(test::readFile(home.file(".orrindal/untitled.md")), "someone's file");
    EXPECT_TRUE(test::hasLine(err.text(), "info: unsaved new document saved as " + saved))
        << err.text();
    EXPECT_EQ(test::listDir(home.file(".orrindal")),
              (std::vector<std::string>{"editor-draft.txt", "untitled-2.md", "untitled.md"}));
  }

  // Closing a changed document writes it back first; the next takes its slot.
  state->current = 1;
  setText(state->docs[1], "closing text", 0);
  state->docs[1].dirty = true;
  // Closing writes the changed text first, then shifts the later slots down. Slot 1 now holds slot
  // 2's "second draft", and the freed slot 3 is emptied.
  ASSERT_TRUE(closeCurrentDocument(*state, status.sink()));
  EXPECT_EQ(test::readFile(kept), "closing text");
  EXPECT_EQ(state->count, 3u);
  EXPECT_EQ(state->current, 1u);
  EXPECT_EQ(state->docs[1].textView(), "second draft");
  EXPECT_EQ(state->docs[3].text.size(), 0u);

  // A closed new document gets a file of its own: the draft stays for the documents still open,
  // so neither a later close nor the exit writes over the closed one's text.
  state->current = 1;
  // Slot 1 now has no path and is changed, so closing saves it under the next free name,
  // untitled-3.md. editor-draft.txt is left as it was for the documents still open.
  ASSERT_TRUE(closeCurrentDocument(*state, status.sink()));  // "second draft", changed, no path
  const std::string closed = home.file(".orrindal/untitled-3.md");
  EXPECT_EQ(test::readFile(closed), "second draft");
  EXPECT_EQ(test::fileMode(closed), 0600);
  EXPECT_EQ(status.last(), "Saved as untitled-3.md");
  EXPECT_EQ(test::readFile(home.file(".orrindal/editor-draft.txt")), "second draft");
  EXPECT_EQ(state->count, 2u);
  addEditorDocument(*state);

  // A write-back that fails keeps the document open with the failure shown.
  state->current = 2;
  // kept.md is a file, so a path under it fails with NotDir. The close is refused, the slot stays,
  // and the warning goes to stderr.
  std::string bad = home.file("kept.md/x");
  state->docs[2].path.assign(bad);
  state->docs[2].dirty = true;
  test::StderrCapture err;
  EXPECT_FALSE(closeCurrentDocument(*state, status.sink()));
  EXPECT_EQ(state->count, 3u);
  EXPECT_EQ(status.last(), "Save failed: error.NotDir");
  EXPECT_TRUE(test::contains(err.text(), "warning: editor write-back failed: " + bad));

  // Closing the last slot moves the current index back.
  state->docs[2].dirty = false;
  // Closing the last slot (2) of three leaves current pointing past the count, so it moves back to
  // 1.
  EXPECT_TRUE(closeCurrentDocument(*state, status.sink()));
  EXPECT_EQ(state->current, 1u);
}

// A draft longer than the limit loads its first kEditorTextMax bytes. The caret goes to the end,
// and the document stays unchanged and without a path. Empty and missing drafts load silently as
// an empty text; only a missing HOME prints a warning.
TEST_F(EditorFiles, DraftLoadsItsFirstBytesWithTheCaretAtTheEnd) {
  struct Case {
    const char* name;
    std::optional<std::string> draft;
    std::uint64_t expectLen;
  } cases[] = {
      {"long", std::string(70000, 'd'), kEditorTextMax},
      {"empty", std::string(), 0},
      {"missing", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(home.file(".orrindal/editor-draft.txt").c_str());
    if (c.draft) home.write(".orrindal/editor-draft.txt", *c.draft);
    auto s = freshState();
    test::StderrCapture err;
    loadEditorDraft(*s);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(s->docs[0].text.size(), c.expectLen);
    EXPECT_EQ(s->docs[0].cursor, c.expectLen);
    EXPECT_FALSE(s->docs[0].dirty);
    EXPECT_EQ(s->docs[0].path.size(), 0u);
  }
  test::ScopedEnv noHome("HOME", std::nullopt);
  test::StderrCapture err;
  auto s = freshState();
  loadEditorDraft(*s);
  EXPECT_EQ(err.text(), "warning: editor draft load failed: error.NoHomeDir\n");
}

// The restored draft stays in the draft file until it has a file of its own, whatever becomes of
// its tab: a dismissal leaves the draft as it is, another new document taking the draft saves the
// restored text as a new document first, and once saved in this run the draft no longer holds it.
// A draft over the limit is never written, open or closed, changed or not.
TEST_F(EditorFiles, ARestoredDraftStaysInTheDraftUntilItHasAFileOfItsOwn) {
  namespace fs = std::filesystem;
  // big is 206108 bytes of lines, far over kEditorTextMax, so it loads cut.
  const std::string restored = "Entwurf: Einkaufsliste \u2013 \u00c4pfel, Br\u00f6tchen, K\u00e4se";
  std::string big;
  for (int i = 0; big.size() < 206'108; ++i) big += "Zeile " + std::to_string(i) + " mit Text\n";
  big.resize(206'108);
  const std::string data = home.file(".orrindal");
  const std::string draftFile = data + "/editor-draft.txt";
  const std::string savedLine = "info: unsaved new document saved as " + data + "/untitled.md";
  // Adds a document, makes it current, fills it and marks it changed, as typing would.
  auto typeNew = [](EditorState& s, std::string_view text) {
    addEditorDocument(s);
    setText(s.docs[s.current], text, text.size());
    s.docs[s.current].dirty = true;
  };
  const SetStatus quiet = [](std::string_view, Color) {};
  // Closes slot 0, the restored draft's tab; the close must succeed for the case to go on.
  auto closeFirst = [&](EditorState& s) {
    s.current = 0;
    ASSERT_TRUE(closeCurrentDocument(s, quiet));
  };
  struct Case {
    const char* name;
    const std::string& draft;
    std::function<void(EditorState&)> session;
    std::vector<std::pair<std::string, std::string>> files;  // the data folder after the exit
    std::vector<std::string> logged;                         // the exit's lines
  };
  // Each case names the data folder's exact files and texts after the exit, and the exact stderr
  // lines. A restored draft moves to untitled.md only when another changed pathless document needs
  // the draft file. A draft over the limit is never rewritten.
  const std::vector<Case> cases{
      {"another new document takes the draft",
       restored,
       [&](EditorState& s) { typeNew(s, "Zweite Notiz"); },
       {{"editor-draft.txt", "Zweite Notiz"}, {"untitled.md", restored}},
       {savedLine}},
      {"alone and unchanged it stays in the draft",
       restored,
       [](EditorState& s) { addEditorDocument(s); },
       {{"editor-draft.txt", restored}},
       {}},
      {"its tab closed unchanged, it stays in the draft",
       restored,
       [&](EditorState& s) {
         addEditorDocument(s);
         closeFirst(s);
       },
       {{"editor-draft.txt", restored}},
       {}},
      {"its tab closed unchanged, another new document takes the draft",
       restored,
       [&](EditorState& s) {
         addEditorDocument(s);
         closeFirst(s);
         setText(s.docs[0], "Zweite Notiz", 12);
         s.docs[0].dirty = true;
       },
       {{"editor-draft.txt", "Zweite Notiz"}, {"untitled.md", restored}},
       {savedLine}},
      {"once saved it leaves the draft",
       restored,
       [&](EditorState& s) { ASSERT_TRUE(saveEditorDocument(s, 0, quiet)); },
       {{"untitled.md", restored}},
       {}},
      {"once saved another new document takes the draft",
       restored,
       [&](EditorState& s) {
         ASSERT_TRUE(saveEditorDocument(s, 0, quiet));
         typeNew(s, "Zweite Notiz");
       },
       {{"editor-draft.txt", "Zweite Notiz"}, {"untitled.md", restored}},
       {}},
      {"changed and closed it is saved as a new document and leaves the draft",
       restored,
       [&](EditorState& s) {
         insertBytes(s.docs[0], ", Milch");
         s.docs[0].dirty = true;
         addEditorDocument(s);
         closeFirst(s);
       },
       {{"untitled.md", restored + ", Milch"}},
       {}},
      {"saved, the draft another window wrote since stays",
       restored,
       [&](EditorState& s) {
         ASSERT_TRUE(saveEditorDocument(s, 0, quiet));
         test::writeFile(draftFile, "Notiz aus dem anderen Fenster", 0600);
       },
       {{"editor-draft.txt", "Notiz aus dem anderen Fenster"}, {"untitled.md", restored}},
       {}},
      {"over the limit, alone and unchanged",
       big,
       [](EditorState& s) { addEditorDocument(s); },
       {{"editor-draft.txt", big}},
       {}},
      {"over the limit, its tab closed unchanged, another new document",
       big,
       [&](EditorState& s) {
         addEditorDocument(s);
         closeFirst(s);
         setText(s.docs[0], "Zweite Notiz", 12);
         s.docs[0].dirty = true;
       },
       {{"editor-draft.txt", big}, {"untitled.md", "Zweite Notiz"}},
       {savedLine}},
      {"over the limit and changed, another new document",
       big,
       [&](EditorState& s) {
         backspace(s.docs[0]);
         insertByte(s.docs[0], 'x');
         s.docs[0].dirty = true;
         typeNew(s, "Zweite Notiz");
       },
       {{"editor-draft.txt", big}, {"untitled.md", "Zweite Notiz"}},
       {"warning: editor write-back failed: draft: error.FileTooLarge", savedLine}},
  };
  // Each case starts from an empty data folder with only the draft, at mode 0600. It loads the
  // draft, runs the session and then the exit write-back. Every listed file must be 0600 and the
  // folder must hold nothing else.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    home.write(".orrindal/editor-draft.txt", c.draft, 0600);
    auto s = freshState();
    loadEditorDraft(*s);
    ASSERT_FALSE(s->docs[0].dirty);
    c.session(*s);
    test::StderrCapture err;
    writeBackEditorDocs(*s);
    std::vector<std::string> names;
    for (const auto& [name, text] : c.files) {
      names.push_back(name);
      const std::string held = test::readFile(data + "/" + name);
      EXPECT_TRUE(held == text) << name << " holds " << held.size()
                                << " bytes: " << held.substr(0, 80);
      EXPECT_EQ(test::fileMode(data + "/" + name), 0600) << name;
    }
    EXPECT_EQ(test::listDir(data), names);
    std::string lines;
    for (const auto& line : c.logged) lines += line + "\n";
    // The stderr lines must match exactly, so an extra warning or info line fails the case.
    EXPECT_EQ(err.text(), lines);
  }
}

// A draft over the text limit loads cut, as a long opened file does: Ctrl+S and its close mark
// are refused once it changed, with the reason.
TEST_F(EditorFiles, AChangedDraftOverTheLimitIsNeitherSavedNorClosed) {
  // A draft over the limit loads cut, with the caret at kEditorTextMax.
  std::string big(206'108, 'd');
  home.write(".orrindal/editor-draft.txt", big, 0600);
  loadEditorDraft(*state);
  EditorDoc& d = state->docs[0];
  EXPECT_TRUE(d.cut);
  EXPECT_EQ(d.textView(), std::string_view(big).substr(0, kEditorTextMax));
  EXPECT_EQ(d.cursor, kEditorTextMax);
  // The backspace frees the last byte and 'x' fills it again: the size is unchanged, but the text
  // differs. The save is refused with FileTooLarge, since writing the cut text would lose the rest
  // of the draft.
  backspace(d);
  insertByte(d, 'x');
  d.dirty = true;
  EXPECT_EQ(saveEditorDocument(*state, 0, status.sink()).error(), Error::FileTooLarge);
  EXPECT_EQ(status.last(), "Save failed: error.FileTooLarge");
  addEditorDocument(*state);
  state->current = 0;
  // With a second slot open, the close of the changed cut draft is refused with the same reason,
  // and both slots stay.
  EXPECT_FALSE(closeCurrentDocument(*state, status.sink()));
  EXPECT_EQ(status.last(), "Save failed: error.FileTooLarge");
  EXPECT_EQ(state->count, 2u);
}

}  // namespace
}  // namespace orrindal
