// Shared folders: path checks, listings, media_open, docs_read and docs_search.
#include "listen/remote/shared_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/data_dir.h"
#include "platform/fs.h"
#include "platform/json_writer.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/text.h"

namespace orrindal {

namespace {

constexpr std::string_view kNotInside = "that path is not inside the shared folder";

bool isSameOrBelow(std::string_view path, std::string_view base) {
  if (!startsWith(path, base)) return false;
  if (path.size() == base.size()) return true;
  return base.ends_with('/') || path[base.size()] == '/';
}

// The first piece that is not empty and not ".", or "" when there is none.
std::string_view firstRealPiece(std::string_view path) {
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view piece = path.substr(0, slash);
    if (!piece.empty() && piece != ".") return piece;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return {};
}

enum class EntryKind { folder, file, other };

// The entry's own kind; a link counts as other, whatever it points at.
EntryKind entryKind(const DirHandle& dir, const dirent& e) {
  switch (dir.typeOf(e)) {
    case DT_DIR: return EntryKind::folder;
    case DT_REG: return EntryKind::file;
    default: return EntryKind::other;
  }
}

void writeEntry(JsonWriter& out, std::string_view path, std::string_view name, bool dir) {
  out.beginObject()
      .key("path")
      .string(path)
      .key("name")
      .string(name)
      .key("dir")
      .boolean(dir)
      .endObject();
}

// Writes one listing entry unless the text would then pass the report's cap (keeping room for
// the closing "]}"), so a cut report never leaves broken JSON behind.
bool writeEntryCapped(JsonWriter& out, std::string_view path, std::string_view name, bool dir) {
  auto before = out.mark();
  writeEntry(out, path, name, dir);
  if (out.size() + 2 <= kRemoteResultCap) return true;
  out.rewind(before);
  return false;
}

// The start of a listing: {"entries":[ (closed by endListing).
JsonWriter beginListing() {
  JsonWriter out(kJsonRemoteForm);
  out.beginObject().key("entries").beginArray();
  return out;
}

std::string endListing(JsonWriter& out) {
  out.endArray().endObject();
  return out.take();
}

// Audio and video files by extension (ASCII case ignored): the only files media_open hands to
// the desktop's opener, so a phone cannot make it run a script or open a document.
bool isMediaFileName(std::string_view name) {
  static constexpr std::string_view kExtensions[] = {
      ".mp3", ".wav", ".flac", ".ogg", ".opus", ".m4a", ".aac", ".wma", ".mp4",
      ".mkv", ".avi", ".webm", ".mov", ".flv",  ".wmv", ".m4v", ".mpg", ".mpeg"};
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = toLowerAscii(name.substr(dot));
  for (auto e : kExtensions)
    if (ext == e) return true;
  return false;
}

bool nameContainsQuery(std::string_view name, std::string_view query) {
  if (query.size() > name.size()) return false;
  for (std::size_t i = 0; i + query.size() <= name.size(); ++i) {
    if (equalsIgnoreCaseAscii(name.substr(i, query.size()), query)) return true;
  }
  return false;
}

struct SearchWalk {
  std::string_view query;
  JsonWriter out = beginListing();
  std::size_t hits = 0;
  bool stopped = false;
};

// Depth first below the open folder `dir`; `rel` is its path below the docs folder.
// Subfolders are opened relative to their parent without following links.
void walkDocs(SearchWalk& walk, DirHandle& dir, const std::string& rel) {
  while (!walk.stopped) {
    if (walk.hits >= kSharedListMax) {
      walk.stopped = true;
      return;
    }
    const dirent* e = dir.next();
    if (!e) {
      if (dir.error()) walk.stopped = true;
      return;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = rel.empty() ? std::string(name) : strCat(rel, "/", name);
    // Everything below a hidden top-level entry stays private.
    if (path.starts_with('.')) continue;
    EntryKind kind = entryKind(dir, *e);
    if (kind == EntryKind::folder) {
      auto sub = DirHandle::openAt(dir.fd(), e->d_name);
      if (!sub) {
        walk.stopped = true;
        return;
      }
      walkDocs(walk, *sub, path);
    } else if (kind == EntryKind::file && nameContainsQuery(name, walk.query)) {
      if (!writeEntryCapped(walk.out, path, name, false)) {
        walk.stopped = true;
        return;
      }
      ++walk.hits;
    }
  }
}

}  // namespace

Result<std::string> resolveSharedPath(std::string_view folder, std::string_view clientPath) {
  std::string joined;
  if (clientPath.empty() || clientPath == ".") {
    joined = folder;
  } else {
    if (clientPath.size() > kSharedPathMax) return Unexpected(Error::TooLong);
    if (clientPath.find('\0') != std::string_view::npos) return Unexpected(Error::NulByte);
    if (clientPath.find('\\') != std::string_view::npos)
      return Unexpected(Error::BackslashSeparator);
    if (clientPath[0] == '/' || clientPath[0] == '~' ||
        (clientPath.size() >= 2 && clientPath[1] == ':'))
      return Unexpected(Error::AbsolutePath);
    for (std::string_view rest = clientPath;;) {
      auto slash = rest.find('/');
      if (rest.substr(0, slash) == "..") return Unexpected(Error::UpwardTraversal);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    if (firstRealPiece(clientPath).starts_with('.')) return Unexpected(Error::InvalidPath);
    joined = folder.ends_with('/') ? strCat(folder, clientPath) : strCat(folder, "/", clientPath);
  }
  auto canonicalFolder = canonicalPath(std::string(folder));
  auto canonicalJoined = canonicalPath(joined);
  if (!canonicalFolder || !canonicalJoined) return joined;
  if (!isSameOrBelow(*canonicalJoined, *canonicalFolder)) return Unexpected(Error::UpwardTraversal);
  // The settings with the device token and keys live in the data folder; a folder shared too
  // widely (the home folder) must not hand them out.
  if (auto data = dataDir()) {
    if (auto canonicalData = canonicalPath(*data);
        canonicalData && isSameOrBelow(*canonicalJoined, *canonicalData))
      return Unexpected(Error::AccessDenied);
  }
  return joined;
}

RemoteOutcome listSharedFolder(const std::optional<std::string>& folder,
                               const RemoteCommand& command) {
  if (!folder) return RemoteOutcome::error("no folder is shared on this machine");
  std::string_view client = command.stringParam("path").value_or("");
  auto resolved = resolveSharedPath(*folder, client);
  if (!resolved) return RemoteOutcome::error(std::string(kNotInside));
  auto dir = DirHandle::open(*resolved);
  if (!dir) return RemoteOutcome::error("cannot open that folder");
  JsonWriter out = beginListing();
  std::size_t written = 0;
  while (written < kSharedListMax) {
    const dirent* e = dir->next();
    if (!e) break;
    std::string_view name = e->d_name;
    if (name.starts_with('.')) continue;
    EntryKind kind = entryKind(*dir, *e);
    if (kind == EntryKind::other) continue;
    std::string path = client.empty() ? std::string(name) : joinDirAndName(client, name);
    if (!writeEntryCapped(out, path, name, kind == EntryKind::folder)) break;
    ++written;
  }
  return RemoteOutcome::ok(endListing(out));
}

RemoteOutcome mediaOpen(const std::optional<std::string>& mediaDir, const RemoteCommand& command) {
  if (!mediaDir) return RemoteOutcome::error("no media folder is shared");
  auto client = command.stringParam("path");
  if (!client) return RemoteOutcome::error("missing \"path\"");
  auto resolved = resolveSharedPath(*mediaDir, *client);
  if (!resolved) return RemoteOutcome::error(std::string(kNotInside));
  if (!pathExists(*resolved)) return RemoteOutcome::error("that file does not exist");
  if (!isRegularFile(*resolved) || !isMediaFileName(baseName(*resolved)))
    return RemoteOutcome::error("that is not an audio or video file");
  // Detached: a player that keeps running must not hold up the next command.
  if (!spawnDetached({"xdg-open", *resolved}))
    return RemoteOutcome::error("could not start a player");
  return RemoteOutcome::ok("playing");
}

RemoteOutcome docsRead(const std::optional<std::string>& docsDir, const RemoteCommand& command) {
  if (!docsDir) return RemoteOutcome::error("no docs folder is shared");
  auto client = command.stringParam("path");
  if (!client) return RemoteOutcome::error("missing \"path\"");
  auto resolved = resolveSharedPath(*docsDir, *client);
  if (!resolved) return RemoteOutcome::error(std::string(kNotInside));
  // Non-blocking, so a FIFO or device opens at once and is then refused as not a regular file.
  UniqueFd fd(::open(resolved->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return RemoteOutcome::error("cannot open that file");
  if (static_cast<std::uint64_t>(st.st_size) > kDocsReadMax)
    return RemoteOutcome::error("that file is too large to send");
  auto bytes = readFdCapped(fd.get(), kDocsReadMax + 1);
  if (!bytes || bytes->size() > kDocsReadMax)
    return RemoteOutcome::error("that file is too large to send");
  return RemoteOutcome::ok(std::move(*bytes));
}

RemoteOutcome docsSearch(const std::optional<std::string>& docsDir, const RemoteCommand& command) {
  if (!docsDir) return RemoteOutcome::error("no docs folder is shared");
  auto query = command.stringParam("query");
  if (!query) return RemoteOutcome::error("missing \"query\"");
  if (query->empty() || query->size() > kSearchQueryMax)
    return RemoteOutcome::error("\"query\" is out of range");
  // The folder itself passes the same checks as any client path (not the data folder).
  if (!resolveSharedPath(*docsDir, "")) return RemoteOutcome::error("cannot open the docs folder");
  auto dir = DirHandle::open(*docsDir);
  if (!dir) return RemoteOutcome::error("cannot open the docs folder");
  SearchWalk walk;
  walk.query = *query;
  walkDocs(walk, *dir, "");
  return RemoteOutcome::ok(endListing(walk.out));
}

}  // namespace orrindal
