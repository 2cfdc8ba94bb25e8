/*
 * Maps the first command-line argument to a run mode and keeps the remaining arguments as
 * operands. It also prints the help, version and usage lines through the log. parseCommandLine
 * consults modeFromOption only for argv[1], so every later argument is copied as an operand even
 * when it looks like an option. A missing or unknown first argument falls back to gui, so parsing
 * itself never fails.
 */
#include "app/cli.h"

#include <array>
#include <utility>

#include "platform/log.h"

namespace orrindal {

namespace {
// The declared size must equal the entry count, 35 now: spare slots would hold an empty string
// mapped to mode 0, so an empty argument would select remote_agent.
constexpr std::array<std::pair<std::string_view, CliMode>, 35> kOptions{{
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
}};
}  // namespace

// This text is kept apart from kOptions, so adding an option means updating both.
const std::string_view kHelpText =
    "orrindal - speech to text\n"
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
    "optional local wake words are controlled by voice_activation_enabled + wake_words\n";

CliMode modeFromOption(std::string_view arg) {
  // Linear scan with exact comparison, so "-t" selects transcribe while "-T" selects test.
  for (const auto& [text, mode] : kOptions) {
    if (text == arg) return mode;
  }
  // For example "--GUI" or "-x" lands here.
  return CliMode::gui;
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  // With no first argument the record keeps its defaults: gui and no operands.
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return cl;
  cl.mode = modeFromOption(argv[1]);
  // A null entry becomes an empty string, so there are always argc - 2 operands; {"orrindal",
  // "--test", "a.raw"} gives test with operands {"a.raw"}.
  for (int i = 2; i < argc; ++i) cl.operands.emplace_back(argv[i] ? argv[i] : "");
  return cl;
}

// The help text already ends in a line feed, so the added one leaves a blank line after it.
void printHelp() { logRaw(strCat("info: ", kHelpText, "\n")); }

void printVersion() { logLine(kVersionLine); }

// printUsage("--test <f>") logs "error: usage: orrindal --test <f>".
void printUsage(std::string_view synopsis) { logLine(strCat("error: usage: orrindal ", synopsis)); }

}  // namespace orrindal
