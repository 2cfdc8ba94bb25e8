// The listen daemon: start-up, the order and removal of trigger files, a marker that cannot be
// removed, voice triggers before markers, the clipboard watch (with a stub clipboard program)
// and a snippets log it cannot write (a FIFO, a lock held by a stopped process), and the idle
// limit read from the environment.
#include "listen/listen_daemon.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/clipboard.h"
#include "assistant/tts/speak.h"
#include "listen/snippets_log.h"
#include "platform/clock.h"
#include "tests/listen/lock_holder.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::contains;

// A home folder with ".cache", a stub clipboard that serves the file "clip", and a daemon whose
// actions are only recorded.
struct DaemonHome {
  test::TempDir dir;
  test::TempDir bin;
  test::ScopedEnv home{"HOME", dir.path()};
  test::ScopedEnv profile{"USERPROFILE", std::nullopt};
  test::ScopedEnv path{"PATH", bin.path() + ":" + std::string(std::getenv("PATH"))};
  Config config;
  std::vector<ListenAction> ran;
  ListenDaemon daemon{config, [this](ListenAction a, VoiceActivationHandle*) { ran.push_back(a); }};
  DaemonHome() {
    std::filesystem::create_directories(dir.file(".cache"));
    test::writeStub(bin.path(), "xclip",
                    "[ -f '" + bin.file("clip") + "' ] || exit 1; cat '" + bin.file("clip") + "'");
  }
  std::string marker(ListenAction a) const {
    return dir.file(".cache/" + std::string(triggerFileName(a)));
  }
  void touch(ListenAction a) const { test::writeFile(marker(a), ""); }
  void copy(const std::string& text) const { test::writeFile(bin.file("clip"), text); }
  std::vector<std::string> snippets() const {
    std::vector<std::string> out;
    auto loaded = loadSnippets(dir.file(".orrindal/snippets.jsonl"));
    if (loaded)
      for (auto it = loaded->rbegin(); it != loaded->rend(); ++it) out.push_back(it->text);
    return out;
  }
};

TEST(ListenDaemon, StartUpReportsAndClearsOldMarkers) {
  DaemonHome h;
  h.touch(ListenAction::snippets);
  h.touch(ListenAction::transcribe);
  test::StderrCapture err;
  ASSERT_TRUE(h.daemon.start());
  std::string log = err.text();
  const std::string c = h.dir.path() + "/.cache/";
  const std::string listing = "info: listening for trigger files: " + c + "orrindal-trigger, " + c +
                              "orrindal-cmd-trigger, " + c + "orrindal-conversation-trigger, " + c +
                              "orrindal-research-trigger, " + c + "orrindal-history-trigger, " + c +
                              "orrindal-snippets-trigger\n";
  EXPECT_EQ(
      log,
      "info: grabbing hotkeys: ctrl+shift+d, ctrl+alt+j, ctrl+shift+alt+space, ctrl+alt+r, "
      "ctrl+shift+alt+h, ctrl+shift+alt+s\n" +
          listing +
          "error: hotkey grab failed: error.UnsupportedPlatform, falling back to trigger files\n" +
          listing);
  EXPECT_FALSE(test::fileExists(h.marker(ListenAction::snippets)));
  EXPECT_FALSE(h.daemon.runPass(0));  // the old markers do not run
  EXPECT_TRUE(h.ran.empty());

  test::ScopedEnv nohome("HOME", std::nullopt);
  Config config;
  ListenDaemon homeless(config, [](ListenAction, VoiceActivationHandle*) {});
  auto started = homeless.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), Error::NoHomeDir);
}

TEST(ListenDaemon, MarkersRunOneAPassInTheirFixedOrder) {
  DaemonHome h;
  ASSERT_TRUE(h.daemon.start());
  h.touch(ListenAction::snippets);
  h.touch(ListenAction::command);
  h.touch(ListenAction::history);
  test::StderrCapture err;
  EXPECT_EQ(h.daemon.runPass(0), ListenAction::command);
  EXPECT_FALSE(test::fileExists(h.marker(ListenAction::command)));
  EXPECT_TRUE(test::fileExists(h.marker(ListenAction::history)));
  EXPECT_EQ(h.daemon.runPass(0), ListenAction::history);
  EXPECT_EQ(h.daemon.runPass(0), ListenAction::snippets);
  EXPECT_EQ(h.daemon.runPass(0), std::nullopt);
  EXPECT_EQ(err.text(),
            "info: trigger file action: command\ninfo: trigger file action: history\n"
            "info: trigger file action: snippets\n");
  // Actions neither advance nor reset the idle counters.
  EXPECT_EQ(h.daemon.watch().clipboard_passes, 1u);
  EXPECT_EQ(h.daemon.watch().unload_passes, 1u);
}

TEST(ListenDaemon, AMarkerThatCannotBeRemovedRunsOnceUntilItChanges) {
  DaemonHome h;
  ASSERT_TRUE(h.daemon.start());
  // A folder in the marker's place: present, but unlink refuses it (also for root).
  std::filesystem::create_directories(h.marker(ListenAction::research) + "/inside");
  test::StderrCapture err;
  EXPECT_EQ(h.daemon.runPass(0), ListenAction::research);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h.daemon.runPass(0), std::nullopt);
  h.touch(ListenAction::history);
  EXPECT_EQ(h.daemon.runPass(0), ListenAction::history);  // the others are still served
  test::writeFile(h.marker(ListenAction::research) + "/changed", "");
  EXPECT_EQ(h.daemon.runPass(0), ListenAction::research);
  std::string log = err.text();
  const std::string warning =
      "warning: trigger file could not be removed, ignored until it changes: " +
      h.marker(ListenAction::research) + ": error.IsDir\n";
  EXPECT_TRUE(contains(log, warning)) << log;
  EXPECT_EQ(log.find(warning), log.rfind(warning) - warning.size() -
                                   std::string("info: trigger file action: research\n"
                                               "info: trigger file action: history\n")
                                       .size())
      << log;
}

TEST(ListenDaemon, AVoiceTriggerComesBeforeAnyMarker) {
  DaemonHome h;
  h.config.voice_activation_enabled = true;  // no model: the thread ends, the handle stays
  test::StderrCapture err;
  ASSERT_TRUE(h.daemon.start());
  ASSERT_NE(h.daemon.voice(), nullptr);
  // The voice thread's own warning comes from another thread: let it land before the passes
  // whose lines are checked in order.
  ASSERT_TRUE(test::waitFor(
      [&] { return contains(err.sofar(), "voice activation disabled: no local model configured"); },
      test::kStartSeconds))
      << err.sofar();
  h.touch(ListenAction::transcribe);
  h.daemon.voice()->state->pending_trigger = static_cast<std::uint8_t>(VoiceTrigger::research);
  EXPECT_EQ(h.daemon.runPass(0), ListenAction::research);
  EXPECT_EQ(h.daemon.voice()->state->pending_trigger, 0);
  EXPECT_EQ(h.daemon.runPass(0), ListenAction::transcribe);
  h.daemon.voice()->state->pending_trigger = 7;  // not a trigger: taken and dropped
  EXPECT_EQ(h.daemon.runPass(0), std::nullopt);
  std::string log = err.text();
  EXPECT_TRUE(
      contains(log, "info: voice trigger: research\ninfo: trigger file action: transcribe\n"))
      << log;
}

TEST(ListenDaemon, TheClipboardWatchRecordsNewTextOnEveryEighthIdlePass) {
  DaemonHome h;
  ASSERT_TRUE(h.daemon.start());
  const std::string big(16'385, 'b');
  struct Step {
    std::string clip;
  } steps[] = {{" \t\n"},
               {"  A\n"},
               {"A"},
               {big},
               {"B"},
               {"A"},
               {"B"},
               {"\u00a0\u3000\u200b\ufeff\n"},
               {"\u3000Привет, мир\u00a0\n"},
               {"\ufeffПривет, мир"}};
  for (const auto& s : steps) {
    h.copy(s.clip);
    for (int i = 0; i < 7; ++i) ASSERT_EQ(h.daemon.runPass(0), std::nullopt);
    EXPECT_EQ(h.daemon.watch().clipboard_passes, 7u);
    ASSERT_EQ(h.daemon.runPass(0), std::nullopt);  // the eighth idle pass reads the clipboard
    EXPECT_EQ(h.daemon.watch().clipboard_passes, 0u);
  }
  // A then B then A again are all kept, text of any script too, trimmed of Unicode blanks;
  // blanks of any kind, the over-long text and repeats are not.
  EXPECT_EQ(h.snippets(), (std::vector<std::string>{"A", "B", "A", "B", "Привет, мир"}));

  // A failed append is reported and not retried for the same text.
  std::filesystem::remove_all(h.dir.file(".orrindal"));
  test::writeFile(h.dir.file(".orrindal"), "a file where the data folder belongs");
  ClipboardWatch watch;
  h.copy("C");
  test::StderrCapture err;
  captureClipboardSnippet(watch);
  captureClipboardSnippet(watch);
  EXPECT_EQ(err.text(), "warning: snippet clipboard save failed: error.NotDir\n");
  EXPECT_EQ(watch.last_clipboard_text, "C");
}

// A FIFO where the snippets log belongs costs the copied text (a warning), never the daemon: the
// next trigger file is served.
TEST(ListenDaemon, AFifoInPlaceOfTheSnippetsLogLeavesTheTriggersServed) {
  DaemonHome h;
  const std::string log = h.dir.file(".orrindal/snippets.jsonl");
  std::filesystem::create_directories(h.dir.file(".orrindal"));
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  ASSERT_TRUE(h.daemon.start());
  h.copy("secret-free text");
  test::StderrCapture err;
  EXPECT_TRUE(test::endsWhileFifoIsIdle(log, [&] {
    for (int i = 0; i < 8; ++i) ASSERT_EQ(h.daemon.runPass(0), std::nullopt);
    h.touch(ListenAction::history);
    EXPECT_EQ(h.daemon.runPass(0), ListenAction::history);
  }));
  EXPECT_TRUE(
      contains(err.text(), "warning: snippet clipboard save failed: error.NotRegularFile\n"))
      << err.text();
  EXPECT_EQ(h.ran, std::vector<ListenAction>{ListenAction::history});
}

// A stopped process holding the snippets log's lock costs the copied text (a warning), never the
// daemon: the next trigger file is served.
TEST(ListenDaemon, AStoppedHolderOfTheSnippetsLockLeavesTheTriggersServed) {
  DaemonHome h;
  std::filesystem::create_directories(h.dir.file(".orrindal"));
  ASSERT_TRUE(h.daemon.start());
  test::StoppedLockHolder holder(h.dir.file(".orrindal/snippets.jsonl"));
  ASSERT_TRUE(holder.holding());
  h.copy("copied while the log is locked");
  test::StderrCapture err;
  EXPECT_TRUE(holder.endsWhileHeld([&] {
    for (int i = 0; i < 8; ++i) ASSERT_EQ(h.daemon.runPass(0), std::nullopt);
    h.touch(ListenAction::history);
    EXPECT_EQ(h.daemon.runPass(0), ListenAction::history);
  }));
  EXPECT_EQ(err.text(),
            "warning: snippet clipboard save failed: error.LockFailed\n"
            "info: trigger file action: history\n");
  EXPECT_EQ(h.ran, std::vector<ListenAction>{ListenAction::history});
  EXPECT_TRUE(h.snippets().empty());
}

// Under X the clipboard program runs only after the clipboard changed hands.
TEST(ClipboardChangeWatch, SeesEveryNewCopyAndNothingElse) {
  {
    test::ScopedEnv nodisplay("DISPLAY", std::nullopt);
    ClipboardChangeWatch blind;
    EXPECT_FALSE(blind.watching());
    EXPECT_TRUE(blind.changedSinceLastCall());
    EXPECT_TRUE(blind.changedSinceLastCall());  // cannot tell: always worth a read
  }
  test::ensureXvfb();
  ClipboardChangeWatch watch;
  ASSERT_TRUE(watch.watching());
  EXPECT_TRUE(watch.changedSinceLastCall());
  EXPECT_FALSE(watch.changedSinceLastCall());
  for (const char* text : {"first", "second", "second"}) {
    ASSERT_TRUE(clipboardWriteText(text));
    const bool seen =
        test::waitFor([&] { return watch.changedSinceLastCall(); }, test::kToolSeconds, 25);
    EXPECT_TRUE(seen) << text;  // copying the same text again is a change of owner too
    EXPECT_FALSE(watch.changedSinceLastCall());
  }
}

// A clipboard owner like a password manager's (tools/clipboard_owner): it serves `text` and,
// with a hint, "x-kde-passwordManagerHint"; returns once it owns the clipboard.
Child ownClipboard(const std::string& text, const std::optional<std::string>& hint) {
  std::vector<std::string> argv{test::toolPath("clipboard_owner"), text};
  if (hint) argv.push_back(*hint);
  auto owner = Child::spawn(argv, {.stdin_pipe = false, .stdout_pipe = true, .stderr_null = false});
  EXPECT_TRUE(owner);
  if (!owner) return {};
  auto line = owner->readLine(test::withinTest(60));
  EXPECT_TRUE(line && *line == "owning") << text;
  return std::move(*owner);
}

TEST(ListenDaemon, TheClipboardWatchSkipsWhatAPasswordManagerMarksSecret) {
  test::ensureXvfb();
  test::TempDir home;
  test::ScopedEnv homeEnv("HOME", home.path());
  test::ScopedEnv profile("USERPROFILE", std::nullopt);
  ClipboardWatch watch;
  struct Step {
    std::string text;
    std::optional<std::string> hint;
    std::optional<std::string> kept;  // last_clipboard_text afterwards
  } steps[] = {
      {"hunter2", "secret", std::nullopt},
      {"alpha", std::nullopt, "alpha"},
      {"beta", "public", "beta"},  // only the value "secret" marks a secret
      {"s3cr3t pass", "secret", "beta"},
  };
  for (const auto& s : steps) {
    Child owner = ownClipboard(s.text, s.hint);
    EXPECT_EQ(clipboardMarkedSecret(), s.hint == "secret") << s.text;
    // The owner change reaches the watch some time after the owner took the clipboard.
    ASSERT_TRUE(test::waitFor([&] { return watch.changes.changedMeanwhile(); }, 60)) << s.text;
    captureClipboardSnippet(watch);
    EXPECT_EQ(watch.last_clipboard_text, s.kept) << s.text;
  }
  std::vector<std::string> logged;
  auto loaded = loadSnippets(home.file(".orrindal/snippets.jsonl"));
  ASSERT_TRUE(loaded);
  for (const auto& snippet : *loaded) logged.push_back(snippet.text);
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged, (std::vector<std::string>{"alpha", "beta"}));
  // Nothing of a secret reached the data folder in any form.
  std::string all = test::readFile(home.file(".orrindal/snippets.jsonl"));
  EXPECT_FALSE(contains(all, "hunter2") || contains(all, "s3cr3t")) << all;
}

TEST(ListenDaemon, IdleUnloadLimitFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::int64_t ms;
  } cases[] = {
      {std::nullopt, 180'000},
      {"", 180'000},
      {"abc", 180'000},
      {"1x", 180'000},
      {"0", 0},
      {"-5", -5'000},
      {" 60 \n", 60'000},
      {"1_000", 1'000'000},
      {"+7", 7'000},
      {"1__0", 180'000},
      {"_1", 180'000},
      {"99999999999999999999", 180'000},   // beyond 64 bits: not a number
      {"9223372036854775807", INT64_MAX},  // seconds that overflow as milliseconds saturate
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) {
    test::ScopedEnv env("ORRINDAL_TTS_IDLE_UNLOAD_SECS", c.value);
    EXPECT_EQ(ttsIdleLimitMs(), c.ms) << (c.value ? *c.value : "<unset>");
  }
}

}  // namespace
}  // namespace orrindal
