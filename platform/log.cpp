// The one standard-error writer, shared by every thread.
#include "platform/log.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace orrindal {

namespace detail {
// to_chars without a format writes the shortest text that reads back as the same double.
void appendPart(std::string& s, double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}
void appendPart(std::string& s, Fixed v) {
  char buf[128];
  auto r = std::to_chars(buf, buf + sizeof buf, v.value, std::chars_format::fixed, v.decimals);
  s.append(buf, r.ptr);
}
}  // namespace detail

namespace {
// The mutex is built on first use. It is recursive, so a thread already holding it can log again
// without deadlocking.
std::recursive_mutex& stderrLock() {
  static std::recursive_mutex m;
  return m;
}

// The loop continues after partial writes and retries after EINTR. Any other error drops the
// remaining bytes.
void writeAll(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}
}  // namespace

void logLine(std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  // The line feed is appended before locking, so the whole line goes out in one write under the
  // lock.
  whole.push_back('\n');
  std::lock_guard lock(stderrLock());
  writeAll(whole);
}

void logRaw(std::string_view bytes) {
  std::lock_guard lock(stderrLock());
  writeAll(bytes);
}

void logErrorText(std::string_view text) { logLine(strCat("error: ", text)); }

std::string singleLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes from 0x80 up pass unchanged, so UTF-8 text stays intact.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead, and writeAll then drops
// the rest.
void ignoreSigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace orrindal
