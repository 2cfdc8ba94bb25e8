#include "platform/fs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "platform/clock.h"
#include "platform/log.h"

namespace orrindal {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<> UniqueFd::close() {
  if (::close(release()) != 0) return Unexpected(errorFromErrno(errno));
  return {};
}

DirHandle& DirHandle::operator=(DirHandle&& o) noexcept {
  if (this != &o) {
    if (dir_) ::closedir(dir_);
    dir_ = std::exchange(o.dir_, nullptr);
    error_ = std::exchange(o.error_, std::nullopt);
  }
  return *this;
}

DirHandle::~DirHandle() {
  if (dir_) ::closedir(dir_);
}

Result<DirHandle> DirHandle::open(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return Unexpected(errorFromErrno(errno));
  return DirHandle(d);
}

Result<DirHandle> DirHandle::openAt(int parent_fd, const char* name) {
  int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Unexpected(errorFromErrno(errno));
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const int err = errno;
    ::close(fd);
    return Unexpected(errorFromErrno(err));
  }
  return DirHandle(d);
}

int DirHandle::fd() const { return dir_ ? ::dirfd(dir_) : -1; }

const dirent* DirHandle::next() {
  if (!dir_) return nullptr;
  errno = 0;
  const dirent* e = ::readdir(dir_);
  if (!e && errno != 0) error_ = errorFromErrno(errno);
  return e;
}

unsigned char DirHandle::typeOf(const dirent& e) const {
  if (e.d_type != DT_UNKNOWN) return e.d_type;
  struct stat st {};
  if (::fstatat(fd(), e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISREG(st.st_mode)) return DT_REG;
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  if (S_ISFIFO(st.st_mode)) return DT_FIFO;
  if (S_ISSOCK(st.st_mode)) return DT_SOCK;
  if (S_ISCHR(st.st_mode)) return DT_CHR;
  if (S_ISBLK(st.st_mode)) return DT_BLK;
  return DT_UNKNOWN;
}

Result<UniqueFd> openForReading(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unexpected(errorFromErrno(errno));
  return UniqueFd(fd);
}

Result<UniqueFd> openRegularFile(const std::string& path, int flags, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
  // ENXIO: a FIFO without a reader (opened for writing) or a socket.
  if (!fd.valid())
    return Unexpected(errno == ENXIO ? Error::NotRegularFile : errorFromErrno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Unexpected(errorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return Unexpected(Error::IsDir);
  if (!S_ISREG(st.st_mode)) return Unexpected(Error::NotRegularFile);
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0)
    return Unexpected(errorFromErrno(errno));
  return fd;
}

Result<UniqueFd> openForWriting(const std::string& path, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Unexpected(errorFromErrno(errno));
  return UniqueFd(fd);
}

Result<> writeAllFd(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Unexpected(errorFromErrno(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

namespace {

// Bytes from the current position to the end of a regular file; nothing for pipes, sockets and
// the like, whose length only shows by reading them.
std::optional<std::size_t> bytesLeft(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos < 0) return std::nullopt;
  return pos < st.st_size ? static_cast<std::size_t>(st.st_size - pos) : 0;
}

// Reads into `dst` until `n` bytes or end of file; the count read.
Result<std::size_t> readInto(int fd, char* dst, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, dst + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Unexpected(errorFromErrno(errno));
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// Grows `buf` to `n` bytes without filling them: read() writes them next.
void growUnfilled(std::string& buf, std::size_t n) {
  buf.resize_and_overwrite(n, [](char*, std::size_t len) { return len; });
}

}  // namespace

Result<std::string> readFdCapped(int fd, std::size_t cap) try {
  // A regular file says its size, so the buffer is sized once and holds nothing spare; other
  // inputs grow in doubling steps and are trimmed at the end.
  auto left = bytesLeft(fd);
  std::string buf;
  growUnfilled(buf, std::min(cap, left.value_or(std::size_t{64} << 10)));
  std::size_t got = 0;
  for (;;) {
    auto n = readInto(fd, buf.data() + got, buf.size() - got);
    if (!n) return Unexpected(n.error());
    got += *n;
    if (got < buf.size() || got >= cap) break;
    // Full: the file may have grown, or its length is unknown. A small probe tells before the
    // buffer grows, so a file read at its known size keeps a buffer of exactly that size.
    char probe[4096];
    auto p = readInto(fd, probe, std::min(sizeof probe, cap - got));
    if (!p) return Unexpected(p.error());
    if (*p == 0) break;
    std::size_t next = std::min(cap, std::max(got * 2, got + (std::size_t{64} << 10)));
    growUnfilled(buf, next);
    std::memcpy(buf.data() + got, probe, *p);
    got += *p;
  }
  buf.resize(got);
  if (buf.capacity() > got) buf.shrink_to_fit();
  return buf;
} catch (const std::bad_alloc&) {
  return Unexpected(Error::OutOfMemory);
}

Result<std::string> readWholeFd(int fd, std::size_t cap) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Unexpected(errorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return Unexpected(Error::IsDir);
  return readFdCapped(fd, std::min(static_cast<std::size_t>(st.st_size), cap));
}

Result<std::vector<float>> readFloatFile(const std::string& path, std::size_t cap) try {
  auto f = openForReading(path);
  if (!f) return Unexpected(f.error());
  struct stat st {};
  if (::fstat(f->get(), &st) != 0) return Unexpected(errorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return Unexpected(Error::IsDir);
  const std::size_t bytes = std::min(static_cast<std::size_t>(st.st_size), cap);
  std::vector<float> samples(bytes / sizeof(float));
  auto got =
      readInto(f->get(), reinterpret_cast<char*>(samples.data()), samples.size() * sizeof(float));
  if (!got) return Unexpected(got.error());
  // A file cut short while read keeps its whole samples only.
  if (*got < samples.size() * sizeof(float)) {
    samples.resize(*got / sizeof(float));
    samples.shrink_to_fit();
  }
  return samples;
} catch (const std::bad_alloc&) {
  return Unexpected(Error::OutOfMemory);
}

Result<std::string> readFileCapped(const std::string& path, std::size_t cap) {
  auto f = openForReading(path);
  if (!f) return Unexpected(f.error());
  struct stat st {};
  if (::fstat(f->get(), &st) == 0 && S_ISDIR(st.st_mode)) return Unexpected(Error::IsDir);
  return readFdCapped(f->get(), cap);
}

namespace {

// The last `cap` bytes of an open file (all of it when shorter).
Result<std::string> readFdTail(int fd, std::size_t cap) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Unexpected(errorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return Unexpected(Error::IsDir);
  if (static_cast<std::uint64_t>(st.st_size) > cap) {
    if (::lseek(fd, st.st_size - static_cast<off_t>(cap), SEEK_SET) < 0)
      return Unexpected(errorFromErrno(errno));
  }
  return readFdCapped(fd, cap);
}

}  // namespace

Result<std::string> readFileTail(const std::string& path, std::size_t cap) {
  auto f = openForReading(path);
  if (!f) return Unexpected(f.error());
  return readFdTail(f->get(), cap);
}

Result<std::string> readRegularFileCapped(const std::string& path, std::size_t cap) {
  auto f = openRegularFile(path);
  if (!f) return Unexpected(f.error());
  return readFdCapped(f->get(), cap);
}

Result<std::string> readRegularFileTail(const std::string& path, std::size_t cap) {
  auto f = openRegularFile(path);
  if (!f) return Unexpected(f.error());
  return readFdTail(f->get(), cap);
}

Result<> writeFile(const std::string& path, std::string_view data, mode_t mode) {
  auto f = openForWriting(path, mode);
  if (!f) return Unexpected(f.error());
  if (auto r = writeAllFd(f->get(), data); !r) return r;
  return f->close();
}

namespace {

// A temporary file beside `path` ("." + name + ".tmp-<pid>-<ns>", which the start-up sweep
// recognises) filled by `fill` (given its descriptor), flushed to the disk and closed.
// `exact_mode`, when given, is set as it stands, whatever the umask.
Result<std::string> writeTempBeside(const std::string& path, const FileWriter& fill, mode_t mode,
                                    std::optional<mode_t> exact_mode = std::nullopt) {
  std::string dir(dirName(path));
  std::string tmp = strCat(dir.empty() ? "" : dir + "/", ".", baseName(path), ".tmp-", ::getpid(),
                           "-", nowNanos());
  UniqueFd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!f.valid()) return Unexpected(errorFromErrno(errno));
  auto fail = [&](Error err) -> Result<std::string> {
    ::unlink(tmp.c_str());
    return Unexpected(err);
  };
  if (exact_mode && ::fchmod(f.get(), *exact_mode) != 0) return fail(errorFromErrno(errno));
  if (auto r = fill(f.get()); !r) return fail(r.error());
  if (::fsync(f.get()) != 0) return fail(errorFromErrno(errno));
  if (auto r = f.close(); !r) return fail(r.error());
  return tmp;
}

// A writer of the `parts` one after another.
FileWriter partsWriter(std::span<const std::string_view> parts) {
  return [parts](int fd) -> Result<> {
    for (std::string_view data : parts)
      if (auto r = writeAllFd(fd, data); !r) return r;
    return {};
  };
}

Result<> renameTempOver(const std::string& tmp, const std::string& path) {
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error e = errorFromErrno(errno);
    ::unlink(tmp.c_str());
    return Unexpected(e);
  }
  return {};
}

}  // namespace

Result<> writeFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  return writeFileAtomic(path, std::span(&data, 1), mode);
}

Result<> writeFileAtomic(const std::string& path, std::span<const std::string_view> parts,
                         mode_t mode) {
  return writeFileAtomicWith(path, partsWriter(parts), mode);
}

Result<> writeFileAtomicWith(const std::string& path, const FileWriter& fill, mode_t mode) {
  auto tmp = writeTempBeside(path, fill, mode);
  if (!tmp) return Unexpected(tmp.error());
  return renameTempOver(*tmp, path);
}

Result<> replaceFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // The link's target is what the user edits; a dangling link is replaced itself.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  std::optional<mode_t> keep;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) keep = st.st_mode & 07777;
  auto tmp = writeTempBeside(target, partsWriter(std::span(&data, 1)), mode, keep);
  if (!tmp) return Unexpected(tmp.error());
  return renameTempOver(*tmp, target);
}

Result<> createFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  auto tmp = writeTempBeside(path, partsWriter(std::span(&data, 1)), mode);
  if (!tmp) return Unexpected(tmp.error());
  if (::renameat2(AT_FDCWD, tmp->c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  // A file system without the no-replace rename still refuses to link over an existing name.
  if (err == EINVAL || err == ENOSYS) {
    err = ::link(tmp->c_str(), path.c_str()) == 0 ? 0 : errno;
  }
  ::unlink(tmp->c_str());
  if (err != 0) return Unexpected(errorFromErrno(err));
  return {};
}

namespace {

// One write call, so lines of two writers never interleave.
Result<> writeOnce(int fd, std::string_view data) {
  ssize_t n;
  do {
    n = ::write(fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Unexpected(errorFromErrno(errno));
  if (static_cast<std::size_t>(n) != data.size()) return Unexpected(Error::NoSpaceLeft);
  return {};
}

}  // namespace

Result<> appendFile(const std::string& path, std::string_view data, mode_t mode) {
  // Only a regular file: a FIFO without a reader would hold the writer for good.
  auto f = openRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, mode);
  if (!f) return Unexpected(f.error());
  return writeOnce(f->get(), data);
}

namespace {

// Takes the exclusive lock of `fd`, trying again with growing pauses (1 to 50 ms) for at most
// `wait_ms`. flock has no time limit of its own, and a holder that was stopped never lets go.
Result<> lockWithin(int fd, int wait_ms) {
  const double deadline = monotonicSeconds() + wait_ms / 1000.0;
  std::int64_t pause = 1;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Unexpected(errorFromErrno(errno));
    if (monotonicSeconds() >= deadline) return Unexpected(Error::LockFailed);
    sleepMillis(pause);
    pause = std::min<std::int64_t>(pause * 2, 50);
  }
  return {};
}

}  // namespace

Result<> appendLine(const std::string& path, std::string_view line, mode_t mode, int lock_wait_ms) {
  auto f = openRegularFile(path, O_RDWR | O_CREAT | O_APPEND, mode);
  if (!f) return Unexpected(f.error());
  // Another process's append can be half way through its write, its size already counted but its
  // line break not yet there: the check of the last byte and the write go together under a lock.
  if (auto locked = lockWithin(f->get(), lock_wait_ms); !locked) return locked;
  struct stat st {};
  if (::fstat(f->get(), &st) != 0) return Unexpected(errorFromErrno(errno));
  char last = '\n';
  if (st.st_size > 0 && ::pread(f->get(), &last, 1, st.st_size - 1) == 1 && last != '\n') {
    std::string mended;
    mended.reserve(line.size() + 1);
    mended.push_back('\n');
    mended.append(line);
    return writeOnce(f->get(), mended);
  }
  return writeOnce(f->get(), line);
}

Result<> makeDir(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return {};
  if (errno == EEXIST && isDirectory(path)) return {};
  return Unexpected(errorFromErrno(errno));
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::uint64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Unexpected(errorFromErrno(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> readableFileSize(const std::string& path) {
  auto f = openForReading(path);
  if (!f) return std::nullopt;
  struct stat st {};
  if (::fstat(f->get(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

Result<> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Unexpected(errorFromErrno(errno));
  return {};
}

std::string_view dirName(std::string_view path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string_view::npos) return {};
  if (pos == 0) return path.substr(0, 1);
  return path.substr(0, pos);
}

std::string_view baseName(std::string_view path, std::string_view separators) {
  auto pos = path.find_last_of(separators);
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::optional<std::string> canonicalPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string executableDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(dirName(std::string_view(buf, static_cast<std::size_t>(n))));
}

}  // namespace orrindal
