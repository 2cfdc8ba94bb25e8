// The history window: selection and scroll, labels and status words, the window driven by
// scripted input with a stub clipboard program, and the real binary under Xvfb with the real
// clipboard.
#include "listen/history_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "gfx/gfx_test_support.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "tests/support/draw_trace.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::has;
using test::textsOfFrame;

using gfx::DrawKind;
using gfx::InputScript;
using test::contains;

// With eight entries and five visible rows, the first visible row moves only when the selection
// leaves the window. Five Downs give selected 5 and first 1, so rows 1 to 5 are shown. Twenty
// Downs stop at the last entry, 7, with first 7 - 4 = 3.
TEST(HistoryView, FiveRowsScrollOnlyPastTheirEdges) {
  HistoryView view{std::vector<HistoryEntry>(8)};
  for (int i = 0; i < 5; ++i) view.down();
  EXPECT_EQ(view.rows.selected, 5u);
  EXPECT_EQ(view.rows.first, 1u);
  for (int i = 0; i < 5; ++i) view.up();
  EXPECT_EQ(view.rows.selected, 0u);
  EXPECT_EQ(view.rows.first, 0u);
  for (int i = 0; i < 20; ++i) view.down();
  EXPECT_EQ(view.rows.selected, 7u);
  EXPECT_EQ(view.rows.first, 3u);
}

// Known lowercase modes map to display names, with "transcribe" shown as "Dictation". Other modes,
// "research" or an already capitalised "Cloud", pass through unchanged, and a 300-character mode
// is cut to 255.
TEST(HistoryView, LabelsAndStatusWords) {
  struct Case {
    std::string mode, label;
  } labels[] = {{"cloud", "Cloud"},
                {"local", "Local"},
                {"command", "Command"},
                {"transcribe", "Dictation"},
                {"research", "research"},
                {"Cloud", "Cloud"},
                {std::string(300, 'm'), std::string(255, 'm')}};
  for (const auto& c : labels) EXPECT_EQ(historyModeLabel(c.mode), c.label);
  // A transcript wins over audio. Audio alone gives "Audio only", and an entry with neither is
  // "Pending".
  EXPECT_EQ(historyStatusWord({.transcript = "t", .has_audio = true}), "Transcript saved");
  EXPECT_EQ(historyStatusWord({.has_audio = true}), "Audio only");
  EXPECT_EQ(historyStatusWord({}), "Pending");
}

// A home whose history folder holds `count` recordings named 1000.. upward; the even ones have
// a transcript "text <n>", the odd ones only audio.
struct HistoryHome {
  // Members initialise in declaration order, so both temp folders exist before the ScopedEnv
  // members below read their paths.
  test::TempDir dir;
  test::TempDir bin;
  test::ScopedEnv home{"HOME", dir.path()};
  test::ScopedEnv profile{"USERPROFILE", std::nullopt};
  // The stub folder comes first on PATH, so the scripted xclip is found before any installed one.
  test::ScopedEnv path{"PATH", bin.path() + ":" + std::string(std::getenv("PATH"))};
  explicit HistoryHome(int count, const std::string& mode = "cloud", int clip_exit = 0) {
    for (int i = 0; i < count; ++i) {
      // Recording i is named 1000 + i, so i = 0 is the oldest, and the mode is the part after the
      // dash.
      std::string base = ".orrindal/audio-history/" + std::to_string(1000 + i) + "-" + mode;
      if (i % 2 == 0)
        dir.write(base + ".txt", "text " + std::to_string(i));
      else
        dir.write(base + ".opus", "o");
    }
    // With no recordings, a hidden file still creates the history folder, leaving it present but
    // empty.
    if (count == 0) dir.write(".orrindal/audio-history/.keep", "");
    // Called with -i as its third argument, the stub stores stdin in bin/clipboard and exits with
    // clip_exit. Any other call prints what was stored.
    test::writeStub(bin.path(), "xclip",
                    "if [ \"$3\" = -i ]; then cat > '" + bin.file("clipboard") + "'; exit " +
                        std::to_string(clip_exit) + "; fi; cat '" + bin.file("clipboard") + "'");
  }
  std::string clipboard() const {
    return test::fileExists(bin.file("clipboard")) ? test::readFile(bin.file("clipboard"))
                                                   : "<none>";
  }
};

TEST(HistoryWindow, ShowsTheNewestEightAndCopiesTheSelectedTranscript) {
  // Rows run 1011 down to 1004. Index 7 is 1004, whose transcript is "text 4".
  HistoryHome home(12);  // newest 1011 (audio only), 1010 (text 10), ..., oldest shown 1004
  // Enter on the newest (no transcript) does nothing; seven Downs reach the eighth, C copies it.
  InputScript script;
  script.at(2).tap(KEY_ENTER);
  for (int i = 0; i < 7; ++i) script.at(3 + i).tap(KEY_DOWN);
  // The Down at frame 11 is past the eighth and last shown row, so the selection stays on 1004
  // when C copies it.
  script.at(11).tap(KEY_DOWN).at(12).tap(KEY_C);
  gfx::useScriptedPlatform(script);
  gfx::startDrawTrace();
  test::StderrCapture err;
  auto r = runHistoryOverlay(Config{});
  std::string log = err.text();
  auto ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  ASSERT_TRUE(r) << errorName(r.error());
  EXPECT_EQ(home.clipboard(), "text 4");
  // 6 bytes is the length of "text 4".
  EXPECT_TRUE(contains(log, "info: history copied to clipboard (6 bytes)\n")) << log;

  auto first = textsOfFrame(ops, 1);
  EXPECT_TRUE(has(first, "Audio Clipboard"));
  EXPECT_TRUE(has(first, "Cloud"));
  EXPECT_TRUE(has(first, "Audio only"));
  EXPECT_TRUE(has(first, "Transcript saved"));
  EXPECT_TRUE(has(first, "Audio saved. Transcript unavailable."));
  EXPECT_TRUE(has(first, "text 10"));
  EXPECT_TRUE(has(first, "text 8"));
  // The five visible rows are 1011 to 1007; 1006 ("text 6") is the sixth.
  EXPECT_FALSE(has(first, "text 6"));  // the sixth row is below the five visible
  // With the selection on index 7, first is 3, so rows 1008 to 1004 show and 1010 is scrolled out.
  auto last = textsOfFrame(ops, 11);
  EXPECT_TRUE(has(last, "text 4"));
  EXPECT_FALSE(has(last, "text 10"));
}

// Enter pressed just before the window's close request, both waiting for one late frame: the
// transcript is copied before the window closes.
TEST(HistoryWindow, EnterQueuedBeforeTheCloseRequestStillCopies) {
  HistoryHome home(3);  // newest first: 1002 "text 2", 1001 audio only, 1000 "text 0"
  // Enter and the close request are both in frame 2.
  gfx::useScriptedPlatform(InputScript().at(2).tap(KEY_ENTER).requestClose());
  EXPECT_TRUE(runHistoryOverlay(Config{}));
  EXPECT_EQ(home.clipboard(), "text 2");
}

TEST(HistoryWindow, EmptyHistoryAndOtherModes) {
  {
    HistoryHome home(0);
    // With an empty list, Enter and C have nothing to act on, and Escape in frame 3 ends the run
    // successfully without touching the clipboard.
    gfx::useScriptedPlatform(InputScript().at(2).tap(KEY_ENTER).tap(KEY_C).at(3).tap(KEY_ESCAPE));
    gfx::startDrawTrace();
    EXPECT_TRUE(runHistoryOverlay(Config{}));
    auto shown = textsOfFrame(gfx::takeDrawTrace(), 2);
    gfx::stopDrawTrace();
    EXPECT_TRUE(has(shown, "No saved transcripts yet."));
    EXPECT_TRUE(has(
        shown, "Run a dictation first. Audio is now kept locally even if transcription fails."));
    EXPECT_EQ(home.clipboard(), "<none>");
  }
  {
    // The unknown mode "research" shows as it is, and the single recording (i = 0) has a
    // transcript.
    HistoryHome home(1, "research");
    gfx::useScriptedPlatform(InputScript().at(2).tap(KEY_ESCAPE));
    gfx::startDrawTrace();
    EXPECT_TRUE(runHistoryOverlay(Config{}));
    auto shown = textsOfFrame(gfx::takeDrawTrace(), 1);
    gfx::stopDrawTrace();
    EXPECT_TRUE(has(shown, "research"));
    EXPECT_TRUE(has(shown, "Transcript saved"));
    EXPECT_EQ(home.clipboard(), "<none>");
  }
}

TEST(HistoryWindow, ALongTranscriptWrapsAtWordsInsideItsRow) {
  HistoryHome home(0);
  std::string words;
  // There are 120 words with the two-byte "ö", far more than three lines of the row hold.
  for (int i = 0; i < 120; ++i) words += "w\xc3\xb6rd" + std::to_string(i) + " ";
  home.dir.write(".orrindal/audio-history/3000-cloud.txt", words);
  gfx::useScriptedPlatform(InputScript().at(2).tap(KEY_ESCAPE));
  gfx::startDrawTrace();
  EXPECT_TRUE(runHistoryOverlay(Config{}));
  auto ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  std::vector<const gfx::DrawOp*> body;
  for (const auto& op : ops) {
    // Text of frame 1 drawn at or below y 116 is taken as the transcript body.
    if (op.frame == 1 && op.kind == DrawKind::Text && op.rec.y >= 86 + 30) body.push_back(&op);
  }
  ASSERT_GE(body.size(), 3u);
  // Three lines of whole words inside the row (x 32 to 728), the last ending in "...".
  EXPECT_EQ(body.back()->text, "...");
  float lastY = 0;
  int lines = 0;
  for (const gfx::DrawOp* op : body) {
    // 32 + 696 is the row's right edge, 728.
    EXPECT_LE(op->rec.x + op->rec.width, 32 + 696) << op->text;
    // Consecutive ops at the same y form one line, so a change of y starts the next line.
    if (op->rec.y != lastY) ++lines;
    lastY = op->rec.y;
  }
  EXPECT_EQ(lines, 3);
  EXPECT_TRUE(body[0]->text.starts_with("w\xc3\xb6rd0 w\xc3\xb6rd1"));
  const std::string& first = body[0]->text;
  // rfind at position 0 is 0 only when the text begins with the first line followed by a space,
  // which means the line broke between words.
  EXPECT_EQ(words.rfind(first + " ", 0), 0u) << "the first line ends at a word: " << first;
}

TEST(HistoryWindow, FailuresOfTheListingAndOfTheClipboard) {
  {
    HistoryHome home(0);
    Config config;
    // The history folder is set to a plain file, so listing fails with NotDir, which is logged and
    // returned.
    config.audio_history_dir = home.dir.write("not-a-folder", "x");
    gfx::useScriptedPlatform(InputScript().at(1).requestClose());
    test::StderrCapture err;
    auto r = runHistoryOverlay(config);
    EXPECT_EQ(err.text(), "error: history load failed: error.NotDir\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::NotDir);
  }
  {
    // clip_exit 1 makes the stub's copy fail, and Enter on the one transcript surfaces
    // ClipboardOpenFailed.
    HistoryHome home(1, "cloud", 1);
    gfx::useScriptedPlatform(InputScript().at(2).tap(KEY_ENTER));
    auto r = runHistoryOverlay(Config{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::ClipboardOpenFailed);
  }
}

// The real program under Xvfb: Enter copies the newest transcript onto the real clipboard.
TEST(HistoryWindowProgram, EnterCopiesUnderX) {
  test::ensureXvfb();
  test::TempDir home;
  home.write(".orrindal/audio-history/2000-transcribe.txt", "from the history window");
  test::BinaryRun run;
  std::atomic<bool> done{false};
  // The binary blocks until its window closes, so it runs on a thread while this thread finds the
  // window and presses keys.
  auto worker = startThread([&] {
    run = test::runBinary({"--history"}, {{"HOME", home.path()}});
    done = true;
  });
  ASSERT_TRUE(worker);
  auto window = test::waitForWindow("Orrindal History");
  EXPECT_TRUE(window) << "no history window";
  if (window) {
    // Return is pressed again and again until the run has ended, so a press sent before the window
    // takes it does not stall the test.
    EXPECT_TRUE(
        test::repeatUntil([&] { test::pressKey(*window, "Return"); }, [&] { return done.load(); }))
        << "the program did not end after Return";
  }
  worker->join();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // 23 bytes is the length of "from the history window".
  EXPECT_TRUE(contains(run.err, "info: history copied to clipboard (23 bytes)\n")) << run.err;
  // The real xclip reads back the X clipboard that the program wrote.
  auto clip = runCollect({"xclip", "-selection", "clipboard", "-o"},
                         {.timeout_seconds = test::withinTest(test::kToolSeconds)});
  ASSERT_TRUE(clip) << "xclip could not read the clipboard: " << errorName(clip.error());
  EXPECT_EQ(clip->out, "from the history window");
}

}  // namespace
}  // namespace orrindal
