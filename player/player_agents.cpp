// The subtitle and download agents of the stand-alone player window: prompts, starts, and the
// per-frame check for their end.
#include "player/player_agents.h"

#include "app/data_dir.h"
#include "platform/env.h"
#include "platform/log.h"

namespace orrindal {

namespace {

// codex with every prompt; its messages go to our standard error (our standard output stays
// clean), it reads our standard input as the design has it.
Result<Child> startAgent(const std::string& prompt) {
  // The prompt goes as one element of the argument vector. By the options, the child reads this
  // process's standard input and writes its standard output to standard error.
  return Child::spawn({"codex", "--dangerously-bypass-approvals-and-sandbox", "-q", prompt},
                      {.stdin_pipe = false,
                       .stdout_pipe = false,
                       .stderr_null = false,
                       .inherit_stdin = true,
                       .stdout_to_stderr = true});
}

// Keeps a replaced agent only so that its end is still reaped.
void replaceAgent(PlayerWindowState& s, Child& slot, Child next) {
  // A replaced agent that still runs moves to formerAgents, so pollPlayerWindowAgents goes on
  // reaping it; a replaced agent that has already ended is dropped with the slot.
  if (slot.running()) s.formerAgents.push_back(std::move(slot));
  slot = std::move(next);
}

}  // namespace

// For example, don't becomes don'\''t: the quote closes the quoted part, an escaped quote follows,
// and a new quoted part opens.
std::string escapeSingleQuoted(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\'')
      out.append("'\\''");
    else
      out.push_back(c);
  }
  return out;
}

std::string playerDownloadFolder() {
  // Trailing slashes are trimmed, but a lone "/" is kept; for example, "/data/music//" gives
  // "/data/music".
  if (auto dir = getEnvNonEmpty("ORRINDAL_PLAYER_DOWNLOAD_DIR")) {
    std::string_view d = *dir;
    while (d.size() > 1 && d.ends_with('/')) d.remove_suffix(1);
    return std::string(d);
  }
  auto home = homeDir();
  // Without a home folder the path becomes "./Music", relative to the working folder.
  return strCat(home ? *home : std::string("."), "/Music");
}

std::string subtitleAgentPrompt(std::string_view name, std::string_view folder) {
  // The file name and folder are escaped because the prompt places each inside single quotes.
  return strCat("Find and download subtitles for the video file '", escapeSingleQuoted(name),
                "' in directory '", escapeSingleQuoted(folder), "'.",
                " Try subliminal (subliminal download -l en <file>), the opensubtitles"
                " command-line client, or wget from www.opensubtitles.org.",
                " Save as .srt file with the same base name in the same directory. Install any"
                " needed tools with pip/apt.");
}

std::string downloadAgentPrompt(std::string_view query, std::string_view folder) {
  // The escaped folder appears twice and the query twice: once as search words, and once inside
  // the quoted ytsearch5: term of the example command.
  const std::string q = escapeSingleQuoted(query);
  const std::string f = escapeSingleQuoted(folder);
  return strCat("Use yt-dlp to search YouTube for '", q,
                "' and download the top 5 audio results as opus to '", f,
                "/'. Use: yt-dlp -x --audio-format opus -o '", f,
                "/%(title)s.%(ext)s' 'ytsearch5:", q,
                "' If yt-dlp is not found, install it with pip.");
}

void startSubtitleAgent(PlayerWindowState& s) {
  // The current entry's path is split at its last '/' into the file name and the folder, which the
  // prompt names separately.
  if (s.entries.empty() || s.current >= s.entries.size()) return;
  const std::string& path = s.entries[s.current];
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return;
  auto agent = startAgent(subtitleAgentPrompt(std::string_view(path).substr(slash + 1),
                                              std::string_view(path).substr(0, slash)));
  if (!agent) {
    logSubtitleAgentError(agent.error());
    return;
  }
  const pid_t pid = agent->pid();
  replaceAgent(s, s.subtitleAgent, std::move(*agent));
  setPlayerWindowStatus(s, "subtitle agent searching...");
  logInfo("subtitle agent PID: ", static_cast<long>(pid));
}

void startDownloadAgent(PlayerWindowState& s) {
  if (s.query.empty()) return;
  auto agent = startAgent(downloadAgentPrompt(s.query, playerDownloadFolder()));
  if (!agent) {
    logDownloadAgentError(agent.error());
    return;
  }
  const pid_t pid = agent->pid();
  replaceAgent(s, s.downloadAgent, std::move(*agent));
  setPlayerWindowStatus(s, "download agent fetching music...");
  logInfo("download agent PID: ", static_cast<long>(pid));
}

// When both agents end in the same frame, both messages are set, and the download message is the
// one that remains, since it is set last.
bool pollPlayerWindowAgents(PlayerWindowState& s) {
  bool announced = false;
  if (s.subtitleAgent.running() && playerChildEnded(s.subtitleAgent)) {
    setPlayerWindowStatus(s, "subtitles ready! relaunch track to load");
    announced = true;
  }
  if (s.downloadAgent.running() && playerChildEnded(s.downloadAgent)) {
    setPlayerWindowStatus(s, "download complete! re-index to find new tracks");
    announced = true;
  }
  // Former agents are only reaped and removed once ended; their end is never announced.
  std::erase_if(s.formerAgents, [](Child& a) { return playerChildEnded(a); });
  return announced;
}

void logSubtitleAgentError(Error e) { logError("subtitle agent: ", e); }
void logDownloadAgentError(Error e) { logError("download agent: ", e); }

}  // namespace orrindal
