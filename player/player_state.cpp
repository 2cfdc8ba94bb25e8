// The player state record's small operations: media kinds, the current item, the hashed library
// lookup, library growth and removal, status messages and the release back to the initial image.
#include "player/player_state.h"

#include <functional>
#include <mutex>

#include "player/library_search.h"
#include "player/playback.h"

namespace orrindal {

namespace {

constexpr std::size_t kMaxExtensionBytes = 16;

// The extension (last '.' of the whole path to the end), lower-cased, when it can match.
std::optional<std::string> lowerExtension(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view ext = path.substr(dot);
  if (ext.size() > kMaxExtensionBytes) return std::nullopt;
  std::string lower(ext);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool extensionIn(std::string_view path, std::initializer_list<std::string_view> table) {
  auto ext = lowerExtension(path);
  if (!ext) return false;
  for (std::string_view e : table)
    if (*ext == e) return true;
  return false;
}

std::mutex& foldersMutex() {
  static std::mutex m;
  return m;
}

PlayerFolders& foldersStore() {
  static PlayerFolders folders;
  return folders;
}

std::uint64_t hashPath(std::string_view path) { return std::hash<std::string_view>{}(path); }

}  // namespace

const PlayerFolders& playerFolders() {
  std::lock_guard lock(foldersMutex());
  return foldersStore();
}

void setPlayerFolders(PlayerFolders folders) {
  std::lock_guard lock(foldersMutex());
  foldersStore() = std::move(folders);
}

bool isVideoPath(std::string_view path) {
  return extensionIn(path, {".mp4", ".mkv", ".avi", ".webm", ".mov", ".flv", ".wmv"});
}

bool isAudioPath(std::string_view path) {
  return extensionIn(path, {".mp3", ".opus", ".flac", ".wav", ".m4a", ".aac", ".ogg", ".wma"});
}

std::optional<std::string_view> currentTrackPath(const PlayerState& state) {
  if (state.sourceIsPlaylist) {
    if (state.currentPlaylist >= state.playlists.size()) return std::nullopt;
    const auto& items = state.playlists[state.currentPlaylist].items;
    if (state.currentItem >= items.size()) return std::nullopt;
    return items[state.currentItem];
  }
  if (state.currentItem >= state.libraryPaths.size()) return std::nullopt;
  return state.libraryPaths[state.currentItem];
}

std::optional<std::uint64_t> indexOfPath(const std::vector<std::string>& list,
                                         std::string_view path) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == path) return i;
  return std::nullopt;
}

// PathLookup: open addressing with linear probing, at most half full.

void PathLookup::reset() {
  slots_.clear();
  covered_ = 0;
}

void PathLookup::grow(const std::vector<std::string>& paths) {
  std::size_t size = slots_.empty() ? 64 : slots_.size() * 2;
  slots_.assign(size, 0);
  std::uint64_t covered = covered_;
  covered_ = 0;
  for (std::uint64_t i = 0; i < covered; ++i) insert(paths, i);
}

void PathLookup::insert(const std::vector<std::string>& paths, std::uint64_t pos) {
  if ((covered_ + 1) * 2 > slots_.size()) grow(paths);
  std::size_t mask = slots_.size() - 1;
  std::size_t i = hashPath(paths[pos]) & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = pos + 1;
  ++covered_;
}

void PathLookup::sync(const std::vector<std::string>& paths) {
  if (covered_ > paths.size()) reset();
  while (covered_ < paths.size()) insert(paths, covered_);
}

std::optional<std::uint64_t> PathLookup::find(const std::vector<std::string>& paths,
                                              std::string_view path) {
  sync(paths);
  if (slots_.empty()) return std::nullopt;
  std::size_t mask = slots_.size() - 1;
  std::optional<std::uint64_t> best;
  for (std::size_t i = hashPath(path) & mask; slots_[i] != 0; i = (i + 1) & mask) {
    std::uint64_t pos = slots_[i] - 1;
    // Paths read from a file may repeat only if a caller bypassed the library rule; the first
    // position wins, as with a linear scan.
    if (paths[pos] == path && (!best || pos < *best)) best = pos;
  }
  return best;
}

std::optional<std::uint64_t> libraryPosition(PlayerState& state, std::string_view path) {
  return state.libraryLookup.find(state.libraryPaths, path);
}

std::uint64_t appendLibraryItem(PlayerState& state, std::string path) {
  bool keysCover = state.librarySearchKeys.size() == state.libraryPaths.size();
  std::uint64_t pos = state.libraryPaths.size();
  if (keysCover) state.librarySearchKeys.push_back(buildSearchKeys(path));
  state.libraryPaths.push_back(std::move(path));
  state.libraryDurations.push_back(0.0);
  return pos;
}

void removeLibraryItem(PlayerState& state, std::uint64_t pos) {
  if (pos >= state.libraryPaths.size()) return;
  state.libraryPaths.erase(state.libraryPaths.begin() + static_cast<std::ptrdiff_t>(pos));
  if (pos < state.libraryDurations.size())
    state.libraryDurations.erase(state.libraryDurations.begin() +
                                 static_cast<std::ptrdiff_t>(pos));
  if (pos < state.librarySearchKeys.size())
    state.librarySearchKeys.erase(state.librarySearchKeys.begin() +
                                  static_cast<std::ptrdiff_t>(pos));
  state.libraryLookup.reset();
}

void setPlayerStatus(PlayerState& state, std::string_view text) {
  state.statusText.assign(text);
  state.statusFrames = kStatusFrames;
}

void setPlayerStatusIfFits(PlayerState& state, std::string_view text) {
  if (text.size() > decltype(state.statusText)::capacity()) return;
  setPlayerStatus(state, text);
}

void deinitPlayerState(PlayerState& state) {
  stopPlayerProcess(state);
  abandonPlaybackJobs(state);
  for (ThumbnailSlot& slot : state.thumbnails) {
    if (slot.loaded) UnloadTexture(slot.texture);
    slot = ThumbnailSlot{};
  }
  state = PlayerState{};
}

}  // namespace orrindal
