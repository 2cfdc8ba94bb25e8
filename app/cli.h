// The command line: one run mode chosen from the first argument, the rest are operands.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orrindal {

enum class CliMode : std::uint8_t {
  remote_agent = 0,
  remote_pair,
  gui,
  download_model,
  transcribe,
  cloud,
  command,
  conversation,
  research,
  history,
  listen,
  player,
  player_reindex,
  test,
  test_local,
  retranscribe_history,
  selftest,
  help,
  snippets,
  version,
  say,
  tts_wav,
  conversation_e2e,
};

struct CommandLine {
  CliMode mode = CliMode::gui;
  std::vector<std::string> operands;  // the arguments after the option, never read as options
};

// Whole-argument, case-sensitive match of the first argument; anything else selects gui.
CliMode modeFromOption(std::string_view arg);
// argv[0] is the program name.
CommandLine parseCommandLine(int argc, const char* const* argv);

inline constexpr std::string_view kVersionLine = "orrindal 0.1.0";
// The help text (28 lines, each ending in a line feed), without the "info: " prefix.
extern const std::string_view kHelpText;

// Prints "info: " + help text + one more line feed, as one message.
void printHelp();
void printVersion();
// "error: usage: orrindal " + synopsis.
void printUsage(std::string_view synopsis);

}  // namespace orrindal
