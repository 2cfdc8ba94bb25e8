// Library growth: media paths, folder walks, index roots, the Player tab's scans and the
// headless reindex mode.
#include "player/library_scan.h"

#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "player/library_search.h"
#include "player/state_file.h"

namespace orrindal {

namespace {

constexpr std::string_view kBlank = " \t\r\n";

bool pathHasLineFeed(std::string_view path) { return path.find('\n') != std::string_view::npos; }

void warnLineBreak(std::string_view path) {
  logWarn("player: skipping a path with a line break: ", singleLine(path));
}

std::string joinCanonical(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// One open folder of the walk.
struct WalkFolder {
  DirHandle dir;
  std::string rel;        // relative path of the folder below the root, "" or ending with "/"
  std::string canonical;  // canonical path of the folder, "" when the root did not resolve
  bool hidden = false;    // the folder or one above it (below the root) begins with "."
  bool lineFeed = false;  // the folder's path (root included) holds a line feed
};

// Adds a canonical media path that exists; counts it when it is new. A rescan meets the paths a
// library already holds mostly in the order it holds them (the walk that added them went the
// same way), so the entry after the last one met is compared first: a match proves the path is
// there without a hash probe. `next` is that entry's position, kept across calls.
void addCanonical(PlayerState& state, std::string_view path, std::uint64_t& count,
                  std::uint64_t& next) {
  if (next < state.libraryPaths.size() && state.libraryPaths[next] == path) {
    ++next;
    return;
  }
  auto [pos, added] = state.libraryLookup.findOrAppend(state.libraryPaths, path,
                                                       [&] { appendLibraryItem(state, path); });
  next = pos + 1;
  if (added) ++count;
}

std::string indexName(const PlayerState& state) {
  if (state.libraryIndexes.empty()) return "";
  std::size_t i = state.currentIndex < state.libraryIndexes.size()
                      ? state.currentIndex
                      : state.libraryIndexes.size() - 1;
  return state.libraryIndexes[i].name;
}

LibraryIndex& currentIndexOf(PlayerState& state) {
  ensurePlayerDefaults(state);
  if (state.currentIndex >= state.libraryIndexes.size()) return state.libraryIndexes.back();
  return state.libraryIndexes[state.currentIndex];
}

}  // namespace

bool pathHasLineBreak(std::string_view path) {
  // The state file's reader drops carriage returns only at the end of a line: one inside a path
  // reads back as it was written.
  return pathHasLineFeed(path) || (!path.empty() && path.back() == '\r');
}

std::optional<std::string> normalizeMediaPath(std::string_view text) {
  std::string_view t = trim(text, kBlank);
  if (t.empty() || !isMediaPath(t)) return std::nullopt;
  std::string copy(t);
  std::string path = canonicalPath(copy).value_or(copy);
  // The path kept is the resolved one, so that is the one the state file must be able to hold.
  if (pathHasLineBreak(path)) {
    warnLineBreak(path);
    return std::nullopt;
  }
  if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
  return path;
}

std::optional<std::uint64_t> addLibraryItem(PlayerState& state, std::string_view text) {
  auto path = normalizeMediaPath(text);
  if (!path) return std::nullopt;
  return state.libraryLookup
      .findOrAppend(state.libraryPaths, *path, [&] { appendLibraryItem(state, *path); })
      .first;
}

bool addIndexRoot(LibraryIndex& index, std::string_view folder) {
  std::string text(folder);
  std::string path = canonicalPath(text).value_or(text);
  // A root is a line of its own in the state file: a folder whose name ends with a carriage
  // return would read back as another folder.
  if (pathHasLineBreak(path)) {
    warnLineBreak(path);
    return false;
  }
  if (!DirHandle::open(path)) return false;
  if (indexOfPath(index.roots, path)) return false;
  index.roots.push_back(std::move(path));
  return true;
}

bool playlistAddUnique(Playlist& playlist, std::string_view text) {
  auto path = normalizeMediaPath(text);
  if (!path) return false;
  if (indexOfPath(playlist.items, *path)) return false;
  playlist.items.push_back(std::move(*path));
  return true;
}

Result<std::uint64_t> scanLibraryRoot(PlayerState& state, std::string_view root) {
  std::string rootText(root);
  auto rootDir = DirHandle::open(rootText);
  if (!rootDir) return 0;
  std::uint64_t count = 0;
  std::vector<WalkFolder> stack;
  std::string rootCanonical = canonicalPath(rootText).value_or("");
  // A carriage return inside a folder's name is inside every path below it, where the state file
  // keeps it; a line feed would split the line.
  const bool rootLineFeed = pathHasLineFeed(rootText) || pathHasLineFeed(rootCanonical);
  stack.push_back(
      WalkFolder{std::move(*rootDir), "", std::move(rootCanonical), false, rootLineFeed});
  // Trimming the full path changes it only when the root begins with a blank (a media file's
  // name never ends with one); only then, or without a resolved folder, the general route runs.
  const bool rootTrims = trim(rootText, kBlank).size() != rootText.size();
  std::string full, canonical;
  std::uint64_t next = 0;  // the library entry a rescan expects to meet next
  while (!stack.empty()) {
    WalkFolder& folder = stack.back();
    const dirent* ent = folder.dir.next();
    if (!ent) {
      if (auto err = folder.dir.error()) return Unexpected(*err);
      stack.pop_back();
      continue;
    }
    std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    int fd = folder.dir.fd();
    // DT_UNKNOWN here: the entry could not be looked at, and is skipped.
    unsigned char type = folder.dir.typeOf(*ent);
    if (type == DT_DIR) {
      // A folder is entered when it is met, before the entries that follow it; links are never
      // followed (the entry type says so, and the no-follow open guards a swap in between).
      auto subDir = DirHandle::openAt(fd, ent->d_name);
      if (!subDir) return Unexpected(subDir.error());
      WalkFolder next{std::move(*subDir), strCat(folder.rel, name, "/"),
                      folder.canonical.empty() ? "" : joinCanonical(folder.canonical, name),
                      folder.hidden || name.front() == '.',
                      folder.lineFeed || pathHasLineFeed(name)};
      stack.push_back(std::move(next));
      continue;
    }
    if (type != DT_REG) continue;
    if (name.front() == '.' || folder.hidden) continue;
    bool video = isVideoPath(name);
    if (!video && !isAudioPath(name)) continue;
    if (video ? !state.includeVideo : !state.includeAudio) continue;
    if (folder.lineFeed || pathHasLineBreak(name)) {
      warnLineBreak(strCat(rootText, "/", folder.rel, name));
      continue;
    }
    if (folder.canonical.empty() || rootTrims) {
      full.assign(rootText);
      full.push_back('/');
      full.append(folder.rel);
      full.append(name);
      if (auto path = normalizeMediaPath(full)) addCanonical(state, *path, count, next);
      continue;
    }
    // A regular file's canonical path is its folder's canonical path and its name, and the
    // listing that named it is the evidence that it exists: no further test per file.
    canonical.assign(folder.canonical);
    if (canonical.back() != '/') canonical.push_back('/');
    canonical.append(name);
    addCanonical(state, canonical, count, next);
  }
  return count;
}

Result<> scanCurrentIndex(PlayerState& state, bool fillQueue) {
  LibraryIndex& index = currentIndexOf(state);
  std::uint64_t count = 0;
  std::vector<std::string> roots = index.roots;
  if (roots.empty()) {
    autoDetectMediaRoots(state);
    if (state.rootCandidates.empty()) {
      setPlayerStatus(state, "add a folder to this index first");
      return {};
    }
    roots = state.rootCandidates;
  }
  for (const std::string& root : roots) {
    auto n = scanLibraryRoot(state, root);
    if (!n) return Unexpected(n.error());
    count += *n;
  }
  if (fillQueue) {
    ensurePlayerDefaults(state);
    Playlist& queue = state.playlists.front();
    if (queue.items.empty()) {
      // The queue starts empty and grows only here, so a set replaces the per-item scan.
      std::unordered_set<std::string> added;
      for (std::string_view p : state.libraryPaths) {
        auto path = normalizeMediaPath(p);
        if (!path || added.contains(*path)) continue;
        added.insert(*path);
        queue.items.push_back(std::move(*path));
      }
    }
  }
  state.lastScanNs = nowNanos();
  refreshSearchQuery(state);
  if (auto saved = savePlayerState(state); !saved) return saved;
  std::string name = indexName(state);
  if (count > 0)
    setPlayerStatusIfFits(state, strCat("indexed ", count, " new items in ", name));
  else
    setPlayerStatusIfFits(state, strCat("scanned ", name, "; no new tracks"));
  return {};
}

bool addRootToCurrentIndex(PlayerState& state, std::string_view folder) {
  return addIndexRoot(currentIndexOf(state), folder);
}

Result<> scanFolderIntoLibrary(PlayerState& state, std::string_view folder) {
  auto count = scanLibraryRoot(state, folder);
  if (!count) return Unexpected(count.error());
  state.lastScanNs = nowNanos();
  refreshSearchQuery(state);
  if (auto saved = savePlayerState(state); !saved) return saved;
  if (*count > 0)
    setPlayerStatusIfFits(state, strCat("indexed ", *count, " items from ", folder));
  else
    setPlayerStatusIfFits(state, strCat("scanned ", folder, "; no new media"));
  return {};
}

void setScanStatus(PlayerState& state, std::string_view name) {
  setPlayerStatusIfFits(state, strCat("indexed ", name, "; playlist already had it"));
}

Result<> runPlayerReindex() {
  auto state = std::make_unique<PlayerState>();
  auto finish = [&](Result<> r) {
    deinitPlayerState(*state);
    return r;
  };
  // Nothing searches here: the keys a load or a scan would build are never read.
  state->searchKeysOnAdd = false;
  if (auto loaded = loadPlayerState(*state); !loaded) return finish(loaded);
  state->includeAudio = true;
  state->includeVideo = true;
  std::uint64_t before = state->libraryPaths.size();
  // Roots are unique within an index only: a damaged or hand-edited file may name one folder in
  // many blocks. Each folder is walked (and its warnings said) once; the blocks stay as they are.
  std::unordered_set<std::string> walked;
  for (const LibraryIndex& index : state->libraryIndexes)
    for (const std::string& root : index.roots)
      if (walked.insert(root).second) (void)scanLibraryRoot(*state, root);
  state->lastScanNs = nowNanos();
  refreshSearchQuery(*state);
  if (auto saved = savePlayerState(*state); !saved) return finish(saved);
  std::uint64_t size = state->libraryPaths.size();
  logInfo("player reindex: ", size, " items (", size - before, " added)");
  return finish({});
}

}  // namespace orrindal
