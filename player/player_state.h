// The media player's whole state: the library (parallel lists of paths, durations and search
// keys), the named indexes of root folders, the playlists with the play queue, the playback of
// the one current item, the Player tab's text boxes and view positions, and its status message.
//
// A state is created as `PlayerState{}` (the initial image), filled by loadPlayerState
// (player/state_file.h), grown by the scans (player/library_scan.h), searched
// (player/library_search.h), played (player/playback.h) and released by deinitPlayerState,
// which puts the initial image back. One thread uses a state at a time; it has no lock.
//
// Library rule: add and remove library items only through appendLibraryItem and
// removeLibraryItem, which keep paths, durations, search keys and the hashed path lookup in step.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/raylib.h"
#include "platform/error.h"
#include "platform/process.h"
#include "player/library_search_run.h"
#include "player/path_list.h"
#include "player/track_end.h"
#include "ui/fixed_text.h"

namespace orrindal {

// A text box or message of bounded length kept inside the record: editing it never allocates.
// Writers never store more than `MaxLen` bytes; longer texts are cut at a character boundary.
template <std::size_t MaxLen>
using FixedText = ui::FixedText<MaxLen>;

// A named set of root folders; each root is a canonical folder path (or the text as entered when
// it could not be resolved), unique within the index. Names may be empty and need not be unique.
struct LibraryIndex {
  std::string name;
  std::vector<std::string> roots;
};

// A named list of media paths, unique within the list; items need not be library items.
struct Playlist {
  std::string name;
  std::vector<std::string> items;
};

// Where the player looks for media when nothing is configured.
struct PlayerFolders {
  // The first index's root folder (added only when it exists).
  std::string defaultRoot = "/bulkvol/data/music";
  // Folder names tried below the home folder, then fixed folders, for autoDetectMediaRoots.
  std::vector<std::string> homeFolderNames{"music",  "musik",  "musique", "video",
                                           "videos", "movies", "films"};
  std::vector<std::string> fixedFolders{"/bulkvol/data/music", "/bulkvol/data/music/music2",
                                        "/bulkvol/data/code/music", "/bulkvol/data/code/videos"};
};
// The process-wide folder setting; change it before any state is loaded.
const PlayerFolders& playerFolders();
void setPlayerFolders(PlayerFolders folders);

inline constexpr std::size_t kWaveformBars = 200;
inline constexpr std::size_t kThumbnailSlots = 100;
inline constexpr std::uint32_t kStatusFrames = 180;
// Playback speeds selected by speedIndex (values above 4 read as 4).
inline constexpr std::array<double, 5> kPlaybackSpeeds{1.0, 1.25, 1.5, 1.75, 2.0};

struct ThumbnailSlot {
  Texture2D texture{};
  bool loaded = false;
};

// The worker thread that builds the library's missing search keys off the window's thread
// (player/library_search.h). Destroying it stops and joins it.
class SearchKeyWorker;
struct SearchKeyWorkerStop {
  void operator()(SearchKeyWorker* worker) const noexcept;
};

struct PlayerState {
  // First, so that replacing a state stops its worker before the library it reads goes; the
  // destructor stops it first too. Stopped (its keys kept) before any change of the library.
  std::unique_ptr<SearchKeyWorker, SearchKeyWorkerStop> keyWorker;

  PlayerState() = default;
  PlayerState(PlayerState&&) = default;
  PlayerState& operator=(PlayerState&&) = default;
  ~PlayerState() { keyWorker.reset(); }

  // Load bookkeeping (player/state_file.h).
  bool initialised = false;      // set by the first loadPlayerState; later calls do nothing
  bool stateFileLoaded = false;  // the file was read (or found missing) once
  bool savingEnabled = true;     // cleared when the file could not be loaded, so it is never
                                 // replaced by defaults

  // The library: item i is position i of each list.
  PathList libraryPaths;
  std::vector<double> libraryDurations;       // seconds, 0 for none
  std::vector<SearchKeys> librarySearchKeys;  // a prefix of the library
  PathLookup libraryLookup;                   // hashed path -> position over libraryPaths
  // An item added while the keys cover the library gets its keys at once; the keys of a loaded
  // library are built later, off the window's thread (player/library_search.h). The headless
  // reindex, which never searches, turns this off.
  bool searchKeysOnAdd = true;

  bool includeAudio = true;
  bool includeVideo = true;
  bool includeMarkdown = false;  // saved, otherwise unused
  __int128 lastScanNs = 0;       // nanoseconds since 1970 of the last scan; 0 never

  std::vector<std::string> rootCandidates;  // existing media folders (autoDetectMediaRoots)
  std::vector<LibraryIndex> libraryIndexes;
  std::uint64_t currentIndex = 0;
  std::vector<Playlist> playlists;  // the first is "Queue" by default
  std::uint64_t shownPlaylist = 0;
  std::uint64_t currentPlaylist = 0;
  bool sourceIsPlaylist = false;  // the current item comes from currentPlaylist, else library
  std::uint64_t currentItem = 0;
  bool shuffle = false;

  // Playback (player/playback.h).
  // The running ffplay: whether one runs (active), when it started and when it ended (steady
  // clock), and its error output.
  TrackRun playerRun;
  std::optional<EndedPlay> endedPlay;  // a track that ended, until its end is judged
  double startPosition = 0;  // media seconds the child started from; resume point if paused
  std::uint32_t framesSinceLaunch = 0;
  bool playing = false;
  bool paused = false;
  double currentDuration = 0;  // seconds, 0 for none
  bool durationKnown = false;
  Child probeChild;  // ffprobe duration probe, stdout on a pipe
  bool probeRunning = false;
  Child waveJob;  // ffmpeg waveform extraction; not running() when there is none
  std::array<float, kWaveformBars> waveform{};  // 0..1 per bar
  bool waveReady = false;
  float volume = 0.72f;
  std::uint64_t speedIndex = 0;
  bool videoFullscreen = false;

  // Search (player/library_search.h, player/semantic_search.h).
  FixedText<255> searchText;
  FixedText<255> searchQuery;  // trimmed, lower-cased
  FixedText<255> searchKey;    // letters and digits of the query, as the keys fold them
  std::uint64_t searchCursor = 0;
  std::vector<SearchHit> searchHits;  // descending score, equal scores in insertion order
  // The running search's own lists and its near-duplicate index (player/library_search.cpp).
  LibrarySearchRun searchRun;
  bool searchDirty = false;
  bool semanticSearch = false;
  FixedText<255> searchServiceUrl = initialServiceUrl();
  bool searchFocused = false;

  // Text boxes and view positions of the Player tab.
  FixedText<511> addPathText;
  bool addPathFocused = false;
  FixedText<95> playlistNameText;
  bool playlistNameFocused = false;
  FixedText<95> renameText;
  bool renameFocused = false;
  std::uint64_t libraryRow = 0;
  std::uint64_t libraryScroll = 0;
  std::uint64_t playlistRow = 0;
  std::uint64_t queueScroll = 0;
  double lastClickTime = -1.0;  // window-clock seconds of the last row click; -1 none
  std::uint64_t lastClickRow = 0;
  bool lastClickInQueue = false;
  bool speedMenuOpen = false;
  bool volumeDragging = false;
  std::uint8_t volumeDragSlider = 0;  // 1 now-playing card, 2 bottom bar
  std::array<ThumbnailSlot, kThumbnailSlots> thumbnails{};
  std::uint64_t thumbnailNext = 0;
  bool thumbnailsScanned = false;

  FixedText<160> statusText;
  std::uint32_t statusFrames = 0;

  static FixedText<255> initialServiceUrl() {
    FixedText<255> t;
    t.assign("http://127.0.0.1:8080");
    return t;
  }
};

// Media kinds by the extension (from the last '.' of the whole path, ASCII case ignored, at most
// 16 bytes). Video first when a caller needs one kind; the sets are disjoint.
bool isVideoPath(std::string_view path);
bool isAudioPath(std::string_view path);
inline bool isMediaPath(std::string_view path) { return isVideoPath(path) || isAudioPath(path); }

// The current item's path (borrowed from the state), or nothing when an index is out of range.
std::optional<std::string_view> currentTrackPath(const PlayerState& state);
// Position of the first entry exactly equal to `path` (linear scan), or nothing.
std::optional<std::uint64_t> indexOfPath(const std::vector<std::string>& list,
                                         std::string_view path);
std::optional<std::uint64_t> indexOfPath(const PathList& list, std::string_view path);
// Position of `path` in the library through the hashed lookup, or nothing.
std::optional<std::uint64_t> libraryPosition(PlayerState& state, std::string_view path);

// Appends a path that is not yet in the library with a duration of 0; its search keys are built
// only when the key list covers every earlier item (and searchKeysOnAdd is set). Returns the new
// position.
std::uint64_t appendLibraryItem(PlayerState& state, std::string_view path);
// Removes library item `pos` with its duration and keys; later items move down by one. The hit
// list refers to positions, so callers restart the search (refreshSearchQuery) afterwards.
void removeLibraryItem(PlayerState& state, std::uint64_t pos);

// The Player tab's status: the text cut to 160 bytes, shown for 180 frames.
void setPlayerStatus(PlayerState& state, std::string_view text);
// The same, but a text over 160 bytes leaves the status unchanged.
void setPlayerStatusIfFits(PlayerState& state, std::string_view text);

// Stops playback, abandons (ends and reaps) the probe and waveform jobs, unloads thumbnails,
// frees every list and puts the initial image back; the state can then be loaded again.
void deinitPlayerState(PlayerState& state);

// The separators of a media path's base name (baseName in platform/fs): '/' and '\\'.
inline constexpr std::string_view kMediaPathSeparators = "/\\";

}  // namespace orrindal
