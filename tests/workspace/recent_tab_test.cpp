// The Recent tab against a temporary history folder: mode names, deletion (also when a file
// cannot be removed), retranscription against the fake service (also one that hears nothing),
// copy on the real clipboard, sending to the editor, the keys on a scripted window, and keys
// typed into a real window under Xvfb (a deletion, a retranscription that cannot be saved).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/clipboard.h"
#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "platform/process.h"
#include "speech/cloud_transcribe.h"
#include "tests/support/test_support.h"
#include "tests/workspace/clipboard_wait.h"
#include "tests/workspace/real_window_key.h"
#include "workspace/gui_loaders.h"
#include "workspace/recent_tab.h"

namespace orrindal {
namespace {

using gfx::InputScript;
using test::TempDir;

bool sameColorAs(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// A 32-bit float mono WAV of a short ramp, as the history writes them.
std::string floatWav(std::size_t samples) {
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return s;
  };
  std::string data;
  for (std::size_t i = 0; i < samples; ++i) {
    float x = static_cast<float>(i % 200) / 400.0f - 0.25f;
    data.append(reinterpret_cast<const char*>(&x), 4);
  }
  const auto n = static_cast<std::uint32_t>(data.size());
  return "RIFF" + le(36 + n, 4) + "WAVEfmt " + le(16, 4) + le(3, 2) + le(1, 2) + le(16000, 4) +
         le(64000, 4) + le(4, 2) + le(32, 2) + "data" + le(n, 4) + data;
}

class Recent : public ::testing::Test {
 protected:
  void SetUp() override {
    config.audio_history_dir = history.path();
    resetEditorState(*editor);
  }
  void TearDown() override { gfx::useRealPlatform(); }
  RecentTabRef ref() { return {items, selection, scroll}; }
  void load() { items = loadRecentList(config); }
  SetStatus sink() {
    return [this](std::string_view t, Color c) { statuses.emplace_back(std::string(t), c); };
  }
  std::string lastStatus() const { return statuses.empty() ? "" : statuses.back().first; }
  void capture(const std::string& base, std::optional<std::string> text, bool audio) {
    if (text) history.write(base + ".txt", *text);
    if (audio) history.write(base + ".wav", floatWav(1600));
  }
  // Frames of the tab until one sends a transcript to the editor (the window then shows the
  // Editor); true when that happened.
  bool run(InputScript script, int frames, Rectangle panel = {20, 90, 1400, 850}) {
    gfx::useScriptedPlatform(std::move(script));
    InitWindow(1440, 980, "recent");
    bool sent = false;
    for (int f = 0; f < frames; ++f) {
      recentSelectionCheck(ref());
      sent |= recentInputStep(config, ref(), *editor, sink());
      BeginDrawing();
      if (!sent) sent |= drawRecentTab(config, ref(), *editor, panel, sink());
      EndDrawing();
      if (sent) break;
    }
    CloseWindow();
    return sent;
  }

  // Shows the tab in a real window under Xvfb, types `key` through the X server and draws until
  // the key has shown its status (the test fails when none comes).
  void pressInARealWindow(const std::string& key) {
    EXPECT_TRUE(test::pressKeyInRealWindow(
        "Orrindal recent test", key,
        [&] {
          recentSelectionCheck(ref());
          recentInputStep(config, ref(), *editor, sink());
          BeginDrawing();
          drawRecentTab(config, ref(), *editor, {20, 90, 1400, 850}, sink());
          EndDrawing();
        },
        [&] { return !statuses.empty(); }))
        << "the key " << key << " showed no status in the window";
  }

  TempDir history;
  Config config;
  std::vector<HistoryEntry> items;
  std::uint64_t selection = 0, scroll = 0;
  std::unique_ptr<EditorState> editor = std::make_unique<EditorState>();
  std::vector<std::pair<std::string, Color>> statuses;
};

TEST_F(Recent, ModeNames) {
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {{"cloud", "Cloud"},     {"local", "Local"},       {"transcribe", "Dictation"},
               {"command", "Command"}, {"research", "Research"}, {"conversation", "Conversation"},
               {"snippet", "snippet"}, {"Cloud", "Cloud"},       {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(modeDisplayName(c.stored), c.shown) << c.stored;
}

TEST_F(Recent, DeletingCapturesAndTheirFiles) {
  capture("100-cloud", "one", true);
  capture("200-local", std::nullopt, true);  // its transcript was never written
  capture("300-command", "three", false);
  load();
  ASSERT_EQ(items.size(), 3u);
  selection = 1;  // "200-local"
  deleteRecent(config, ref(), sink());
  EXPECT_EQ(lastStatus(), "Recent item deleted");
  EXPECT_FALSE(test::fileExists(history.file("200-local.wav")));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(selection, 1u);

  // The last row: the new last row is selected.
  deleteRecent(config, ref(), sink());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(selection, 0u);
  EXPECT_EQ(items[0].name, "300-command");

  // A file that cannot be removed fails the deletion; the other files are still removed.
  capture("400-cloud", "four", false);
  history.write("400-cloud.opus", "opus");
  ASSERT_EQ(::mkdir(history.file("400-cloud.wav").c_str(), 0700), 0);
  history.write("400-cloud.wav/keep", "x");
  load();
  selection = 0;
  deleteRecent(config, ref(), sink());
  EXPECT_EQ(lastStatus(), "Delete failed: error.IsDir");
  EXPECT_TRUE(sameColorAs(statuses.back().second, kStatusFailure));
  EXPECT_FALSE(test::fileExists(history.file("400-cloud.txt")));
  EXPECT_FALSE(test::fileExists(history.file("400-cloud.opus")));

  // The only row gone: an empty list and its hint.
  ASSERT_EQ(::unlink(history.file("400-cloud.wav/keep").c_str()), 0);
  ASSERT_EQ(::rmdir(history.file("400-cloud.wav").c_str()), 0);
  ASSERT_EQ(::unlink(history.file("300-command.txt").c_str()), 0);
  capture("500-cloud", "five", false);
  load();
  selection = 0;
  deleteRecent(config, ref(), sink());
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(selection, 0u);
  gfx::startDrawTrace();
  run(InputScript(), 1);
  auto ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  bool hint = false;
  for (const auto& op : ops) hint |= op.text == "No captures yet";
  EXPECT_TRUE(hint);

  // A capture deleted whole takes a transcript held unsaved with it: its row does not come back.
  capture("600-cloud", std::nullopt, true);
  load();
  items[0].transcript = "held";
  items[0].transcript_unsaved = true;
  deleteRecent(config, ref(), sink());
  EXPECT_TRUE(items.empty());
}

TEST_F(Recent, RetranscribingThroughTheService) {
  test::FakeService service;
  service.script("/transcribe", {{200, "{\"text\":\"words again\"}"}});
  test::TempDir tmp;
  test::ScopedEnv tmpdir("TMPDIR", tmp.path());
  capture("100-cloud", "older", true);
  capture("200-local", std::nullopt, true);
  load();
  selection = 0;  // "200-local"

  // Without a key the list stays as it was.
  {
    test::StderrCapture err;
    retranscribeRecent(config, ref(), sink());
  }
  EXPECT_EQ(lastStatus(), "Retranscribe failed: error.NoApiKey");
  EXPECT_FALSE(items[0].transcript);

  config.api_url = service.baseUrl();
  config.api_key = "secret-key";
  statuses.clear();
  retranscribeRecent(config, ref(), sink());
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].first, "Retranscribing...");
  EXPECT_EQ(statuses[1].first, "Retranscription complete");
  EXPECT_EQ(test::readFile(history.file("200-local.txt")), "words again");
  ASSERT_TRUE(items[0].transcript);
  EXPECT_EQ(*items[0].transcript, "words again");
  EXPECT_EQ(service.requests().size(), 1u);

  // A capture with a transcript is not sent again.
  retranscribeRecent(config, ref(), sink());
  EXPECT_EQ(service.requests().size(), 1u);
}

// A service that heard only filler words, or answered with empty texts, worked: the tab says so
// in words, as a warning rather than a failure, and the capture stays without a transcript.
TEST_F(Recent, RetranscribingFillerOrNothingIsToldNotFailed) {
  test::TempDir tmp;
  test::ScopedEnv tmpdir("TMPDIR", tmp.path());
  capture("200-local", std::nullopt, true);
  struct Case {
    std::string reply, status;
  } cases[] = {
      {"{\"text\":\"um\"}", "Retranscribe heard only filler words"},
      {"{\"text\":\"\"}", "Retranscribe returned no text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    test::FakeService service;
    service.script("/transcribe", {{200, c.reply}});
    config.api_url = service.baseUrl();
    config.api_key = "secret-key";
    load();
    selection = 0;
    statuses.clear();
    {
      test::StderrCapture err;
      retranscribeRecent(config, ref(), sink());
    }
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[1].first, c.status);
    EXPECT_TRUE(sameColorAs(statuses[1].second, kStatusWarning));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].transcript);
    EXPECT_TRUE(items[0].has_audio);
    EXPECT_FALSE(test::fileExists(history.file("200-local.txt")));
    EXPECT_EQ(service.requests().size(), std::size_t{kCloudTranscribeAttempts});
  }
}

TEST_F(Recent, KeysCopySendAndIgnoreWhatDoesNotApply) {
  test::ensureXvfb();
  capture("100-cloud", "hello there", true);
  capture("200-local", std::nullopt, true);
  load();
  editor->docs[0].text.assign("abc");

  InputScript s;
  s.at(1).tap(KEY_E).tap(KEY_C);  // "200-local" has no transcript: nothing
  s.at(2).tap(KEY_DOWN);
  s.at(3).tap(KEY_R);      // has a transcript: not retranscribed
  s.at(4).tap(KEY_ENTER);  // copied
  EXPECT_FALSE(run(s, 6));
  EXPECT_EQ(selection, 1u);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].first, "Recent transcript copied");
  EXPECT_EQ(test::clipboardOnceItHolds("hello there"), "hello there");

  InputScript e;
  e.at(1).tap(KEY_E);
  EXPECT_TRUE(run(e, 3));
  const EditorDoc& doc = editor->docs[0];
  EXPECT_EQ(doc.textView(), "abc\n\nhello there");
  EXPECT_EQ(doc.cursor, doc.text.size());
  EXPECT_TRUE(doc.editing);
  EXPECT_FALSE(doc.dirty);
  EXPECT_EQ(lastStatus(), "Transcript appended to editor");

  // The Send To Editor button (detail box at x 408, y 194) does the same.
  statuses.clear();
  InputScript b;
  b.at(1).mouseMove(408 + 122 + 20, 194 + 68 + 10).click(MOUSE_BUTTON_LEFT);
  EXPECT_TRUE(run(b, 3));
  EXPECT_EQ(editor->docs[0].textView(), "abc\n\nhello there\n\nhello there");
}

// A frame that comes late holds several presses: each moves one row. What is typed after E in
// the same frame is the Editor's: it reaches the Editor in the next frame, and no key of it acts
// on the list (Enter would copy, BackSpace delete).
TEST_F(Recent, EveryPressOfAFrameCountsAndKeysAfterEGoToTheEditor) {
  for (int i = 1; i <= 5; ++i)
    capture(std::to_string(i) + "00-cloud", "text " + std::to_string(i), true);
  load();  // newest first: "500-cloud" ... "100-cloud"
  editor->docs[0].text.assign("abc");

  InputScript s;
  s.at(1).tap(KEY_DOWN).tap(KEY_DOWN).tap(KEY_DOWN);
  s.at(2).tap(KEY_UP).tap(KEY_DOWN).tap(KEY_DOWN);
  s.at(3).tap(KEY_E).type("e").tap(KEY_X).type("x").tap(KEY_ENTER).tap(KEY_BACKSPACE);
  s.tap(KEY_Y).type("y").tap(KEY_E).type("e");
  gfx::useScriptedPlatform(std::move(s));
  InitWindow(1440, 980, "recent");
  const std::uint64_t want[] = {3, 4};
  for (std::uint64_t w : want) {
    BeginDrawing();
    EndDrawing();
    EXPECT_FALSE(recentInputStep(config, ref(), *editor, sink()));
    EXPECT_EQ(selection, w);
  }
  BeginDrawing();
  EndDrawing();
  EXPECT_TRUE(recentInputStep(config, ref(), *editor, sink()));
  // The window shows the Editor from the next frame on.
  BeginDrawing();
  EndDrawing();
  editorInputStep(*editor, sink());
  CloseWindow();
  EXPECT_EQ(editor->docs[0].textView(), "abc\n\ntext 1xye");
  EXPECT_EQ(items.size(), 5u);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].first, "Transcript appended to editor");
}

// The list never shows empty slots below the last capture while captures above are hidden: a
// wider window gives the list more rows and it scrolls back.
TEST_F(Recent, AListThatGrowsScrollsBackToShowNoEmptySlots) {
  for (int i = 1; i <= 7; ++i) capture(std::to_string(i) + "00-cloud", "words", true);
  load();
  selection = 6;
  struct Case {
    const char* name;
    Rectangle panel;
    std::uint64_t scroll;  // the first row shown
    std::size_t rows;      // rows drawn
  } cases[] = {
      {"narrow: the list above the detail, 2 rows", {20, 90, 900, 850}, 5, 2},
      {"wide and short: 5 rows", {20, 90, 1400, 600}, 2, 5},
      {"wide: all 7 fit", {20, 90, 1400, 850}, 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::startDrawTrace();
    run(InputScript(), 1, c.panel);
    auto ops = gfx::takeDrawTrace();
    gfx::stopDrawTrace();
    EXPECT_EQ(scroll, c.scroll);
    std::size_t rows = 0;
    for (const auto& op : ops) rows += op.text.ends_with("00-cloud") && op.fontSize == 13;
    EXPECT_EQ(rows, c.rows);
  }
}

// A real window under Xvfb: Delete typed through the X server removes the capture's files.
TEST_F(Recent, DeleteFromTheKeyboardInARealWindow) {
  capture("100-cloud", "gone soon", true);
  load();
  pressInARealWindow("Delete");
  EXPECT_EQ(lastStatus(), "Recent item deleted");
  EXPECT_FALSE(test::fileExists(history.file("100-cloud.txt")));
  EXPECT_FALSE(test::fileExists(history.file("100-cloud.wav")));
  EXPECT_TRUE(items.empty());
}

// R in a real window when the transcript cannot be written (a folder holds its name, as root
// may write anywhere else): a failure in the failure colour naming the error, and the service's
// text kept in its row, marked unsaved, where Enter or C copies it; a reload keeps it too, and R
// saves that text, not a new answer of the service.
TEST_F(Recent, ATranscriptThatCannotBeSavedIsAFailureAndStaysInItsRow) {
  test::FakeService service;
  service.script("/transcribe",
                 {{200, "{\"text\":\"words again\"}"}, {200, "{\"text\":\"other words\"}"}});
  test::TempDir tmp;
  test::ScopedEnv tmpdir("TMPDIR", tmp.path());
  config.api_url = service.baseUrl();
  config.api_key = "secret-key";
  capture("100-cloud", "older", true);
  capture("200-local", std::nullopt, true);
  ASSERT_EQ(::mkdir(history.file("200-local.txt").c_str(), 0700), 0);
  load();
  ASSERT_FALSE(items[0].transcript);
  {
    test::StderrCapture err;
    pressInARealWindow("r");
  }
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1].first, "Transcript not saved: error.IsDir; Enter or C copies it");
  EXPECT_TRUE(sameColorAs(statuses[1].second, kStatusFailure));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "200-local");
  ASSERT_TRUE(items[0].transcript);
  EXPECT_EQ(*items[0].transcript, "words again");
  EXPECT_TRUE(items[0].transcript_unsaved);

  // The row shows it as not saved, and the reload of another action keeps it.
  gfx::startDrawTrace();
  run(InputScript(), 1);
  auto ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  bool tagged = false;
  for (const auto& op : ops) tagged |= op.text == "Not saved";
  EXPECT_TRUE(tagged);
  refreshRecent(config, ref(), sink());
  ASSERT_TRUE(items[0].transcript);
  EXPECT_EQ(*items[0].transcript, "words again");
  copyRecent(ref(), sink());
  EXPECT_EQ(test::clipboardOnceItHolds("words again"), "words again");

  // Once the way is clear, R saves the text the row shows and the row is an ordinary one.
  ASSERT_EQ(::rmdir(history.file("200-local.txt").c_str()), 0);
  {
    test::StderrCapture err;
    retranscribeRecent(config, ref(), sink());
  }
  EXPECT_EQ(lastStatus(), "Transcript saved");
  EXPECT_TRUE(sameColorAs(statuses.back().second, kStatusSuccess));
  EXPECT_EQ(test::readFile(history.file("200-local.txt")), "words again");
  EXPECT_FALSE(items[0].transcript_unsaved);
  EXPECT_EQ(service.requests().size(), 1u);
}

// The text R could not save stays listed, marked "Not saved", for the window's life, whatever
// the listing shows: after 24 newer captures (the daemon dictating meanwhile) push its capture
// out of the newest 24, and after a Refresh that cannot list the folder, then one that can. R
// then writes that text without asking the service again.
TEST_F(Recent, AnUnsavedTranscriptOutlivesTheListingAndRSavesItWithoutTheService) {
  test::FakeService service;
  service.script("/transcribe",
                 {{200, "{\"text\":\"words heard\"}"}, {200, "{\"text\":\"other words\"}"}});
  test::TempDir tmp;
  test::ScopedEnv tmpdir("TMPDIR", tmp.path());
  config.api_url = service.baseUrl();
  config.api_key = "secret-key";
  capture("1000-local", std::nullopt, true);
  ASSERT_EQ(::mkdir(history.file("1000-local.txt").c_str(), 0700), 0);
  load();
  {
    test::StderrCapture err;
    retranscribeRecent(config, ref(), sink());
  }
  ASSERT_EQ(lastStatus(), "Transcript not saved: error.IsDir; Enter or C copies it");
  for (int i = 1; i <= 24; ++i) capture(std::to_string(1000 + i) + "-cloud", "newer", true);

  struct Case {
    const char* name;
    std::string dir;
    std::size_t rows, held;  // rows listed, the held row's place
  } cases[] = {
      {"24 newer captures", history.path(), 25, 24},
      {"a folder that cannot be listed", history.file("1024-cloud.txt"), 1, 0},
      {"listed again", history.path(), 25, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config.audio_history_dir = c.dir;
    {
      test::StderrCapture err;
      refreshRecent(config, ref(), sink());
    }
    ASSERT_EQ(items.size(), c.rows);
    const HistoryEntry& held = items[c.held];
    EXPECT_EQ(held.name, "1000-local");
    ASSERT_TRUE(held.transcript);
    EXPECT_EQ(*held.transcript, "words heard");
    selection = c.held;
    gfx::startDrawTrace();
    run(InputScript(), 1);
    auto ops = gfx::takeDrawTrace();
    gfx::stopDrawTrace();
    bool tagged = false;
    for (const auto& op : ops) tagged |= op.text == "Not saved";
    EXPECT_TRUE(tagged);
  }

  ASSERT_EQ(::rmdir(history.file("1000-local.txt").c_str()), 0);
  InputScript r;
  r.at(1).tap(KEY_R);
  run(r, 2);
  EXPECT_EQ(lastStatus(), "Transcript saved");
  EXPECT_EQ(test::readFile(history.file("1000-local.txt")), "words heard");
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_FALSE(items[24].transcript_unsaved);
}

}  // namespace
}  // namespace orrindal
