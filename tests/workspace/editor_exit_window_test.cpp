// The Editor's write-back when the workspace window closes, end to end: the built program under
// Xvfb, keys typed through the X server (also while the program is held, so that they come with the
// close request), the window system's close request, then the files.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/clipboard.h"
#include "tests/support/held_program.h"
#include "tests/support/test_support.h"
#include "tests/workspace/clipboard_wait.h"
#include "tests/workspace/workspace_run.h"

namespace orrindal {
namespace {

void typeWord(const std::string& window, const std::string& word) {
  for (char c : word) test::pressKey(window, c == ' ' ? "space" : std::string(1, c));
}

// Keys sent while the loading screen shows are ignored: the first document is saved empty to
// `probe` (repeated until its file is there) to know that the Editor takes keys.
bool editorTakesKeys(const std::string& window, const std::string& probe) {
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
       !test::fileExists(probe) && std::chrono::steady_clock::now() < deadline;) {
    for (const char* key : {"F1", "ctrl+s"}) test::pressKey(window, key);
    test::waitFor([&] { return test::fileExists(probe); }, 1);
  }
  return test::fileExists(probe);
}

// Two new documents typed into and never saved: closing the window keeps both texts, the last
// one as the draft and the other as a new document whose name the log gives.
TEST(EditorExit, TwoUnsavedNewDocumentsBothSurviveTheClose) {
  test::ensureXvfb();
  test::TempDir home;
  test::WorkspaceRun run(home.path());
  auto window = test::waitForWindow("Orrindal", 90);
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

// The draft restored at start is its text's only copy: a new document typed into takes the draft
// at close, and the restored text is saved as a new document rather than lost.
TEST(EditorExit, ARestoredDraftIsKeptWhenAnotherNewDocumentTakesTheDraft) {
  test::ensureXvfb();
  test::TempDir home;
  const std::string restored = "Entwurf: Einkaufsliste \u2013 \u00c4pfel, Br\u00f6tchen, K\u00e4se";
  const std::string data = home.file(".orrindal");
  home.write(".orrindal/editor-draft.txt", restored, 0600);
  test::WorkspaceRun run(home.path());
  auto window = test::waitForWindow("Orrindal", 90);
  ASSERT_TRUE(window) << "no workspace window";
  // Keys sent while the loading screen shows are ignored: the first document is copied (repeated
  // until the clipboard holds it) to know that the Editor takes keys and holds the draft.
  auto clipboardHolds = [](const std::string& want) {
    auto clip = clipboardReadText();
    return clip && *clip == want;
  };
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
       !clipboardHolds(restored) && std::chrono::steady_clock::now() < deadline;) {
    for (const char* key : {"F1", "ctrl+c"}) test::pressKey(*window, key);
    test::waitFor([&] { return clipboardHolds(restored); }, 1);
  }
  ASSERT_TRUE(clipboardHolds(restored));
  for (const char* key : {"ctrl+n", "ctrl+Tab", "Tab"}) test::pressKey(*window, key);
  typeWord(*window, "Zweite Notiz");
  test::pressKey(*window, "ctrl+c");
  ASSERT_EQ(test::clipboardOnceItHolds("Zweite Notiz"), "Zweite Notiz");
  ASSERT_TRUE(test::sendCloseRequest(*window));
  const test::BinaryRun& result = run.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(test::readFile(data + "/editor-draft.txt"), "Zweite Notiz");
  const std::string saved = data + "/untitled.md";
  EXPECT_EQ(test::readFile(saved), restored);
  EXPECT_EQ(test::fileMode(saved), 0600);
  EXPECT_TRUE(test::hasLine(result.err, "info: unsaved new document saved as " + saved))
      << result.err;
}

// Keys typed while the window could not take them, then the close request: they all arrive in the
// poll that brings the request, and the Editor takes them before the window closes, so the draft
// holds them.
TEST(EditorExit, KeysQueuedWithTheCloseRequestReachTheDraft) {
  test::ensureXvfb();
  test::TempDir home;
  test::WorkspaceRun run(home.path());
  auto window = test::waitForWindow("Orrindal", 90);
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
