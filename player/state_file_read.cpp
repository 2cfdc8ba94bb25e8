// Reading the player state file in its current and legacy forms, line by line as the file is
// read, so a large library is held once (in the state's lists) and never beside the whole text.
#include <sys/stat.h>
#include <unistd.h>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/fs.h"
#include "platform/text.h"
#include "player/library_scan.h"
#include "player/library_search.h"
#include "player/state_file.h"

namespace orrindal {

namespace {

constexpr std::string_view kBlank = " \t\r\n";
// Bytes read from the file at a time.
constexpr std::size_t kReadChunk = 64u << 10;
// A low guess at the length of a library line, for sizing the library's hash table before a
// load, and a line length few libraries go below, for its lists: room they never fill costs no
// memory (its pages are never touched), while a list that grows copies itself.
constexpr std::size_t kBytesPerLibraryLine = 128;
constexpr std::size_t kFewestBytesPerLibraryLine = 48;

// Header values collected while reading the current form; applied after the last line.
struct HeaderValues {
  std::uint64_t selectedIndex = 0;
  bool sourceIsPlaylist = false;
  std::uint64_t currentIndex = 0;
  std::uint64_t currentPlaylist = 0;
};

enum class Form { undecided, current, legacy };
enum class Section { none, index, library, durations, playlist };

bool flagValue(std::string_view v) { return v == "1"; }

std::uint64_t limitToLast(std::uint64_t value, std::size_t count) {
  if (count == 0) return 0;
  return value < count ? value : count - 1;
}

// Clears what the file replaces (step 7 of a load).
void clearForFile(PlayerState& state) {
  state.keyWorker.reset();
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
  state.currentItem = limitToLast(state.currentItem, state.libraryPaths.size());
}

// Reads the lines of one state file into a state, in either form (decided by the first line).
class StateFileReader {
 public:
  explicit StateFileReader(PlayerState& state) : state_(state) { clearForFile(state_); }

  // One line without its line feed; carriage returns at its end are dropped here.
  void line(std::string_view text) {
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (form_ == Form::undecided) {
      if (text == kPlayerStateHeader) {
        form_ = Form::current;
        return;
      }
      startLegacy();
    }
    if (form_ == Form::current)
      currentLine(text);
    else
      legacyLine(text);
  }

  // After the last line: the collected header values and the common end of a load.
  void finish() {
    placeLibraryLines();
    if (form_ == Form::undecided) startLegacy();
    if (form_ == Form::current) {
      ensurePlayerDefaults(state_);
      state_.currentIndex = limitToLast(header_.selectedIndex, state_.libraryIndexes.size());
      if (header_.sourceIsPlaylist) {
        std::uint64_t p = limitToLast(header_.currentPlaylist, state_.playlists.size());
        state_.currentItem = limitToLast(header_.currentIndex, state_.playlists[p].items.size());
      } else {
        state_.currentItem = limitToLast(header_.currentIndex, state_.libraryPaths.size());
      }
      // "#selected:" is read and dropped: every load ends with the first playlist shown.
    } else {
      state_.currentItem = limitToLast(legacyCurrent_, state_.playlists[0].items.size());
      state_.shuffle = legacyShuffle_;
    }
    commonEnd(state_);
  }

 private:
  void startLegacy() {
    form_ = Form::legacy;
    state_.playlists.push_back(Playlist{"Queue", {}});
    startPlaylist();
  }

  // The playlist being filled changed: its duplicate test starts empty.
  void startPlaylist() { seen_.reset(); }

  // A library path read from the file; returns the item's position, or nothing when the line is
  // no media path. Paths are taken as written: no existence test, no search keys.
  std::optional<std::uint64_t> addSavedLibraryItem(std::string_view path) {
    if (path.empty() || !isMediaPath(path)) return std::nullopt;
    return state_.libraryLookup
        .findOrAppend(state_.libraryPaths, path,
                      [&] {
                        state_.libraryPaths.push_back(path);
                        state_.libraryDurations.push_back(0.0);
                      })
        .first;
  }

  // A library line of the current form: appended at once; repeats are dropped when the section
  // ends (placeLibraryLines), so the hash table is filled in one pass that reads it ahead.
  void addLibraryLine(std::string_view path) {
    if (path.empty() || !isMediaPath(path)) return;
    state_.libraryPaths.push_back(path);
    state_.libraryDurations.push_back(0.0);
    libraryPending_ = true;
  }

  // Hashes the library lines read since the last call and drops each one that repeats an earlier
  // path (the first stays, as a per-line test would keep it).
  void placeLibraryLines() {
    if (!libraryPending_) return;
    libraryPending_ = false;
    std::vector<std::uint64_t> repeats = state_.libraryLookup.placeAppended(state_.libraryPaths);
    if (repeats.empty()) return;
    PathList kept;
    std::vector<double> durations;
    kept.reserve(state_.libraryPaths.size() - repeats.size());
    durations.reserve(state_.libraryPaths.size() - repeats.size());
    std::size_t next = 0;
    for (std::uint64_t i = 0; i < state_.libraryPaths.size(); ++i) {
      if (next < repeats.size() && repeats[next] == i) {
        ++next;
        continue;
      }
      kept.push_back(state_.libraryPaths[i]);
      durations.push_back(i < state_.libraryDurations.size() ? state_.libraryDurations[i] : 0.0);
    }
    state_.libraryPaths = std::move(kept);
    state_.libraryDurations = std::move(durations);
    state_.libraryLookup.reset();
  }

  // A root folder read from the file, added as addIndexRoot adds it. Roots are unique within an
  // index only, and a damaged or hand-edited file may name one folder in thousands of blocks:
  // each distinct line is resolved, opened and warned about once per load.
  void addSavedRoot(LibraryIndex& index, std::string_view line) {
    auto [known, fresh] = savedRoots_.try_emplace(std::string(line));
    if (fresh) {
      LibraryIndex probe;
      if (addIndexRoot(probe, line)) known->second = std::move(probe.roots.front());
    }
    if (known->second && !indexOfPath(index.roots, *known->second))
      index.roots.push_back(*known->second);
  }

  // The playlist's duplicate test looks items up by position in the playlist itself, never
  // through views, so it holds nothing that moves when the lists grow.
  void addPlaylistPath(Playlist& playlist, std::string_view path) {
    if (path.empty() || seen_.find(playlist.items, path)) return;
    playlist.items.emplace_back(path);
  }

  void parseDurationLine(std::string_view text) {
    auto tab = text.find('\t');
    if (tab == std::string_view::npos) return;
    std::string_view num = text.substr(0, tab);
    double value = 0;
    auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), value);
    // Only finite, positive values are durations; anything else is ignored.
    if (ec != std::errc() || end != num.data() + num.size() || !std::isfinite(value) ||
        !(value > 0))
      return;
    std::string_view path = trim(text.substr(tab + 1), kBlank);
    auto pos = libraryPosition(state_, path);
    if (pos && *pos < state_.libraryDurations.size()) state_.libraryDurations[*pos] = value;
  }

  // Header keys are taken wherever they stand; returns whether the line was one.
  bool headerLine(std::string_view text) {
    auto value = [&](std::string_view key) -> std::optional<std::string_view> {
      if (startsWith(text, key)) return text.substr(key.size());
      return std::nullopt;
    };
    if (value("#selected:")) return true;
    if (auto v = value("#selected_index:")) {
      header_.selectedIndex = parseHeaderUnsigned(*v);
    } else if (auto v = value("#current_source:")) {
      header_.sourceIsPlaylist = *v == "playlist";
    } else if (auto v = value("#current_index:")) {
      header_.currentIndex = parseHeaderUnsigned(*v);
    } else if (auto v = value("#current_playlist:")) {
      header_.currentPlaylist = parseHeaderUnsigned(*v);
    } else if (auto v = value("#shuffle:")) {
      state_.shuffle = flagValue(*v);
    } else if (auto v = value("#last_scan_ns:")) {
      state_.lastScanNs = parseHeaderInteger(*v).value_or(0);
    } else if (auto v = value("#include_audio:")) {
      state_.includeAudio = flagValue(*v);
    } else if (auto v = value("#include_video:")) {
      state_.includeVideo = flagValue(*v);
    } else if (auto v = value("#include_markdown:")) {
      state_.includeMarkdown = flagValue(*v);
    } else if (auto v = value("#include_music:")) {
      if (flagValue(*v)) state_.includeAudio = true;
    } else {
      return false;
    }
    return true;
  }

  static bool isSectionLine(std::string_view text) {
    return text == "[L]" || text == "[M]" || startsWith(text, "[I]") || startsWith(text, "[P]") ||
           text == "[/I]" || text == "[/L]" || text == "[/M]" || text == "[/P]";
  }

  // Returns whether the line opened or closed a section.
  bool sectionLine(std::string_view text) {
    if (libraryPending_ && isSectionLine(text)) placeLibraryLines();
    if (text == "[L]") {
      section_ = Section::library;
    } else if (text == "[M]") {
      section_ = Section::durations;
    } else if (startsWith(text, "[I]")) {
      state_.libraryIndexes.push_back(LibraryIndex{std::string(text.substr(3)), {}});
      section_ = Section::index;
      target_ = state_.libraryIndexes.size() - 1;
    } else if (startsWith(text, "[P]")) {
      state_.playlists.push_back(Playlist{std::string(text.substr(3)), {}});
      section_ = Section::playlist;
      target_ = state_.playlists.size() - 1;
      startPlaylist();
    } else if (text == "[/I]" || text == "[/L]" || text == "[/M]" || text == "[/P]") {
      section_ = Section::none;
      if (text == "[/P]") startPlaylist();
    } else {
      return false;
    }
    return true;
  }

  void currentLine(std::string_view text) {
    if (text.empty() || text == kPlayerStateHeader) return;
    // Every header key begins with '#' and every section line with '['.
    if (text.front() == '#' && headerLine(text)) return;
    if (text.front() == '[' && sectionLine(text)) return;
    switch (section_) {
      case Section::index: addSavedRoot(state_.libraryIndexes[target_], text); break;
      case Section::library: addLibraryLine(trim(text, kBlank)); break;
      case Section::durations: parseDurationLine(text); break;
      case Section::playlist: addPlaylistPath(state_.playlists[target_], trim(text, kBlank)); break;
      case Section::none: break;
    }
  }

  void legacyLine(std::string_view text) {
    if (text.empty()) return;
    if (text.size() >= 9 && startsWith(text, "#current:")) {
      legacyCurrent_ = parseHeaderUnsigned(text.substr(9));
      return;
    }
    if (text.size() >= 9 && startsWith(text, "#shuffle:")) {
      legacyShuffle_ = flagValue(text.substr(9));
      return;
    }
    std::string_view path = trim(text, kBlank);
    if (addSavedLibraryItem(path)) addPlaylistPath(state_.playlists[0], path);
  }

  PlayerState& state_;
  Form form_ = Form::undecided;
  Section section_ = Section::none;
  std::size_t target_ = 0;  // the index or playlist being filled
  PathLookup seen_;         // over the items of the playlist being filled
  // Root lines met so far: the folder each one adds, or nothing when addIndexRoot refused it.
  std::unordered_map<std::string, std::optional<std::string>> savedRoots_;
  HeaderValues header_;
  bool libraryPending_ = false;  // library lines were appended but not yet placed
  std::uint64_t legacyCurrent_ = 0;
  bool legacyShuffle_ = false;
};

// Cuts text that arrives in pieces into lines at line feeds. A line split between two pieces is
// gathered in `carry`; the text after the last line feed is a line only when it is not empty.
class LineSplitter {
 public:
  template <typename F>
  void feed(std::string_view piece, F&& onLine) {
    while (!piece.empty()) {
      auto nl = piece.find('\n');
      if (nl == std::string_view::npos) {
        carry_.append(piece);
        return;
      }
      if (carry_.empty()) {
        onLine(piece.substr(0, nl));
      } else {
        carry_.append(piece.substr(0, nl));
        onLine(std::string_view(carry_));
        carry_.clear();
      }
      piece.remove_prefix(nl + 1);
    }
  }
  template <typename F>
  void end(F&& onLine) {
    if (!carry_.empty()) onLine(std::string_view(carry_));
    carry_.clear();
  }

 private:
  std::string carry_;
};

}  // namespace

void readPlayerStateText(PlayerState& state, std::string_view content) {
  StateFileReader reader(state);
  LineSplitter lines;
  auto onLine = [&](std::string_view line) { reader.line(line); };
  lines.feed(content, onLine);
  lines.end(onLine);
  reader.finish();
}

Result<> readPlayerStateFd(PlayerState& state, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Unexpected(errorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return Unexpected(Error::IsDir);
  // An oversized file is refused before any of it is read.
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kPlayerStateFileCap)
    return Unexpected(Error::StreamTooLong);
  auto chunk = std::make_unique_for_overwrite<char[]>(kReadChunk);
  std::optional<StateFileReader> reader;
  LineSplitter lines;
  auto onLine = [&](std::string_view line) { reader->line(line); };
  // A failure part way (the file grew past the cap, a read error) leaves the defaults, as a
  // failure before the first byte does.
  auto fail = [&](Error e) -> Result<> {
    if (reader) {
      clearForFile(state);
      ensurePlayerDefaults(state);
    }
    return Unexpected(e);
  };
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, chunk.get(), kReadChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errorFromErrno(errno));
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > kPlayerStateFileCap) return fail(Error::StreamTooLong);
    if (!reader) {
      reader.emplace(state);
      // Room for the library a file of this size may hold (its paths take fewer bytes than the
      // file), so the lists rarely regrow while they fill; a guess too low only regrows.
      const auto size = static_cast<std::size_t>(st.st_size);
      state.libraryPaths.reserve(size / kFewestBytesPerLibraryLine);
      state.libraryPaths.reserveBytes(size);
      state.libraryDurations.reserve(size / kFewestBytesPerLibraryLine);
      state.libraryLookup.reserve(size / kBytesPerLibraryLine);
    }
    lines.feed(std::string_view(chunk.get(), static_cast<std::size_t>(n)), onLine);
  }
  if (!reader) reader.emplace(state);
  lines.end(onLine);
  reader->finish();
  return {};
}

}  // namespace orrindal
