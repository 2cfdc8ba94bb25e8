// The player state record's small operations: media kinds, the current item, the hashed library
// lookup, library growth and removal, status messages and the release back to the initial image.
#include "player/player_state.h"

#include <mutex>

#include "player/library_search.h"
#include "player/playback.h"

namespace orrindal {

namespace {

// Longest extension, dot included, that can match; it also sizes the stack buffer in extensionIn,
// so a longer one returns false before any copy.
constexpr std::size_t kMaxExtensionBytes = 16;

// Whether the extension (last '.' of the whole path to the end), ASCII case ignored, is one of
// `table`'s (lower-case) entries. Runs for every file a scan meets, so it never allocates.
bool extensionIn(std::string_view path, std::initializer_list<std::string_view> table) {
  // The search covers the whole path, so "/a.b/song" yields ".b/song", which no table entry
  // matches.
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = path.substr(dot);
  if (ext.size() > kMaxExtensionBytes) return false;
  char lower[kMaxExtensionBytes];
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    // Only ASCII letters are folded; other bytes, including those of multi-byte characters, are
    // compared unchanged.
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view key(lower, ext.size());
  for (std::string_view e : table)
    if (key == e) return true;
  return false;
}

// Function-local statics are built on first use, and C++ makes that first construction
// thread-safe.
std::mutex& foldersMutex() {
  static std::mutex m;
  return m;
}

PlayerFolders& foldersStore() {
  static PlayerFolders folders;
  return folders;
}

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
  // Both the playlist index and the item index are checked, so a state whose indexes outran its
  // lists gives nothing rather than reading out of range.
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

std::optional<std::uint64_t> indexOfPath(const PathList& list, std::string_view path) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == path) return i;
  return std::nullopt;
}

std::optional<std::uint64_t> libraryPosition(PlayerState& state, std::string_view path) {
  return state.libraryLookup.find(state.libraryPaths, path);
}

std::uint64_t appendLibraryItem(PlayerState& state, std::string_view path) {
  // The worker is stopped before the lists grow, because it reads the library while it builds
  // keys.
  stopSearchKeyWorker(state);
  // Keys are added only when they already cover every path, which keeps them a prefix. For
  // example, 3 paths with 3 keys become 4 and 4, while 3 paths with 2 keys get no key now and
  // leave the rest to the worker.
  bool keysCover = state.librarySearchKeys.size() == state.libraryPaths.size();
  std::uint64_t pos = state.libraryPaths.size();
  if (keysCover && state.searchKeysOnAdd) state.librarySearchKeys.push_back(buildSearchKeys(path));
  state.libraryPaths.push_back(path);
  state.libraryDurations.push_back(0.0);
  return pos;
}

void removeLibraryItem(PlayerState& state, std::uint64_t pos) {
  // An out-of-range position returns before the worker is stopped, leaving the state untouched.
  if (pos >= state.libraryPaths.size()) return;
  stopSearchKeyWorker(state);
  state.libraryPaths.erase(pos);
  // Durations and keys may be shorter than the paths (the keys are only a prefix), so each erase
  // is guarded by its own size.
  if (pos < state.libraryDurations.size())
    state.libraryDurations.erase(state.libraryDurations.begin() + static_cast<std::ptrdiff_t>(pos));
  if (pos < state.librarySearchKeys.size())
    state.librarySearchKeys.erase(state.librarySearchKeys.begin() +
                                  static_cast<std::ptrdiff_t>(pos));
  // Every position after `pos` moved down by one, so the hashed lookup is cleared rather than
  // patched.
  state.libraryLookup.reset();
}

void setPlayerStatus(PlayerState& state, std::string_view text) {
  state.statusText.assign(text);
  state.statusFrames = kStatusFrames;
}

void setPlayerStatusIfFits(PlayerState& state, std::string_view text) {
  // Unlike setPlayerStatus, which cuts the text, an overlong text is dropped whole.
  if (text.size() > decltype(state.statusText)::capacity()) return;
  setPlayerStatus(state, text);
}

void deinitPlayerState(PlayerState& state) {
  stopPlayerProcess(state);
  abandonPlaybackJobs(state);
  // Textures are unloaded here because assigning PlayerState{} below only overwrites the slot
  // handles.
  for (ThumbnailSlot& slot : state.thumbnails) {
    if (slot.loaded) UnloadTexture(slot.texture);
    slot = ThumbnailSlot{};
  }
  // The worker is joined before the assignment frees the library it reads.
  state.keyWorker.reset();
  state = PlayerState{};
}

}  // namespace orrindal
