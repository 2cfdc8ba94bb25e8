// The Talk tab against a temporary data folder of conversation logs: the list and its summaries
// (checked against reading every log whole), the actions and their statuses, the keys and mouse
// on a scripted window, the held messages, and one flow on a real window under Xvfb.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/clipboard.h"
#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "platform/process.h"
#include "tests/support/test_support.h"
#include "tests/workspace/clipboard_wait.h"
#include "tests/workspace/real_window_key.h"
#include "workspace/gui_loaders.h"
#include "workspace/talk_tab.h"

namespace orrindal {
namespace {

using gfx::InputScript;
using test::TempDir;

// Compares the four channels one by one, so recorded statuses and draw ops can be checked against
// palette constants such as kStatusWarning.
bool sameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

std::string line(std::int64_t ts, const std::string& role, const std::string& text,
                 const std::string& lang = "en") {
  // Builds one JSONL record with a trailing newline, pasting the text in unescaped, so callers
  // pass only text without quotes or backslashes; for example line(10, "user", "a") gives
  // {"ts":10,"role":"user","language":"en","text":"a"}.
  return "{\"ts\":" + std::to_string(ts) + ",\"role\":\"" + role + "\",\"language\":\"" + lang +
         "\",\"text\":\"" + text + "\"}\n";
}

class Talk : public ::testing::Test {
 protected:
  // HOME points at the temporary folder, so the loaders read this conversations folder; both
  // levels are made here because mkdir does not create parents.
  void SetUp() override {
    ::mkdir(home.file(".orrindal").c_str(), 0700);
    ::mkdir(conv().c_str(), 0700);
  }
  // Puts the real platform back after tests that switched to a scripted one, so no script leaks
  // into the next test.
  void TearDown() override { gfx::useRealPlatform(); }
  std::string conv() const { return home.file(".orrindal/conversations"); }
  std::string log(const std::string& id) const { return conv() + "/" + id + ".jsonl"; }
  void writeLog(const std::string& id, const std::string& content) {
    test::writeFile(log(id), content);
  }
  // Records every status text with its color in call order, so tests can read the last one or
  // count them.
  SetStatus sink() {
    return [this](std::string_view t, Color c) { statuses.emplace_back(std::string(t), c); };
  }
  std::string lastStatus() const { return statuses.empty() ? "" : statuses.back().first; }
  // Runs frames in the program's order (selection check, input step, then drawing), with the frame
  // count set above the script's last frame so every scripted input is handled.
  void run(InputScript script, int frames, Rectangle panel = kPanel) {
    gfx::useScriptedPlatform(std::move(script));
    InitWindow(1440, 980, "talk");
    ASSERT_TRUE(IsWindowReady());
    for (int f = 0; f < frames; ++f) {
      talkSelectionCheck(talk);
      talkInputStep(talk, editorDoc, sink());
      BeginDrawing();
      drawTalkTab(talk, panel, sink());
      EndDrawing();
    }
    CloseWindow();
  }
  // The marker file holds the active id; trailing newlines and spaces are dropped so "100\n"
  // compares equal to "100", and a missing file reads as "".
  std::string activeId() const {
    std::string s = test::fileExists(home.file(".orrindal/active-conversation"))
                        ? test::readFile(home.file(".orrindal/active-conversation"))
                        : "";
    return std::string(trimmed(s));
  }
  static std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    return s;
  }

  static constexpr Rectangle kPanel{20, 90, 1400, 850};
  TempDir home;
  // Declared after home, so home.path() exists when HOME is set; USERPROFILE is cleared so only
  // HOME decides where the data folder is.
  test::ScopedEnv profile{"USERPROFILE", std::nullopt};
  test::ScopedEnv homeVar{"HOME", home.path()};
  TalkTabState talk;
  std::unique_ptr<EditorDoc> editorDocStore = std::make_unique<EditorDoc>();
  // Bound after editorDocStore, which is declared first and so already holds the document when
  // this reference is made.
  EditorDoc& editorDoc = *editorDocStore;
  std::vector<std::pair<std::string, Color>> statuses;
};

// Thirty valid logs with ids "10000" to "100029" and update times 6000 to 6029; the list keeps the
// 24 newest, so index 0 is i 29 and index 23 is i 6.
TEST_F(Talk, ListKeepsTheNewest24AndSummarisesEachLog) {
  for (int i = 0; i < 30; ++i) {
    writeLog("1000" + std::to_string(i), line(5000 + i, "user", "question " + std::to_string(i)) +
                                             line(6000 + i, "assistant", "answer", "de"));
  }
  // These three logs and the folder below all carry time 99999, above every valid log, so their
  // absence from list[0] shows names that are not plain short digits, and folders, are skipped.
  writeLog("12a4", line(99999, "user", "letter"));
  writeLog("12.4", line(99999, "user", "dot"));
  writeLog(std::string(97, '7'), line(99999, "user", "long id"));
  ::mkdir(log("555").c_str(), 0700);  // a folder, not a log
  auto list = loadConversationList();
  ASSERT_EQ(list.size(), 24u);
  EXPECT_EQ(list[0].id, "100029");
  EXPECT_EQ(list[23].id, "10006");
  // The title comes from the first user message, while preview, language and update time come from
  // the last message, the German answer at 6029.
  EXPECT_EQ(list[0].title, "question 29");
  EXPECT_EQ(list[0].preview, "answer");
  EXPECT_EQ(list[0].language, "de");
  EXPECT_EQ(list[0].updated, 6029);
  EXPECT_EQ(list[0].message_count, 2u);

  // With no user message the title is "New conversation" and the preview is trimmed; a long user
  // text is cut to 72 characters in the title but kept whole in the preview; an empty log takes
  // its update time from the id, 424242.
  struct Case {
    const char* name;
    std::vector<ConversationMessage> messages;
    std::string title, preview, language;
    std::int64_t updated;
  } cases[] = {
      {"no user message",
       {{"assistant", "  hello \n", "fr", 7}},
       "New conversation",
       "hello",
       "fr",
       7},
      {"long user text",
       {{"user", std::string(100, 'u'), "", 9}},
       std::string(72, 'u'),
       std::string(100, 'u'),
       "",
       9},
      {"empty log", {}, "New conversation", "", "", 424242},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = summarizeConversation("424242", c.messages);
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.preview, c.preview);
    EXPECT_EQ(s.language, c.language);
    EXPECT_EQ(s.updated, c.updated);
    EXPECT_EQ(s.message_count, c.messages.size());
  }
}

TEST_F(Talk, ReadingFromTheEndGivesTheSameListAsReadingEveryLogWhole) {
  std::string junk;
  while (junk.size() < 100 * 1024) junk += "not json at all, just a long broken line\n";
  std::string huge;
  // More than 3 MiB of valid lines with rising times, so the newest line sits at the very end.
  for (int i = 0; huge.size() < 3 * 1024 * 1024; ++i) huge += line(100 + i, "user", "old line");
  writeLog("1",
           line(10, "user", "a") + line(20, "assistant", "b") + junk);  // last good line far back
  writeLog("2", huge);                                                  // beyond the read window
  writeLog("3", "");                                                    // empty: sorts by id
  writeLog("4", junk);                                                  // nothing valid at all
  writeLog("5", line(30, "user", "x") + "{\"role\":\"user\"}\n");       // last line lacks text
  writeLog("6", line(40, "assistant", "y"));
  auto list = loadConversationList();
  std::vector<ConversationSummary> expect;
  for (const char* id : {"1", "2", "3", "4", "5", "6"}) {
    auto messages = loadConversationMessages(log(id));
    // Every log, even one with nothing valid, loads as a message list, possibly empty, so each has
    // a reference summary.
    ASSERT_TRUE(messages);
    expect.push_back(summarizeConversation(id, *messages));
  }
  // The reference is ordered newest first; stable_sort keeps ids 1 to 6 in order where times tie,
  // which the list must match row by row.
  std::stable_sort(expect.begin(), expect.end(),
                   [](const auto& a, const auto& b) { return a.updated > b.updated; });
  ASSERT_EQ(list.size(), expect.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(expect[i].id);
    EXPECT_EQ(list[i].updated, expect[i].updated);
    EXPECT_EQ(list[i].title, expect[i].title);
    EXPECT_EQ(list[i].preview, expect[i].preview);
    EXPECT_EQ(list[i].message_count, expect[i].message_count);
  }
}

TEST_F(Talk, TheDataLoaderFillsTheWindowsList) {
  writeLog("100", line(1, "user", "first"));
  auto state = std::make_unique<GuiState>();
  resetEditorState(state->editor);
  Config config;
  config.audio_history_dir = home.file("history");
  // The fixture's HOME decides where the conversations are read from; the config only sets the
  // audio history folder inside the temporary folder.
  GuiInitParams params{&config, &state->recent, &state->editor, &state->data_ready, {}};
  params.conversations = &state->talk.conversations;
  loadGuiInitialState(params);
  // The loader marks the data ready itself, and the test checks this right after the call.
  EXPECT_TRUE(state->data_ready.load());
  ASSERT_EQ(state->talk.conversations.size(), 1u);
  EXPECT_EQ(state->talk.conversations[0].title, "first");
}

TEST_F(Talk, NoConversationsFolderIsAnEmptyListAndNoHomeWarns) {
  ::rmdir(conv().c_str());
  test::StderrCapture quiet;
  EXPECT_TRUE(loadConversationList().empty());
  EXPECT_EQ(quiet.text(), "");
  // USERPROFILE is already cleared by the fixture, so with HOME unset no home can be found.
  test::ScopedEnv noHome("HOME", std::nullopt);
  test::StderrCapture err;
  EXPECT_TRUE(loadConversationList().empty());
  EXPECT_EQ(err.text(), "warning: conversation load failed: error.NoHomeDir\n");
}

TEST_F(Talk, NewRefreshAndDelete) {
  writeLog("100", line(1, "user", "first"));
  writeLog("200", line(2, "user", "second"));
  talk.conversations = loadConversationList();
  talk.selection = 1;

  // Creates an empty log, makes it the active conversation and selects it.
  talkNewConversation(talk, sink());
  ASSERT_EQ(talk.conversations.size(), 3u);
  EXPECT_EQ(lastStatus(), "New conversation selected");
  EXPECT_EQ(talk.selection, 0u);  // an empty log sorts first
  EXPECT_EQ(talk.conversations[0].id, activeId());
  EXPECT_EQ(talk.conversations[0].preview, "");

  // Deleting the active conversation removes the marker; deleting another leaves it.
  talkDeleteConversation(talk, sink());
  EXPECT_EQ(lastStatus(), "Conversation deleted");
  EXPECT_TRUE(sameColor(statuses.back().second, kStatusWarning));
  EXPECT_FALSE(test::fileExists(home.file(".orrindal/active-conversation")));
  // Marks "100" active by hand, so the next delete, on "200", must leave that marker alone.
  ASSERT_TRUE(writeActiveConversationId("100"));
  talk.selection = 0;  // "200"
  talkDeleteConversation(talk, sink());
  EXPECT_EQ(activeId(), "100");
  // After the two deletions only "100" is left.
  ASSERT_EQ(talk.conversations.size(), 1u);

  // A log that cannot be deleted: the failure is shown and the list stays.
  ASSERT_EQ(::unlink(log("100").c_str()), 0);
  ASSERT_EQ(::mkdir(log("100").c_str(), 0700), 0);
  test::writeFile(log("100") + "/inside", "x");
  talkDeleteConversation(talk, sink());
  // The row stays and the failure is shown as the status.
  EXPECT_EQ(lastStatus(), "Delete failed: error.IsDir");
  EXPECT_EQ(talk.conversations.size(), 1u);
  ASSERT_EQ(::unlink((log("100") + "/inside").c_str()), 0);
  // The log is now gone from disk, yet the next delete still reports success and removes the row.
  ASSERT_EQ(::rmdir(log("100").c_str()), 0);

  // The only row gone: an empty list.
  talkDeleteConversation(talk, sink());
  EXPECT_EQ(lastStatus(), "Conversation deleted");
  EXPECT_TRUE(talk.conversations.empty());
  // On an empty list the selection falls back to 0.
  EXPECT_EQ(talk.selection, 0u);

  writeLog("300", line(3, "user", "third"));
  // Refresh reads the folder again and picks up the log written after the last load.
  talkRefreshConversations(talk, sink());
  EXPECT_EQ(lastStatus(), "Conversations refreshed");
  EXPECT_EQ(talk.conversations.size(), 1u);
}

TEST_F(Talk, KeysSelectCopyAndMakeTheSelectionActive) {
  // An X display is started because the copy is read back from the clipboard.
  test::ensureXvfb();
  writeLog("100", line(1, "user", "only user"));
  writeLog("200",
           line(2, "user", "q") + line(3, "assistant", "the reply") + line(4, "user", "thanks"));
  talk.conversations = loadConversationList();  // "200" first
  // Set so the test can show that the tab's input step takes the keyboard away from the Editor.
  editorDoc.editing = true;

  InputScript s;
  s.at(1).tap(KEY_UP);     // first row: nothing
  s.at(2).tap(KEY_ENTER);  // copies the last assistant reply
  s.at(3).tap(KEY_DOWN);   // "100" becomes active
  s.at(4).tap(KEY_DOWN);   // last row: nothing
  s.at(5).tap(KEY_C);      // only user messages: nothing, no status
  run(s, 7);
  EXPECT_FALSE(editorDoc.editing);
  EXPECT_EQ(talk.selection, 1u);
  EXPECT_EQ(activeId(), "100");
  // Only Enter set a status: moves at either end, a Down that makes a row active, and C on a
  // conversation with no reply all stay silent.
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].first, "Assistant reply copied");
  EXPECT_EQ(test::clipboardOnceItHolds("the reply"), "the reply");

  // The buttons of the message box (box at x 420, y 194): Copy Reply, Continue Here.
  statuses.clear();
  InputScript b;
  // Copy Reply sits 18 pixels into the message box and Continue Here 156, both 68 pixels below its
  // top; the extra offsets put the pointer inside each button.
  b.at(1).mouseMove(420 + 18 + 20, 194 + 68 + 10).click(MOUSE_BUTTON_LEFT);
  b.at(2).mouseMove(420 + 156 + 20, 194 + 68 + 10).click(MOUSE_BUTTON_LEFT);
  ::unlink(home.file(".orrindal/active-conversation").c_str());
  run(b, 4);
  ASSERT_EQ(statuses.size(), 2u);
  // Unlike the silent C key, the Copy Reply button warns when the conversation has no assistant
  // reply.
  EXPECT_EQ(statuses[0].first, "No assistant reply yet");
  EXPECT_TRUE(sameColor(statuses[0].second, kStatusWarning));
  EXPECT_EQ(statuses[1].first, "Conversation selected for the hotkey");
  EXPECT_EQ(activeId(), "100");

  // A click on the first row selects it and makes it active.
  InputScript r;
  r.at(1).mouseMove(42 + 100, 194 + 12 + 30).click(MOUSE_BUTTON_LEFT);
  run(r, 3);
  EXPECT_EQ(talk.selection, 0u);
  EXPECT_EQ(activeId(), "200");
}

// A frame that comes late holds several presses: each moves one row, and a key after them acts
// on the row they reached.
TEST_F(Talk, EveryPressOfAFrameMovesOneRow) {
  test::ensureXvfb();
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    // Conversation i has times i*10 and i*10+1, so "400" is newest and the list reads "400",
    // "300", "200", "100".
    writeLog(n + "00", line(i * 10, "user", "q" + n) + line(i * 10 + 1, "assistant", "reply " + n));
  }
  talk.conversations = loadConversationList();  // "400", "300", "200", "100"

  struct Step {
    std::vector<int> keys;  // pressed in one frame
    std::uint64_t selection;
  } steps[] = {
      {{KEY_DOWN, KEY_DOWN}, 2},
      {{KEY_DOWN, KEY_UP, KEY_DOWN}, 3},
      {{KEY_DOWN, KEY_DOWN}, 3},  // the last row
      {{KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP}, 0},
      {{KEY_DOWN, KEY_ENTER}, 1},  // copies the reply of the row Down reached
  };
  InputScript s;
  long frame = 1;
  for (const Step& step : steps) {
    // Each step gets its own scripted frame, numbered from 1 in step order.
    s.at(frame++);
    for (int k : step.keys) s.tap(k);
  }
  gfx::useScriptedPlatform(std::move(s));
  InitWindow(1440, 980, "talk");
  ASSERT_TRUE(IsWindowReady());
  for (const Step& step : steps) {
    // An empty frame comes first so the scripted keys for this step are taken in before the input
    // step runs.
    BeginDrawing();
    EndDrawing();
    talkSelectionCheck(talk);
    talkInputStep(talk, editorDoc, sink());
    EXPECT_EQ(talk.selection, step.selection);
    // Every move also makes the reached row active. Trace: 0, then Down Down to 2, Down Up Down to
    // 3, stays 3 at the end, five Ups to 0, and Down to 1 ("300"), whose reply Enter copies.
    EXPECT_EQ(activeId(), talk.conversations[talk.selection].id);
  }
  CloseWindow();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].first, "Assistant reply copied");
  EXPECT_EQ(test::clipboardOnceItHolds("reply 3"), "reply 3");
}

// The list never shows empty slots below the last conversation while conversations above are
// hidden: after the window is made wider (the list beside the messages gets more rows), it
// scrolls back.
TEST_F(Talk, AListThatGrowsScrollsBackToShowNoEmptySlots) {
  for (int i = 1; i <= 7; ++i)
    writeLog(std::to_string(i) + "00", line(i, "user", "conversation " + std::to_string(i)));
  talk.conversations = loadConversationList();
  // The last row, "100", is selected. The cases run in order on the same state, so the scroll goes
  // from 5 to 3 to 0 as the panel grows.
  talk.selection = 6;
  struct Case {
    const char* name;
    Rectangle panel;
    std::uint64_t scroll;  // the first row shown
    std::size_t rows;      // rows drawn
  } cases[] = {
      {"narrow: the list above the messages, 2 rows", {20, 90, 900, 850}, 5, 2},
      {"wide and short: 4 rows", {20, 90, 1400, 600}, 3, 4},
      {"wide: all 7 fit", {20, 90, 1400, 850}, 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::startDrawTrace();
    run(InputScript(), 1, c.panel);
    auto ops = gfx::takeDrawTrace();
    gfx::stopDrawTrace();
    EXPECT_EQ(talk.list_scroll, c.scroll);
    std::size_t rows = 0;
    // Font size 15 keeps only list rows, leaving out other texts that start with "conversation ".
    for (const auto& op : ops) rows += op.text.rfind("conversation ", 0) == 0 && op.fontSize == 15;
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(Talk, AnUnreadableLogWarnsOnceAndAnEmptyListShowsItsHint) {
  writeLog("100", line(1, "user", "x"));
  talk.conversations = loadConversationList();
  // Replacing the listed log with a folder makes loading its messages fail.
  ASSERT_EQ(::unlink(log("100").c_str()), 0);
  ::mkdir(log("100").c_str(), 0700);
  test::StderrCapture err;
  run(InputScript(), 5);
  std::string text = err.text();
  // Five frames try the same conversation, but the warning is printed only once.
  EXPECT_EQ(text, "warning: conversation messages load failed: error.IsDir\n");
  EXPECT_TRUE(talk.messages.empty());

  talk.conversations.clear();
  gfx::startDrawTrace();
  run(InputScript(), 1);
  auto ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  bool hint = false;
  // The hint is found by its text and its x, 42 pixels into the panel that starts at x 20.
  for (const auto& op : ops) hint |= op.text == "No conversations yet" && op.rec.x == 20 + 42;
  EXPECT_TRUE(hint);
  // With no rows, no conversation counts as loaded.
  EXPECT_TRUE(talk.loaded_id.empty());
}

// A real window under Xvfb: N typed through the X server starts a new conversation on disk.
TEST_F(Talk, NewConversationFromTheKeyboardInARealWindow) {
  // Sends N through the X server to a window with this title, running the frame function until a
  // status has been recorded.
  ASSERT_TRUE(test::pressKeyInRealWindow(
      "Orrindal talk test", "n",
      [&] {
        talkSelectionCheck(talk);
        talkInputStep(talk, editorDoc, sink());
        BeginDrawing();
        drawTalkTab(talk, kPanel, sink());
        EndDrawing();
      },
      [&] { return !statuses.empty(); }))
      << "N showed no status in the window";
  // The folder starts empty, so the new conversation is the only row.
  ASSERT_EQ(talk.conversations.size(), 1u);
  EXPECT_EQ(lastStatus(), "New conversation selected");
  EXPECT_TRUE(test::fileExists(log(talk.conversations[0].id)));
  EXPECT_EQ(activeId(), talk.conversations[0].id);
}

}  // namespace
}  // namespace orrindal
