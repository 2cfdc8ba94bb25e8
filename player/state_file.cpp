// Reading and writing the player state file in its current and legacy forms, the defaults a
// state gets, and the detection of candidate media folders.
#include "player/state_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "app/data_dir.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "player/library_scan.h"
#include "player/library_search.h"

namespace orrindal {

namespace {

constexpr std::string_view kBlank = " \t\r\n";

std::string formatInt128(__int128 v) {
  if (v == 0) return "0";
  bool neg = v < 0;
  unsigned __int128 mag = neg ? static_cast<unsigned __int128>(-(v + 1)) + 1
                              : static_cast<unsigned __int128>(v);
  std::string digits;
  while (mag > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(mag % 10)));
    mag /= 10;
  }
  if (neg) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

// Header values collected while reading the current form; applied after the last line.
struct HeaderValues {
  std::uint64_t selected = 0;
  std::uint64_t selectedIndex = 0;
  bool sourceIsPlaylist = false;
  std::uint64_t currentIndex = 0;
  std::uint64_t currentPlaylist = 0;
};

enum class Section { none, index, library, durations, playlist };

// The paths already in the playlist being read.
using PathSet = std::unordered_set<std::string_view>;

// A library path read from the file; returns the item's position, or nothing when the line is
// no media path. Paths are taken as written: no existence test, no search keys.
std::optional<std::uint64_t> addSavedLibraryItem(PlayerState& state, std::string_view line) {
  std::string_view path = trim(line, kBlank);
  if (path.empty() || !isMediaPath(path)) return std::nullopt;
  if (auto pos = libraryPosition(state, path)) return pos;
  state.libraryPaths.emplace_back(path);
  state.libraryDurations.push_back(0.0);
  return state.libraryPaths.size() - 1;
}

void addPlaylistPath(Playlist& playlist, std::string_view line, PathSet& seen) {
  std::string_view path = trim(line, kBlank);
  if (path.empty() || seen.contains(path)) return;
  playlist.items.emplace_back(path);
  // The view points into the file content, which outlives the set.
  seen.insert(path);
}

void parseDurationLine(PlayerState& state, std::string_view line) {
  auto tab = line.find('\t');
  if (tab == std::string_view::npos) return;
  std::string_view num = line.substr(0, tab);
  double value = 0;
  auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), value);
  // Only finite, positive values are durations; anything else is ignored.
  if (ec != std::errc() || end != num.data() + num.size() || !std::isfinite(value) || !(value > 0))
    return;
  std::string_view path = trim(line.substr(tab + 1), kBlank);
  auto pos = libraryPosition(state, path);
  if (pos && *pos < state.libraryDurations.size()) state.libraryDurations[*pos] = value;
}

bool flagValue(std::string_view v) { return v == "1"; }

// Clears what the file replaces (step 7 of a load).
void clearForFile(PlayerState& state) {
  state.libraryPaths.clear();
  state.libraryDurations.clear();
  state.librarySearchKeys.clear();
  state.libraryLookup.reset();
  state.playlists.clear();
  state.libraryIndexes.clear();
  clearSearchHits(state);
  state.playlistRow = 0;
  state.libraryScroll = 0;
  state.shuffle = false;
  state.sourceIsPlaylist = false;
  state.lastScanNs = 0;
  state.currentIndex = 0;
  state.shownPlaylist = 0;
  state.currentPlaylist = 0;
  state.currentItem = 0;
  state.queueScroll = 0;
  state.libraryRow = 0;
  state.includeMarkdown = false;
  state.renameFocused = false;
  state.renameText.clear();
  state.includeAudio = true;
  state.includeVideo = true;
}

void commonEnd(PlayerState& state) {
  ensurePlayerDefaults(state);
  state.playlistRow = 0;
  state.queueScroll = 0;
  state.shownPlaylist = 0;
  state.currentPlaylist = 0;
  state.sourceIsPlaylist = false;
  if (state.libraryPaths.empty())
    state.currentItem = 0;
  else if (state.currentItem >= state.libraryPaths.size())
    state.currentItem = state.libraryPaths.size() - 1;
}

std::uint64_t limitToLast(std::uint64_t value, std::size_t count) {
  if (count == 0) return 0;
  return value < count ? value : count - 1;
}

// Splits at line feeds and drops the carriage returns that end a line.
template <typename F>
void forEachLine(std::string_view content, F&& f) {
  std::size_t start = 0;
  bool first = true;
  while (start <= content.size()) {
    auto nl = content.find('\n', start);
    bool last = nl == std::string_view::npos;
    std::string_view line = content.substr(start, last ? std::string_view::npos : nl - start);
    // The text after the final line feed is no line of its own.
    if (last && line.empty() && start > 0) break;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line, first);
    first = false;
    if (last) break;
    start = nl + 1;
  }
}

void readCurrentForm(PlayerState& state, std::string_view content) {
  HeaderValues h;
  Section section = Section::none;
  std::size_t target = 0;  // the index or playlist being filled
  PathSet seen;
  forEachLine(content, [&](std::string_view line, bool first) {
    if (first || line.empty() || line == kPlayerStateHeader) return;
    auto value = [&](std::string_view key) -> std::optional<std::string_view> {
      if (startsWith(line, key)) return line.substr(key.size());
      return std::nullopt;
    };
    if (auto v = value("#selected:")) { h.selected = parseHeaderUnsigned(*v); return; }
    if (auto v = value("#selected_index:")) { h.selectedIndex = parseHeaderUnsigned(*v); return; }
    if (auto v = value("#current_source:")) { h.sourceIsPlaylist = *v == "playlist"; return; }
    if (auto v = value("#current_index:")) { h.currentIndex = parseHeaderUnsigned(*v); return; }
    if (auto v = value("#current_playlist:")) {
      h.currentPlaylist = parseHeaderUnsigned(*v);
      return;
    }
    if (auto v = value("#shuffle:")) { state.shuffle = flagValue(*v); return; }
    if (auto v = value("#last_scan_ns:")) {
      state.lastScanNs = parseHeaderInteger(*v).value_or(0);
      return;
    }
    if (auto v = value("#include_audio:")) { state.includeAudio = flagValue(*v); return; }
    if (auto v = value("#include_video:")) { state.includeVideo = flagValue(*v); return; }
    if (auto v = value("#include_markdown:")) { state.includeMarkdown = flagValue(*v); return; }
    if (auto v = value("#include_music:")) {
      if (flagValue(*v)) state.includeAudio = true;
      return;
    }
    if (line == "[L]") { section = Section::library; return; }
    if (line == "[M]") { section = Section::durations; return; }
    if (startsWith(line, "[I]")) {
      state.libraryIndexes.push_back(LibraryIndex{std::string(line.substr(3)), {}});
      section = Section::index;
      target = state.libraryIndexes.size() - 1;
      return;
    }
    if (startsWith(line, "[P]")) {
      state.playlists.push_back(Playlist{std::string(line.substr(3)), {}});
      section = Section::playlist;
      target = state.playlists.size() - 1;
      seen.clear();
      return;
    }
    if (line == "[/I]" || line == "[/L]" || line == "[/M]" || line == "[/P]") {
      section = Section::none;
      if (line == "[/P]") seen.clear();
      return;
    }
    switch (section) {
      case Section::index: addIndexRoot(state.libraryIndexes[target], line); break;
      case Section::library: addSavedLibraryItem(state, line); break;
      case Section::durations: parseDurationLine(state, line); break;
      case Section::playlist: addPlaylistPath(state.playlists[target], line, seen); break;
      case Section::none: break;
    }
  });
  ensurePlayerDefaults(state);
  state.currentIndex = limitToLast(h.selectedIndex, state.libraryIndexes.size());
  if (h.sourceIsPlaylist) {
    std::uint64_t p = limitToLast(h.currentPlaylist, state.playlists.size());
    state.currentItem = limitToLast(h.currentIndex, state.playlists[p].items.size());
  } else {
    state.currentItem = limitToLast(h.currentIndex, state.libraryPaths.size());
  }
  (void)h.selected;  // every load ends with the first playlist shown
  commonEnd(state);
}

void readLegacyForm(PlayerState& state, std::string_view content) {
  state.playlists.push_back(Playlist{"Queue", {}});
  std::uint64_t current = 0;
  bool shuffle = false;
  PathSet seen;
  forEachLine(content, [&](std::string_view line, bool) {
    if (line.empty()) return;
    if (line.size() >= 9 && startsWith(line, "#current:")) {
      current = parseHeaderUnsigned(line.substr(9));
      return;
    }
    if (line.size() >= 9 && startsWith(line, "#shuffle:")) {
      shuffle = flagValue(line.substr(9));
      return;
    }
    auto pos = addSavedLibraryItem(state, line);
    // The library's own copy outlives the set; the playlist gets its own copy.
    if (pos) addPlaylistPath(state.playlists[0], state.libraryPaths[*pos], seen);
  });
  state.currentItem = limitToLast(current, state.playlists[0].items.size());
  state.shuffle = shuffle;
  commonEnd(state);
}

void addRootCandidate(std::vector<std::string>& list, std::unordered_set<std::string>& seen,
                      const std::string& path) {
  std::string resolved = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    resolved = real;
    std::free(real);
  }
  if (seen.contains(resolved)) return;
  if (!isDirectory(resolved)) return;
  seen.insert(resolved);
  list.push_back(std::move(resolved));
}

std::string loadFailedStatus(Error e) {
  return strCat("player state not loaded (", e, "); saving is off");
}

}  // namespace

std::optional<__int128> parseHeaderInteger(std::string_view text) {
  bool neg = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
  constexpr unsigned __int128 kMaxPositive = (static_cast<unsigned __int128>(1) << 127) - 1;
  const unsigned __int128 limit = neg ? kMaxPositive + 1 : kMaxPositive;
  unsigned __int128 mag = 0;
  for (char c : text) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    if (mag > (limit - d) / 10) return std::nullopt;
    mag = mag * 10 + d;
  }
  if (neg) return mag == kMaxPositive + 1 ? std::numeric_limits<__int128>::min()
                                          : -static_cast<__int128>(mag);
  return static_cast<__int128>(mag);
}

std::uint64_t parseHeaderUnsigned(std::string_view text) {
  auto v = parseHeaderInteger(text);
  if (!v || *v < 0 || *v > static_cast<__int128>(std::numeric_limits<std::uint64_t>::max()))
    return 0;
  return static_cast<std::uint64_t>(*v);
}

Result<std::string> playlistFilePath() {
  auto home = homeDir();
  if (!home) return Unexpected(Error::EnvironmentVariableNotFound);
  return strCat(*home, "/.orrindal/player_playlist.m3u");
}

void ensurePlayerDefaults(PlayerState& state) {
  if (state.playlists.empty()) state.playlists.push_back(Playlist{"Queue", {}});
  if (state.libraryIndexes.empty()) {
    state.libraryIndexes.push_back(LibraryIndex{"Local Media", {}});
    state.currentIndex = 0;
    addIndexRoot(state.libraryIndexes[0], playerFolders().defaultRoot);
  }
}

void autoDetectMediaRoots(PlayerState& state) {
  auto home = homeDir();
  if (!home) return;
  PlayerFolders folders = playerFolders();
  std::vector<std::string> list;
  std::unordered_set<std::string> seen;
  for (const std::string& name : folders.homeFolderNames)
    addRootCandidate(list, seen, joinPathSlash(*home, name));
  for (const std::string& folder : folders.fixedFolders) addRootCandidate(list, seen, folder);
  state.rootCandidates = std::move(list);
}

void readPlayerStateText(PlayerState& state, std::string_view content) {
  clearForFile(state);
  std::string_view firstLine = content.substr(0, content.find('\n'));
  while (!firstLine.empty() && firstLine.back() == '\r') firstLine.remove_suffix(1);
  if (firstLine == kPlayerStateHeader)
    readCurrentForm(state, content);
  else
    readLegacyForm(state, content);
}

Result<> loadPlayerState(PlayerState& state) {
  if (state.initialised) return {};
  state.initialised = true;
  ensurePlayerDefaults(state);
  refreshSearchQuery(state);
  if (state.stateFileLoaded) return {};
  state.stateFileLoaded = true;

  auto fail = [&](Error e) -> Result<> {
    state.savingEnabled = false;
    setPlayerStatus(state, loadFailedStatus(e));
    return Unexpected(e);
  };
  auto path = playlistFilePath();
  if (!path) return fail(path.error());
  // An oversized file is refused before any of it is read.
  if (auto size = fileSize(*path); size && *size > kPlayerStateFileCap)
    return fail(Error::StreamTooLong);
  auto content = readRegularFileCapped(*path, kPlayerStateFileCap + 1);
  if (!content && content.error() != Error::FileNotFound) return fail(content.error());
  if (content) {
    if (content->size() > kPlayerStateFileCap) return fail(Error::StreamTooLong);
    readPlayerStateText(state, *content);
  }

  autoDetectMediaRoots(state);
  ensurePlayerDefaults(state);
  refreshSearchQuery(state);
  if (!state.libraryPaths.empty()) {
    setPlayerStatus(state, strCat("loaded ", state.libraryPaths.size(), " library items across ",
                                  state.playlists.size(), " playlists"));
    if (currentTrackPath(state))
      logInfo("player: restored selection index=", state.currentItem);
  } else if (!state.rootCandidates.empty()) {
    setPlayerStatus(state, "library empty; click Auto or choose a scan root");
  } else {
    setPlayerStatus(state, "no media roots found yet; paste a folder path to index");
  }
  return {};
}

std::string formatPlayerStateFile(const PlayerState& state) {
  std::string out;
  auto line = [&](auto&&... parts) {
    (detail::appendPart(out, parts), ...);
    out.push_back('\n');
  };
  auto flag = [](bool b) { return b ? "1" : "0"; };
  line(kPlayerStateHeader);
  line("#selected:", state.shownPlaylist);
  line("#selected_index:", state.currentIndex);
  line("#current_source:", state.sourceIsPlaylist ? "playlist" : "library");
  line("#current_index:", state.currentItem);
  line("#current_playlist:", state.currentPlaylist);
  line("#shuffle:", flag(state.shuffle));
  line("#last_scan_ns:", formatInt128(state.lastScanNs));
  line("#include_audio:", flag(state.includeAudio));
  line("#include_video:", flag(state.includeVideo));
  line("#include_markdown:", flag(state.includeMarkdown));
  for (const LibraryIndex& index : state.libraryIndexes) {
    line("[I]", index.name);
    for (const std::string& root : index.roots) line(root);
    line("[/I]");
  }
  line("[L]");
  for (const std::string& p : state.libraryPaths) line(p);
  line("[/L]");
  line("[M]");
  for (std::size_t i = 0; i < state.libraryPaths.size() && i < state.libraryDurations.size(); ++i) {
    if (!(state.libraryDurations[i] > 0)) continue;
    char num[64];
    std::snprintf(num, sizeof num, "%.3f", state.libraryDurations[i]);
    line(std::string_view(num), '\t', state.libraryPaths[i]);
  }
  line("[/M]");
  for (const Playlist& pl : state.playlists) {
    line("[P]", pl.name);
    for (const std::string& item : pl.items) line(item);
    line("[/P]");
  }
  return out;
}

Result<> savePlayerState(PlayerState& state) {
  if (!state.savingEnabled) return {};
  auto path = playlistFilePath();
  if (!path) return Unexpected(path.error());
  if (auto made = makeDir(std::string(dirName(*path))); !made) return Unexpected(made.error());
  std::string text = formatPlayerStateFile(state);
  // The reader refuses a file over the cap, so such a file would lose everything at the next
  // start; the old file is kept instead.
  if (text.size() > kPlayerStateFileCap) return Unexpected(Error::FileTooLarge);
  if (auto written = writeFileAtomic(*path, text, 0600); !written)
    return Unexpected(written.error());
  setPlayerStatus(state, strCat("saved ", state.playlists.size(), " playlists"));
  return {};
}

}  // namespace orrindal
