// Loading and saving the player state file (its reading is in state_file_read.cpp), the
// defaults a state gets, and the detection of candidate media folders.
#include "player/state_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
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

// Builds the decimal digits from the low end and reverses them; a negative value's magnitude is
// taken as -(v+1)+1 so the minimum does not overflow, e.g. -5 gives 4+1 = 5.
std::string formatInt128(__int128 v) {
  if (v == 0) return "0";
  bool neg = v < 0;
  unsigned __int128 mag =
      neg ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  std::string digits;
  while (mag > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(mag % 10)));
    mag /= 10;
  }
  if (neg) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

// Candidates are compared by their canonical path (the given path when that fails), so two
// spellings of one folder are added once; paths that are not directories are skipped, and the list
// keeps first-seen order.
void addRootCandidate(std::vector<std::string>& list, std::unordered_set<std::string>& seen,
                      const std::string& path) {
  std::string resolved = canonicalPath(path).value_or(path);
  if (seen.contains(resolved)) return;
  if (!isDirectory(resolved)) return;
  seen.insert(resolved);
  list.push_back(std::move(resolved));
}

std::string loadFailedStatus(Error e) {
  return strCat("player state not loaded (", e, "); saving is off");
}

}  // namespace

// Accepts an optional sign and digits with '_' separators anywhere but first or last after the
// sign ("1_000" is 1000; "_1", "+" and "" fail). Before each digit it checks mag*10+d stays within
// the limit, which for a negative number is one larger so the 128-bit minimum parses.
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
  if (neg)
    return mag == kMaxPositive + 1 ? std::numeric_limits<__int128>::min()
                                   : -static_cast<__int128>(mag);
  return static_cast<__int128>(mag);
}

// Zero stands for every failure as well as for "0": bad text, a negative value or one above the
// 64-bit maximum all give 0.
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

// Adds a default playlist and a default index only when the list is empty, so repeated calls
// change nothing; the default root is added only together with the new index.
void ensurePlayerDefaults(PlayerState& state) {
  if (state.playlists.empty()) state.playlists.push_back(Playlist{"Queue", {}});
  if (state.libraryIndexes.empty()) {
    state.libraryIndexes.push_back(LibraryIndex{"Local Media", {}});
    state.currentIndex = 0;
    addIndexRoot(state.libraryIndexes[0], playerFolders().defaultRoot);
  }
}

// Home folders come before the fixed folders; the result replaces rootCandidates, and a missing
// home leaves them untouched.
void autoDetectMediaRoots(PlayerState& state) {
  auto home = homeDir();
  if (!home) return;
  PlayerFolders folders = playerFolders();
  std::vector<std::string> list;
  std::unordered_set<std::string> seen;
  for (const std::string& name : folders.homeFolderNames)
    addRootCandidate(list, seen, joinDirAndName(*home, name));
  for (const std::string& folder : folders.fixedFolders) addRootCandidate(list, seen, folder);
  state.rootCandidates = std::move(list);
}

// `initialised` makes later calls return at once, and `stateFileLoaded` keeps the file from being
// read a second time; defaults and the search query are set up again after reading so they cover
// the loaded state.
Result<> loadPlayerState(PlayerState& state) {
  if (state.initialised) return {};
  state.initialised = true;
  ensurePlayerDefaults(state);
  refreshSearchQuery(state);
  if (state.stateFileLoaded) return {};
  state.stateFileLoaded = true;

  // A load failure turns saving off, so savePlayerState will not replace the unread file with a
  // state that lacks its contents.
  auto fail = [&](Error e) -> Result<> {
    state.savingEnabled = false;
    setPlayerStatus(state, loadFailedStatus(e));
    return Unexpected(e);
  };
  auto path = playlistFilePath();
  if (!path) return fail(path.error());
  // Only a regular file is read: a FIFO or device at the path fails at once instead of blocking.
  auto file = openRegularFile(*path);
  // A missing file is not a failure: the state runs on its defaults.
  if (!file && file.error() != Error::FileNotFound) return fail(file.error());
  if (file) {
    if (auto read = readPlayerStateFd(state, file->get()); !read) return fail(read.error());
  }

  autoDetectMediaRoots(state);
  ensurePlayerDefaults(state);
  refreshSearchQuery(state);
  // The status reports what was loaded, else whether detected roots exist to scan, else asks for a
  // folder path.
  if (!state.libraryPaths.empty()) {
    setPlayerStatus(state, strCat("loaded ", state.libraryPaths.size(), " library items across ",
                                  state.playlists.size(), " playlists"));
    if (currentTrackPath(state)) logInfo("player: restored selection index=", state.currentItem);
  } else if (!state.rootCandidates.empty()) {
    setPlayerStatus(state, "library empty; click Auto or choose a scan root");
  } else {
    setPlayerStatus(state, "no media roots found yet; paste a folder path to index");
  }
  return {};
}

namespace {

// Header keys the reader takes wherever they stand.
constexpr std::string_view kHeaderKeys[] = {
    "#selected:",         "#selected_index:",   "#current_source:", "#current_index:",
    "#current_playlist:", "#shuffle:",          "#last_scan_ns:",   "#include_audio:",
    "#include_video:",    "#include_markdown:", "#include_music:"};

// Where the file's text goes, piece by piece.
struct StringSink {
  std::string& text;
  void put(std::string_view piece) { text.append(piece); }
};

// Writes through a buffer to a descriptor, at most `cap` bytes in all (more fails with
// FileTooLarge); the first error sticks and ends the writing.
class FdSink {
 public:
  // The buffer is left uninitialised, since only the first used_ bytes are ever written out.
  FdSink(int fd, std::uint64_t cap)
      : fd_(fd), cap_(cap), buffer_(std::make_unique_for_overwrite<char[]>(kSize)) {}
  // total_ counts every byte offered, even after a failure; passing the cap fails once and later
  // text is dropped. With a cap of 10, pieces of 6 and 6 bytes make 12 and FileTooLarge, and the
  // second piece goes nowhere.
  void put(std::string_view text) {
    total_ += text.size();
    if (total_ > cap_ && ok_) {
      result_ = Unexpected(Error::FileTooLarge);
      ok_ = false;
    }
    while (!text.empty() && ok_) {
      if (used_ == kSize) flushBuffer();
      std::size_t n = std::min(text.size(), kSize - used_);
      std::memcpy(buffer_.get() + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }
  // The remainder is flushed only while no error happened; the first error recorded is the result.
  Result<> finish() {
    if (ok_ && used_ > 0) flushBuffer();
    return result_;
  }

 private:
  static constexpr std::size_t kSize = 64u << 10;
  // used_ resets even when the write fails, and ok_ then stops further puts.
  void flushBuffer() {
    if (auto w = writeAllFd(fd_, std::string_view(buffer_.get(), used_)); !w) {
      result_ = Unexpected(w.error());
      ok_ = false;
    }
    used_ = 0;
  }
  int fd_;
  std::uint64_t cap_;
  std::uint64_t total_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool ok_ = true;
  Result<> result_;
};

// Sends each part of a line through the overload for its type, then a newline; 64-bit numbers go
// through to_chars into 24 bytes, room for the 20 digits of the largest value.
template <typename Sink>
class LineWriter {
 public:
  explicit LineWriter(Sink& sink) : sink_(sink) {}
  template <typename... Parts>
  void line(const Parts&... parts) {
    (put(parts), ...);
    sink_.put("\n");
  }

 private:
  void put(std::string_view text) { sink_.put(text); }
  void put(const char* text) { sink_.put(text); }
  void put(const std::string& text) { sink_.put(text); }
  void put(char c) { sink_.put(std::string_view(&c, 1)); }
  void put(std::uint64_t n) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    sink_.put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  Sink& sink_;
};

// Skips, with a warning when `warn` is set, what the file cannot hold; says whether to write it.
bool keep(std::string_view path, bool warn) {
  if (stateFileCanHold(path)) return true;
  if (warn) logWarn("player: skipping a path the state file cannot hold: ", singleLine(path));
  return false;
}

// The current item's position as the file will number it: entries of its list that the file
// cannot hold are left out, so the ones before it move it down.
template <typename List>
std::uint64_t positionInFile(const List& list, std::uint64_t item) {
  // Counts the entries before `item` that will be skipped, e.g. list [a, "[L]", b, c] with item 3
  // gives 3 - 1 = 2; the loop also stops at the list's end when item is past it.
  std::uint64_t skipped = 0;
  for (std::uint64_t i = 0; i < item && i < list.size(); ++i)
    if (!stateFileCanHold(list[i])) ++skipped;
  return item - skipped;
}

std::uint64_t savedCurrentItem(const PlayerState& state) {
  if (!state.sourceIsPlaylist) return positionInFile(state.libraryPaths, state.currentItem);
  // A current playlist that does not exist leaves the index as it is.
  if (state.currentPlaylist >= state.playlists.size()) return state.currentItem;
  return positionInFile(state.playlists[state.currentPlaylist].items, state.currentItem);
}

// Header, header keys, index blocks, library, durations, then playlists: every path line goes
// through stateFileCanHold so it cannot be read back as a marker or a key.
template <typename Sink>
void writeStateText(const PlayerState& state, Sink& sink, bool warn) {
  LineWriter<Sink> out(sink);
  auto flag = [](bool b) { return b ? "1" : "0"; };
  out.line(kPlayerStateHeader);
  // Counts are wrapped in std::uint64_t so the numeric put overload formats them.
  out.line("#selected:", std::uint64_t{state.shownPlaylist});
  out.line("#selected_index:", std::uint64_t{state.currentIndex});
  out.line("#current_source:", state.sourceIsPlaylist ? "playlist" : "library");
  out.line("#current_index:", savedCurrentItem(state));
  out.line("#current_playlist:", std::uint64_t{state.currentPlaylist});
  out.line("#shuffle:", flag(state.shuffle));
  out.line("#last_scan_ns:", formatInt128(state.lastScanNs));
  out.line("#include_audio:", flag(state.includeAudio));
  out.line("#include_video:", flag(state.includeVideo));
  out.line("#include_markdown:", flag(state.includeMarkdown));
  for (const LibraryIndex& index : state.libraryIndexes) {
    out.line("[I]", index.name);
    for (const std::string& root : index.roots)
      if (keep(root, warn)) out.line(root);
    out.line("[/I]");
  }
  out.line("[L]");
  for (std::string_view p : state.libraryPaths)
    if (keep(p, warn)) out.line(p);
  out.line("[/L]");
  out.line("[M]");
  // Bounded by both lists, so a durations list of another length is read only where both have
  // entries.
  for (std::size_t i = 0; i < state.libraryPaths.size() && i < state.libraryDurations.size(); ++i) {
    // !(x > 0) also drops NaN along with zero and negative durations.
    if (!(state.libraryDurations[i] > 0) || !stateFileCanHold(state.libraryPaths[i])) continue;
    char num[64];
    // Three decimals, e.g. 183.5 is written as "183.500", then a tab and the path.
    std::snprintf(num, sizeof num, "%.3f", state.libraryDurations[i]);
    out.line(std::string_view(num), '\t', state.libraryPaths[i]);
  }
  out.line("[/M]");
  for (const Playlist& pl : state.playlists) {
    out.line("[P]", pl.name);
    for (const std::string& item : pl.items)
      if (keep(item, warn)) out.line(item);
    out.line("[/P]");
  }
}

// Writes the state to a new file in the folder of `path`, flushes it to the disk and renames it
// over `path`, so a crash leaves the old file or the new one, never a part of either. A text over
// the reader's cap is refused (FileTooLarge) and the old file stays: the next start would refuse
// it and lose everything.
Result<> writeStateFileAtomic(const PlayerState& state, const std::string& path) {
  // Every write goes through an FdSink capped at kPlayerStateFileCap, with warnings on for skipped
  // paths.
  return writeFileAtomicWith(
      path,
      [&](int fd) {
        FdSink sink(fd, kPlayerStateFileCap);
        writeStateText(state, sink, true);
        return sink.finish();
      },
      0600);
}

}  // namespace

// A line break would split a path into two lines, and an exact section marker, a line starting
// with "[I]" or "[P]", the header or a header key would be read as structure; other paths,
// "[x].mp3", "#notes.mp3" and the empty path included, are held.
bool stateFileCanHold(std::string_view path) {
  if (pathHasLineBreak(path)) return false;
  if (path.empty()) return true;
  if (path.front() == '[')
    return !(path == "[L]" || path == "[M]" || path == "[/I]" || path == "[/L]" || path == "[/M]" ||
             path == "[/P]" || startsWith(path, "[I]") || startsWith(path, "[P]"));
  if (path.front() == '#') {
    if (path == kPlayerStateHeader) return false;
    for (std::string_view key : kHeaderKeys)
      if (startsWith(path, key)) return false;
  }
  return true;
}

// Text for any use without the file cap and without warnings about skipped paths.
std::string formatPlayerStateFile(const PlayerState& state) {
  std::string text;
  StringSink sink{text};
  writeStateText(state, sink, false);
  return text;
}

// With saving off this succeeds without writing; otherwise the folder is made first and the status
// is set only after the file is in place.
Result<> savePlayerState(PlayerState& state) {
  if (!state.savingEnabled) return {};
  auto path = playlistFilePath();
  if (!path) return Unexpected(path.error());
  if (auto made = makeDir(std::string(dirName(*path))); !made) return Unexpected(made.error());
  if (auto written = writeStateFileAtomic(state, *path); !written)
    return Unexpected(written.error());
  setPlayerStatus(state, strCat("saved ", state.playlists.size(), " playlists"));
  return {};
}

}  // namespace orrindal
