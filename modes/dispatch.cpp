// The mode table: which procedure each command-line mode runs and how its outcome is judged.
#include "modes/dispatch.h"

#include <new>

#include "app/startup_config.h"
#include "assistant/command_mode.h"
#include "assistant/conversation_turn.h"
#include "assistant/research.h"
#include "assistant/tts/say.h"
#include "assistant/tts/tts_wav.h"
#include "listen/history_window.h"
#include "listen/listen_daemon.h"
#include "listen/remote/remote_agent.h"
#include "listen/remote/remote_pairing.h"
#include "listen/snippets_window.h"
#include "modes/cloud_file_check.h"
#include "modes/conversation_e2e.h"
#include "modes/killed_runs.h"
#include "modes/local_file_check.h"
#include "modes/selftest.h"
#include "platform/log.h"
#include "player/library_scan.h"
#include "player/player_window.h"
#include "speech/cloud_dictation.h"
#include "speech/local_dictation.h"
#include "speech/model_download.h"
#include "speech/retranscribe.h"
#include "workspace/gui.h"

namespace orrindal {

Result<> runMode(CliMode mode, Config& config, const std::vector<std::string>& operands) {
  switch (mode) {
    case CliMode::remote_agent: return runRemoteAgent(config);
    case CliMode::remote_pair: return runRemotePairing(config, operands);
    case CliMode::gui:
      // The recovery runs beside the window (it checks mode and api_key itself) and ends with
      // the process.
      startBackgroundRecovery(config);
      return runGui(config);
    case CliMode::download_model: return runModelDownload(config);
    case CliMode::transcribe: return runLocalDictation(config);
    case CliMode::cloud: return runCloudDictation(config);
    case CliMode::command: return runCommandMode(config);
    case CliMode::conversation: return runConversationMode(config);
    // The process ends when the mode returns, so the mode waits for its job's worker.
    case CliMode::research: return runResearch(config, ResearchWorker::wait);
    case CliMode::history: return runHistoryOverlay(config);
    case CliMode::listen: return runListenDaemon(config);
    case CliMode::player: return runPlayerWindow(operands);
    case CliMode::player_reindex: return runPlayerReindex();
    case CliMode::test: return runCloudFileCheck(config, operands);
    case CliMode::test_local: return runLocalFileCheck(config, operands);
    case CliMode::retranscribe_history: return runRetranscribeHistory(config, operands);
    case CliMode::selftest: runSelfTest(config); return {};
    case CliMode::snippets: return runSnippetsOverlay();
    case CliMode::say: return runSay(config, operands);
    case CliMode::tts_wav: return runTtsWav(config, operands);
    case CliMode::conversation_e2e: return runConversationE2e(config, operands);
    case CliMode::help:
    case CliMode::version: break;
  }
  return {};
}

int runProgram(int argc, const char* const* argv) {
  CommandLine cl = parseCommandLine(argc, argv);
  if (cl.mode == CliMode::version) {
    printVersion();
    return 0;
  }
  if (cl.mode == CliMode::help) {
    printHelp();
    return 0;
  }
  Config config = loadStartupConfig();
  publishErrorReportBaseUrl(config.api_url);
  removeLeftoversOfKilledRuns(config);
  Result<> outcome;
  try {
    outcome = runMode(cl.mode, config, cl.operands);
  } catch (const std::bad_alloc&) {
    // A failed allocation is an error like any other: the guards of the mode have released what
    // it held (temporary files, the capture, the window) while the exception unwound.
    outcome = Unexpected(Error::OutOfMemory);
  }
  deinitConfig(config);
  // A mode that failed ends with its error's name and exit code 1; a cancel by the user is not a
  // failure and returns success. The self-test reports through its counts and always ends well.
  if (!outcome) {
    logErrorText(errorName(outcome.error()));
    return 1;
  }
  return 0;
}

}  // namespace orrindal
