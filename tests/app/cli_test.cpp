// The command line as a user meets it: the option table, help and version bytes, usage lines
// and the closing line, through the real binary.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/cli.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::runBinary;

// Checks that modeFromOption maps each exact option text, long or short, to its mode, and that any
// near miss falls back to gui. Near misses include a change of case, an added "=value", a trailing
// space, a missing or extra letter, an empty text, "-" and "--".
TEST(CliOptions, EveryOptionTextAndNearMisses) {
  // Each pair is an argument and the mode it must give; every entry after the table's own comment
  // must give CliMode::gui.
  const std::vector<std::pair<std::string, CliMode>> cases{
      {"--remote-agent", CliMode::remote_agent},
      {"--remote-pair", CliMode::remote_pair},
      {"--gui", CliMode::gui},
      {"-g", CliMode::gui},
      {"--download-model", CliMode::download_model},
      {"--transcribe", CliMode::transcribe},
      {"-t", CliMode::transcribe},
      {"--cloud", CliMode::cloud},
      {"-c", CliMode::cloud},
      {"--command", CliMode::command},
      {"-j", CliMode::command},
      {"--conversation", CliMode::conversation},
      {"-C", CliMode::conversation},
      {"--research", CliMode::research},
      {"-r", CliMode::research},
      {"--history", CliMode::history},
      {"--listen", CliMode::listen},
      {"-l", CliMode::listen},
      {"--player", CliMode::player},
      {"-m", CliMode::player},
      {"--player-reindex", CliMode::player_reindex},
      {"--test", CliMode::test},
      {"-T", CliMode::test},
      {"--test-local", CliMode::test_local},
      {"--retranscribe-history", CliMode::retranscribe_history},
      {"--selftest", CliMode::selftest},
      {"-S", CliMode::selftest},
      {"--help", CliMode::help},
      {"-h", CliMode::help},
      {"--snippets", CliMode::snippets},
      {"--version", CliMode::version},
      {"-v", CliMode::version},
      {"--say", CliMode::say},
      {"--tts-wav", CliMode::tts_wav},
      {"--conversation-e2e", CliMode::conversation_e2e},
      // Anything else opens the workspace window.
      {"--HELP", CliMode::gui},
      {"-V", CliMode::gui},
      {"--test=file", CliMode::gui},
      {"--help ", CliMode::gui},
      {"notes.txt", CliMode::gui},
      {"", CliMode::gui},
      {"-", CliMode::gui},
      {"--", CliMode::gui},
      {"--test-loca", CliMode::gui},
      {"--players", CliMode::gui},
  };
  // The argument is quoted in the failure message so that the empty and trailing-space cases can
  // be told apart.
  for (auto& [arg, mode] : cases) EXPECT_EQ(modeFromOption(arg), mode) << "'" << arg << "'";
}

// Only argv[1] is treated as an option: with "--say --help -v" the mode is say, and "--help" and
// "-v" stay as plain operands instead of being read as options.
TEST(CliOptions, OnlyTheFirstArgumentIsAnOption) {
  const char* a[] = {"orrindal", "--say", "--help", "-v"};
  auto cl = parseCommandLine(4, a);
  EXPECT_EQ(cl.mode, CliMode::say);
  EXPECT_EQ(cl.operands, (std::vector<std::string>{"--help", "-v"}));
  // With no argument beyond the program name, the mode is gui, the same result an unknown option
  // gives.
  const char* none[] = {"orrindal"};
  EXPECT_EQ(parseCommandLine(1, none).mode, CliMode::gui);
}

// These are the exact bytes expected on stderr for help. The comparison is whole-string, so any
// edit to the help text has to be mirrored here.
const std::string kHelp =
    "info: orrindal - speech to text\n"
    "\n"
    "  --gui, -g         config gui (default)\n"
    "  --download-model  download the free local model and save its path\n"
    "  --transcribe, -t  local transcription with overlay\n"
    "  --cloud, -c       cloud transcription with overlay\n"
    "  --command, -j     command mode (process selected text)\n"
    "  --conversation,-C spoken conversation with audio-model reply + TTS\n"
    "  --research, -r    deep research from a spoken request\n"
    "  --history         show recent saved transcript outputs\n"
    "  --snippets        open the snippets/clipboard search overlay\n"
    "  --player-reindex  headless: rescan player index roots, drop stale entries\n"
    "  --listen, -l      daemon: grab X11 hotkeys, pop overlay on press\n"
    "  --test, -T <f>    transcribe a raw f32le PCM file via cloud API\n"
    "  --test-local <f>  transcribe raw f32le PCM with the configured local model\n"
    "  --conversation-e2e <text>\n"
    "                    round-trip Supertonic speech through local ASR\n"
    "  --retranscribe-history <base>\n"
    "                    rebuild a missing history .txt from saved audio\n"
    "  --remote-pair <code>\n"
    "                    pair this machine with your phone (opt-in remote control)\n"
    "  --remote-agent    daemon: run allowlisted remote commands from paired phones\n"
    "  --selftest, -S    run self-test suite\n"
    "  --help, -h        this message\n"
    "\n"
    "listen mode grabs configured hotkeys globally via X11.\n"
    "set hotkey/command_hotkey/conversation_hotkey/research_hotkey/history_hotkey in "
    "~/.orrindal/config.json\n"
    "optional local wake words are controlled by voice_activation_enabled + wake_words\n"
    "\n";

// Help and version must print the same bytes and exit 0 in three environments: the inherited one,
// a home whose settings file does not parse, and one with neither HOME nor USERPROFILE.
TEST(CliBinary, HelpAndVersionBytesWhateverTheSetting) {
  test::TempDir broken;
  // "{ not json" fails to parse, which elsewhere gives a config warning line; that line must not
  // appear before the help or version text.
  broken.write(".orrindal/config.json", "{ not json");
  const std::vector<std::vector<std::pair<std::string, std::optional<std::string>>>> envs{
      {},
      {{"HOME", broken.path()}},
      {{"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}},
  };
  for (auto& env : envs) {
    for (const char* opt : {"--help", "-h"}) {
      // "--cloud" after the help option is only an operand, so help still wins; all output goes to
      // stderr and stdout stays empty.
      auto r = runBinary({opt, "--cloud"}, env);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, kHelp);
      EXPECT_EQ(r.out, "");
    }
    for (const char* opt : {"--version", "-v"}) {
      auto r = runBinary({opt}, env);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "orrindal 0.1.0\n");
      EXPECT_EQ(r.out, "");
    }
  }
}

// Each mode that needs an operand, run without one, must exit 1 and write its usage line to
// stderr.
TEST(CliBinary, UsageLinesOfOperandModes) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--test"}, "error: usage: orrindal --test <pcm_file>"},
      {{"-T"}, "error: usage: orrindal --test <pcm_file>"},
      {{"--test-local"}, "error: usage: orrindal --test-local <pcm_file>"},
      {{"--retranscribe-history"},
       "error: usage: orrindal --retranscribe-history <history_base_name>"},
      {{"--say"}, "error: usage: orrindal --say \"text to speak\""},
      {{"--tts-wav"}, "error: usage: orrindal --tts-wav OUT.wav \"text\""},
      {{"--conversation-e2e"}, "error: usage: orrindal --conversation-e2e \"text to round-trip\""},
      {{"--remote-pair"}, "error: usage: orrindal --remote-pair <8-character code>"},
  };
  for (auto& [args, usage] : cases) {
    auto r = runBinary(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    // Two lines in a fixed order: the mode's usage line first, then the error name "MissingArg".
    EXPECT_EQ(r.err, usage + "\nerror: MissingArg\n") << args[0];
    EXPECT_EQ(r.out, "");
  }
}

TEST(CliBinary, NeverLoadsLibrariesFromTheCurrentFolder) {
  // A library file in whatever folder the user starts the program from must not be picked up:
  // a broken one would stop every start, a planted one would run inside the program.
  test::TempDir here;
  // These files are named like libraries the binary may load; if the loader searched the current
  // folder, starting from here would fail and the exit code would not be 0.
  here.write("libm.so.6", "not a library");
  here.write("libstdc++.so.6", "not a library");
  // The shell changes into the folder first and then starts the binary by its full path. Stderr is
  // discarded because only the exit code is checked.
  auto r =
      runQuiet({"/bin/sh", "-c",
                "cd '" + here.path() + "' && '" + test::binaryPath() + "' --version 2>/dev/null"},
               {.timeout_seconds = test::withinTest(120)});
  // An empty result means runQuiet itself did not get an exit code, for example when the time
  // limit ended the run.
  ASSERT_TRUE(r.has_value()) << "the run ended with " << errorName(r.error());
  EXPECT_EQ(*r, 0);
}

TEST(CliBinary, ClosedStderrNeverChangesTheExitCode) {
  // The shell closes stderr before running the program; writes then fail with EBADF/EPIPE.
  auto run = [](const std::string& script) {
    auto r = runQuiet({"/bin/sh", "-c", script}, {.timeout_seconds = test::withinTest(120)});
    EXPECT_TRUE(r) << script << " ended with " << errorName(r.error());
    // -1 marks a run with no exit code, so it cannot be mistaken for the expected 0 or 1.
    return r ? static_cast<int>(*r) : -1;
  };
  std::string bin = test::binaryPath();
  EXPECT_EQ(run("'" + bin + "' --version 2>&-"), 0);
  EXPECT_EQ(run("'" + bin + "' --help 2>&-"), 0);
  // "--test" without an operand must still exit 1, even though its usage line cannot be written.
  EXPECT_EQ(run("'" + bin + "' --test 2>&-"), 1);
  // A pipe whose reader has gone away: writes fail with EPIPE, SIGPIPE is ignored.
  auto withDeadPipe = [&](const char* arg) {
    int p[2];
    // The read end is closed at once, so the pipe has no reader and every write to p[1] fails with
    // EPIPE.
    EXPECT_EQ(::pipe(p), 0);
    ::close(p[0]);
    pid_t pid = ::fork();
    // In the child, the pipe's write end becomes stderr before the binary is executed; exit code
    // 127 reports a failed exec.
    if (pid == 0) {
      ::dup2(p[1], 2);
      ::execl(bin.c_str(), bin.c_str(), arg, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(p[1]);
    // Waits up to 120 s for the child; an empty result means it had not ended by then.
    const auto status = test::reapChild(pid, 120);
    if (!status) {
      ADD_FAILURE() << "orrindal " << arg << " did not end within 120 s";
      return -1;
    }
    // A death by signal is mapped to 128 plus the signal number, so a SIGPIPE death cannot pass as
    // exit code 0 or 1.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  };
  EXPECT_EQ(withDeadPipe("--help"), 0);
  EXPECT_EQ(withDeadPipe("--test"), 1);
}

}  // namespace
}  // namespace orrindal
