// The --say mode.
#include "assistant/tts/say.h"

#include "app/cli.h"
#include "assistant/tts/speak.h"

namespace orrindal {

void printSayUsage() { printUsage("--say \"text to speak\""); }

Result<> runSay(const Config& config, const std::vector<std::string>& operands) {
  std::string text;
  // Operands {"good", "morning"} give "good morning"; a blank is added only once text is
  // non-empty, so an empty first operand adds none.
  for (const std::string& operand : operands) {
    if (!text.empty()) text.push_back(' ');
    text += operand;
  }
  // This is also reached when every operand is empty.
  if (text.empty()) {
    printSayUsage();
    return Unexpected(Error::MissingArg);
  }
  return speakText(config, text, config.language);
}

}  // namespace orrindal
