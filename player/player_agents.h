// The stand-alone player window's two agent jobs, run by the coding agent codex in the
// background: subtitles for the current entry, and music matching the typed query. The window
// only notices when an agent has ended.
#pragma once
#include <string>
#include <string_view>

#include "platform/error.h"
#include "player/player_window.h"

namespace orrindal {

// `text` with each single quote written as '\'' so it stays inside a single-quoted part.
std::string escapeSingleQuoted(std::string_view text);
// The folder the download agent saves music to, without a trailing "/":
// ORRINDAL_PLAYER_DOWNLOAD_DIR when set, else the home folder + "/Music".
std::string playerDownloadFolder();
std::string subtitleAgentPrompt(std::string_view name, std::string_view folder);
std::string downloadAgentPrompt(std::string_view query, std::string_view folder);

// Starts the subtitle agent for the current entry (nothing without entries or without a "/" in
// its path); status "subtitle agent searching...".
void startSubtitleAgent(PlayerWindowState& state);
// Starts the download agent for the query (nothing for an empty query); status
// "download agent fetching music...".
void startDownloadAgent(PlayerWindowState& state);
// Once per frame: an agent that has ended is forgotten and announced; true when a status was
// set.
bool pollPlayerWindowAgents(PlayerWindowState& state);

void logSubtitleAgentError(Error e);
void logDownloadAgentError(Error e);

}  // namespace orrindal
