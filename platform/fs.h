// File helpers: capped reads, whole-file and atomic writes, folders and their listings, paths.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace orrindal {

// An owned file descriptor, closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);
  // Closes now and reports close's own error (a full disk can show only here).
  Result<> close();

 private:
  int fd_ = -1;
};

// An open folder read entry by entry, closed when it goes out of scope.
//
// Reading: `while (const dirent* e = dir.next()) {...}`, then `dir.error()` tells a listing cut
// short by a read error from its end.
class DirHandle {
 public:
  DirHandle() = default;
  DirHandle(DirHandle&& o) noexcept
      : dir_(std::exchange(o.dir_, nullptr)), error_(std::exchange(o.error_, std::nullopt)) {}
  DirHandle& operator=(DirHandle&& o) noexcept;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  ~DirHandle();

  // Opens the folder `path` (a link to a folder is followed). Errors: the system's
  // (FileNotFound for a missing path, NotDir, AccessDenied, ...).
  static Result<DirHandle> open(const std::string& path);
  // Opens the folder `name` inside the open folder `parent_fd` (AT_FDCWD: a path of its own)
  // without following a link in its last component. Errors: the system's.
  static Result<DirHandle> openAt(int parent_fd, const char* name);

  // The folder's descriptor, for the *at calls on its entries.
  int fd() const;
  // The next entry ("." and ".." included), or nullptr at the end of the listing and when
  // reading fails (error() then says so). The entry stays valid until the next call.
  const dirent* next();
  // The error that ended the listing, nothing when it ended normally (or has not ended).
  std::optional<Error> error() const { return error_; }
  // The type of entry `e` of this folder (DT_DIR, DT_REG, DT_LNK, ...), never following a
  // link: the listing's own type, or, where the file system leaves it unknown, that of an
  // lstat of the entry (DT_UNKNOWN when that fails too).
  unsigned char typeOf(const dirent& e) const;

 private:
  explicit DirHandle(DIR* dir) : dir_(dir) {}
  DIR* dir_ = nullptr;
  std::optional<Error> error_;
};

// Opens `path` read-only, close-on-exec. A folder opens too; readFileCapped refuses it.
Result<UniqueFd> openForReading(const std::string& path);
// Opens `path` only when it is a regular file, and never blocks doing so: the open itself is
// non-blocking (a FIFO without a writer, a device), the kind is checked on the open descriptor,
// and the descriptor is then made blocking again for what follows. For the program's own data
// files, whose paths anyone able to write the folder could fill with something else. `flags`
// are the access flags (O_RDONLY, or e.g. O_RDWR | O_APPEND | O_CREAT with `mode` for a new
// file); close-on-exec is added. Errors: the open's (FileNotFound, AccessDenied, ...), IsDir for
// a folder, NotRegularFile for anything else that is not a regular file.
Result<UniqueFd> openRegularFile(const std::string& path, int flags = O_RDONLY, mode_t mode = 0600);
// Creates or truncates `path` write-only, close-on-exec; a new file gets `mode`.
Result<UniqueFd> openForWriting(const std::string& path, mode_t mode = 0644);
// Reads from the current position until `cap` bytes or end of file. The buffer holds no more than
// what was read. OutOfMemory when the buffer cannot grow.
Result<std::string> readFdCapped(int fd, std::size_t cap);
// Reads an open file whole: as many bytes as its size gives (at most `cap`), fewer when it ends
// early. A folder fails with IsDir.
Result<std::string> readWholeFd(int fd, std::size_t cap = SIZE_MAX);
// Reads a file of raw native floats straight into the sample buffer: as many whole samples as its
// size gives (at most `cap` bytes), fewer when it ends early. A folder fails with IsDir.
Result<std::vector<float>> readFloatFile(const std::string& path, std::size_t cap = SIZE_MAX);
// Writes `data` whole, going on after short or interrupted writes.
Result<> writeAllFd(int fd, std::string_view data);

// Reads at most `cap` bytes from the start of the file (stops early at end of file).
Result<std::string> readFileCapped(const std::string& path, std::size_t cap);
// Reads at most the last `cap` bytes of the file.
Result<std::string> readFileTail(const std::string& path, std::size_t cap);
// readFileCapped and readFileTail of a file opened with openRegularFile: a FIFO, device or
// socket at `path` fails at once (NotRegularFile) instead of blocking or never ending.
Result<std::string> readRegularFileCapped(const std::string& path, std::size_t cap);
Result<std::string> readRegularFileTail(const std::string& path, std::size_t cap);
// Creates or truncates `path` with `mode` (for a new file) and writes `data` whole.
Result<> writeFile(const std::string& path, std::string_view data, mode_t mode = 0644);
// Writes `data` to a temporary file in the same folder, flushes it and renames it over `path`,
// so a crash or a full disk never leaves a half-written file. The new file gets `mode`.
Result<> writeFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644);
// writeFileAtomic of the `parts` one after another (a header and a large buffer the caller
// owns), written as they are without being joined first.
Result<> writeFileAtomic(const std::string& path, std::span<const std::string_view> parts,
                         mode_t mode = 0644);
// What fills a file written whole: it writes to the descriptor it is given; an error it returns
// leaves the old file as it was.
using FileWriter = std::function<Result<>(int fd)>;
// writeFileAtomic of what `fill` writes (a text streamed out piece by piece).
Result<> writeFileAtomicWith(const std::string& path, const FileWriter& fill, mode_t mode = 0644);
// writeFileAtomic for a file the user keeps (an edited document): a symbolic link is followed
// and its target replaced, so the link stays a link; an existing file keeps its permission bits,
// a new one gets `mode`.
Result<> replaceFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600);
// Writes `data` to a temporary file in the same folder, flushes it and moves it to `path` only
// while nothing is there: an existing file (or link, or anything else) is never replaced
// (PathAlreadyExists), and no reader ever sees part of the text. The new file gets `mode`.
Result<> createFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600);
// Appends `data` with one write on a file opened for appending (created with `mode`). Only a
// regular file is written (openRegularFile): anything else fails at once, never blocking.
Result<> appendFile(const std::string& path, std::string_view data, mode_t mode = 0644);
// How long appendLine waits for another writer's lock by default: a writer holds it for one
// write, so only a stopped or hung one keeps it that long.
inline constexpr int kAppendLineLockWaitMs = 2000;
// appendFile for a log of lines: `line` ends in a line feed, and when the file does not (its last
// line was cut by a write that failed part way) one is written first, in the same write, so the
// new line never joins the cut one. The check and the write go together under the file's lock,
// waited for at most `lock_wait_ms`: LockFailed, nothing written, when another holder keeps it.
Result<> appendLine(const std::string& path, std::string_view line, mode_t mode = 0644,
                    int lock_wait_ms = kAppendLineLockWaitMs);
// Creates one folder level with `mode`; an existing folder is fine.
Result<> makeDir(const std::string& path, mode_t mode = 0700);
bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
// Size in bytes, or an error.
Result<std::uint64_t> fileSize(const std::string& path);
// Size of a path that opens for reading and is not a folder; nothing otherwise.
std::optional<std::uint64_t> readableFileSize(const std::string& path);
Result<> removeFile(const std::string& path);
// The folder part of a path ("" when it has none).
std::string_view dirName(std::string_view path);
// The last component of a path: the text after its last separator, the whole path when it has
// none. A separator is any byte of `separators` ("/"; the media library passes "/\\" to take
// Windows-style paths apart too).
std::string_view baseName(std::string_view path, std::string_view separators = "/");
// The canonical absolute form of an existing path (links, "." and ".." resolved, as realpath
// does), or nothing when it does not resolve.
std::optional<std::string> canonicalPath(const std::string& path);
// The folder of the running executable (from /proc/self/exe), or "" when unknown.
std::string executableDir();

}  // namespace orrindal
