// The Editor's write-back when the workspace window closes, end to end: the built program under
// Xvfb, keys typed through the X server (also while the program is held, so that they come with the
// close request), the window system's close request, then the files.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/clipboard.h"
#include "platform/process.h"
#include "tests/support/held_program.h"
#include "tests/support/test_support.h"
#include "tests/workspace/clipboard_wait.h"
#include "tests/workspace/workspace_run.h"
#include "workspace/editor_layout.h"
#include "workspace/gui.h"

namespace orrindal {
namespace {

// The draft the tests restore: a note in the tester's language, with characters of two bytes and
// three.
const std::string kRestored = "Entwurf: Einkaufsliste \u2013 \u00c4pfel, Br\u00f6tchen, K\u00e4se";

// The workspace window of the run just started, once its Editor shows `draft` and takes keys.
std::optional<std::string> windowShowing(const std::string& draft) {
  auto window = test::waitForWindow("Orrindal");
  if (!window || !test::editorHolds(*window, draft)) return std::nullopt;
  return window;
}

void typeWord(const std::string& window, const std::string& word) {
  for (char c : word) test::pressKey(window, c == ' ' ? "space" : std::string(1, c));
}

// Keys sent while the loading screen shows are ignored: the first document is saved empty to
// `probe` (repeated until its file is there) to know that the Editor takes keys.
bool editorTakesKeys(const std::string& window, const std::string& probe) {
  for (const test::Deadline deadline(90); !test::fileExists(probe) && !deadline.passed();) {
    for (const char* key : {"F1", "ctrl+s"}) test::pressKey(window, key);
    test::waitFor([&] { return test::fileExists(probe); }, 1);
  }
  return test::fileExists(probe);
}

// Clicks the close mark of document tab `index` of the window as it is now, where every tab up
// to it is as narrow as a tab gets: true for "untitled" and short names such as "a.md *", whose
// labels are narrower than that with the UI font.
bool clickDocTabClose(const std::string& window, std::uint64_t index) {
  auto geometry = runCollect({"xdotool", "getwindowgeometry", "--shell", window},
                             test::toolRun({.timeout_seconds = 20}));
  if (!geometry || geometry->exit_code != 0) return false;
  int w = 0, h = 0;
  for (std::size_t at = 0; at < geometry->out.size();) {
    std::size_t end = geometry->out.find('\n', at);
    if (end == std::string::npos) end = geometry->out.size();
    const std::string line = geometry->out.substr(at, end - at);
    if (line.starts_with("WIDTH=")) w = std::stoi(line.substr(6));
    if (line.starts_with("HEIGHT=")) h = std::stoi(line.substr(7));
    at = end + 1;
  }
  const EditorLayout l = editorLayout(computeLayout(w, h).panel, false);
  const std::vector<float> widths(index + 2, kDocTabMin);
  const Rectangle close =
      docTabRow(widths, l.tabsX, l.tabsY, l.tabsRight, 0, index, true, true).tabs[index].close;
  return test::xdotool({"mousemove", "--window", window, "--sync",
                        std::to_string(static_cast<int>(close.x + close.width / 2)),
                        std::to_string(static_cast<int>(close.y + close.height / 2)), "click",
                        "1"});
}

// Two new documents typed into and never saved: closing the window keeps both texts, the last
// one as the draft and the other as a new document whose name the log gives.
TEST(EditorExit, TwoUnsavedNewDocumentsBothSurviveTheClose) {
  test::ensureXvfb();
  test::TempDir home;
  test::WorkspaceRun run(home.path());
  auto window = test::waitForWindow("Orrindal");
  ASSERT_TRUE(window) << "no workspace window";
  const std::string data = home.file(".orrindal");
  const std::string probe = data + "/untitled.md";
  ASSERT_TRUE(editorTakesKeys(*window, probe));
  // Ctrl+N leaves the keyboard off the text. Ctrl+Tab then Tab (to the browser and back) give
  // it to the new document in the order they come, also when the window takes all these keys in
  // one frame (F1 would act before the Editor's keys of its frame, on the document before).
  // Ctrl+C then shows, through the clipboard, that the window has taken every key so far and
  // that the current document holds that text alone: keys still on their way when the close
  // request comes would never be read.
  for (const char* word : {"first words", "second words"}) {
    for (const char* key : {"ctrl+n", "ctrl+Tab", "Tab"}) test::pressKey(*window, key);
    typeWord(*window, word);
    test::pressKey(*window, "ctrl+c");
    ASSERT_EQ(test::clipboardOnceItHolds(word), word);
  }
  ASSERT_TRUE(test::sendCloseRequest(*window));
  const test::BinaryRun& result = run.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string saved = data + "/untitled-2.md";
  ASSERT_TRUE(test::fileExists(saved)) << result.err;
  EXPECT_EQ(test::readFile(saved), "first words");
  EXPECT_EQ(test::fileMode(saved), 0600);
  EXPECT_EQ(test::readFile(data + "/editor-draft.txt"), "second words");
  EXPECT_EQ(test::readFile(probe), "");
  EXPECT_TRUE(test::hasLine(result.err, "info: unsaved new document saved as " + saved))
      << result.err;
}

// The draft restored at start is its text's only copy, and the editor's to keep rather than its
// tab's: another new document typed into takes the draft at close, and the restored text is saved
// as a new document rather than lost, also when its tab was closed with the close mark. A draft
// over the limit stays untouched in the draft and the new document gets a file of its own.
TEST(EditorExit, ARestoredDraftIsKeptWhenAnotherNewDocumentTakesTheDraft) {
  const std::string restored = kRestored;
  std::string big;
  for (int i = 0; big.size() < 206'108; ++i) big += "Zeile " + std::to_string(i) + " mit Text\n";
  big.resize(206'108);
  struct Case {
    const char* name;
    const std::string& draft;
    bool closeItsTab;   // the restored draft's tab closed with its close mark first
    std::string shown;  // what the first document holds
    std::string draftAfter, untitledAfter;
  } cases[] = {
      {"its tab open", restored, false, restored, "Zweite Notiz", restored},
      {"its tab closed", restored, true, restored, "Zweite Notiz", restored},
      {"over the limit, its tab closed", big, true, big.substr(0, kEditorTextMax), big,
       "Zweite Notiz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ensureXvfb();
    test::TempDir home;
    const std::string data = home.file(".orrindal");
    home.write(".orrindal/editor-draft.txt", c.draft, 0600);
    test::WorkspaceRun run(home.path());
    auto window = windowShowing(c.shown);
    ASSERT_TRUE(window) << "no workspace window showing the draft";
    // Ctrl+N leaves the keyboard off the text, as does a click on a close mark; Ctrl+Tab then
    // Tab give it to the new document.
    test::pressKey(*window, "ctrl+n");
    if (c.closeItsTab) {
      ASSERT_TRUE(clickDocTabClose(*window, 0));
    }
    for (const char* key : {"ctrl+Tab", "Tab"}) test::pressKey(*window, key);
    typeWord(*window, "Zweite Notiz");
    test::pressKey(*window, "ctrl+c");
    ASSERT_EQ(test::clipboardOnceItHolds("Zweite Notiz"), "Zweite Notiz");
    ASSERT_TRUE(test::sendCloseRequest(*window));
    const test::BinaryRun& result = run.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string draftAfter = test::readFile(data + "/editor-draft.txt");
    EXPECT_TRUE(draftAfter == c.draftAfter) << "the draft holds " << draftAfter.size() << " bytes";
    const std::string saved = data + "/untitled.md";
    EXPECT_EQ(test::readFile(saved), c.untitledAfter);
    EXPECT_EQ(test::fileMode(saved), 0600);
    EXPECT_TRUE(test::hasLine(result.err, "info: unsaved new document saved as " + saved))
        << result.err;
  }
}

// A restored draft saved with Ctrl+S has a file of its own: the draft no longer holds it after
// the close, so it neither comes back nor is saved again at the next start.
TEST(EditorExit, ARestoredDraftSavedInTheRunLeavesTheDraft) {
  test::ensureXvfb();
  test::TempDir home;
  const std::string restored = kRestored;
  const std::string data = home.file(".orrindal");
  home.write(".orrindal/editor-draft.txt", restored, 0600);
  test::WorkspaceRun run(home.path());
  auto window = windowShowing(restored);
  ASSERT_TRUE(window) << "no workspace window showing the draft";
  const std::string saved = data + "/untitled.md";
  test::pressKey(*window, "ctrl+s");
  ASSERT_TRUE(test::waitFor([&] { return test::fileExists(saved); }, 60));
  ASSERT_TRUE(test::sendCloseRequest(*window));
  const test::BinaryRun& result = run.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(test::readFile(saved), restored);
  EXPECT_EQ(test::listDir(data), std::vector<std::string>{"untitled.md"}) << result.err;
}

// A file over the limit opens holding its first 65,535 bytes, a full text: a key typed into it
// is dropped, and so counts as a change that cannot be kept. Its close mark is refused (the
// tab stays, the file intact) and the close warns, naming the file.
TEST(EditorExit, AKeyTypedIntoAFileOverTheLimitIsNeitherClosedOverNorDroppedUnseen) {
  test::ensureXvfb();
  test::TempDir home;
  std::string content;
  for (int i = 0; content.size() < 70'000; ++i)
    content += "Zeile " + std::to_string(i) + " mit Text\n";
  content.resize(70'000);
  const std::string big = home.write(".orrindal/a.md", content);
  // A short draft tells when the Editor takes keys, and keeps the first tab "untitled".
  home.write(".orrindal/editor-draft.txt", "Notiz", 0600);
  test::WorkspaceRun run(home.path());
  auto window = windowShowing("Notiz");
  ASSERT_TRUE(window) << "no workspace window showing the draft";
  // The browser's first entry is the file: opened with Enter, then the keyboard to its text.
  for (const char* key : {"ctrl+Tab", "Return", "ctrl+Tab", "Tab", "exclam"})
    test::pressKey(*window, key);
  ASSERT_TRUE(clickDocTabClose(*window, 1));
  // The tab stayed: the current document is still the file's, unchanged.
  for (const char* key : {"ctrl+Tab", "Tab", "ctrl+c"}) test::pressKey(*window, key);
  const std::string shown = content.substr(0, kEditorTextMax);
  ASSERT_TRUE(test::clipboardOnceItHolds(shown) == shown);
  ASSERT_TRUE(test::sendCloseRequest(*window));
  const test::BinaryRun& result = run.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(test::readFile(big) == content);
  // Once for the refused close mark, once at the close.
  const std::string warning = "warning: editor write-back failed: " + big + ": error.FileTooLarge";
  std::size_t warnings = 0;
  for (auto at = result.err.find(warning); at != std::string::npos;
       at = result.err.find(warning, at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 2u) << result.err;
}

// Keys typed while the window could not take them, then the close request: they all arrive in the
// poll that brings the request, and the Editor takes them before the window closes, so the draft
// holds them.
TEST(EditorExit, KeysQueuedWithTheCloseRequestReachTheDraft) {
  test::ensureXvfb();
  test::TempDir home;
  test::WorkspaceRun run(home.path());
  auto window = test::waitForWindow("Orrindal");
  ASSERT_TRUE(window) << "no workspace window";
  const int pid = test::windowPid(*window);
  ASSERT_GT(pid, 0);
  const std::string data = home.file(".orrindal");
  ASSERT_TRUE(editorTakesKeys(*window, data + "/untitled.md"));
  // A new document with the keyboard in its text (the keys are taken in order, also when they
  // are still queued with the ones below).
  for (const char* key : {"ctrl+n", "ctrl+Tab", "Tab"}) test::pressKey(*window, key);
  std::vector<std::string> keys{"key", "--delay", "0"};
  for (char c : std::string("queued words")) keys.push_back(c == ' ' ? "space" : std::string(1, c));
  ASSERT_TRUE(test::sendWhileHeld(
      pid, [&] { return test::xdotool(keys) && test::sendCloseRequest(*window); }));
  const test::BinaryRun& result = run.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string draft = data + "/editor-draft.txt";
  EXPECT_EQ(test::fileExists(draft) ? test::readFile(draft) : "no draft", "queued words")
      << result.err;
  EXPECT_EQ(test::readFile(data + "/untitled.md"), "");
}

}  // namespace
}  // namespace orrindal
