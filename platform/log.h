// Messages: every line goes whole to standard error under one re-entrant process-wide lock.
// Nothing in the program writes to standard output.
#pragma once
#include <charconv>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/error.h"

namespace orrindal {

// A floating-point value written with a fixed number of decimals, e.g. Fixed{0.5, 2} -> "0.50".
struct Fixed {
  double value;
  int decimals;
};

namespace detail {
inline void appendPart(std::string& s, std::string_view v) { s.append(v); }
inline void appendPart(std::string& s, const char* v) { s.append(v ? v : ""); }
inline void appendPart(std::string& s, const std::string& v) { s.append(v); }
inline void appendPart(std::string& s, char c) { s.push_back(c); }
inline void appendPart(std::string& s, Error e) { s.append(errorText(e)); }
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) void appendPart(std::string& s, T v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}
inline void appendPart(std::string& s, bool v) { s.append(v ? "true" : "false"); }
void appendPart(std::string& s, double v);
void appendPart(std::string& s, Fixed v);
inline void appendPart(std::string& s, float v) { appendPart(s, static_cast<double>(v)); }
}  // namespace detail

// Concatenates texts, numbers and errors (an Error appends "error." + its name).
template <typename... Parts>
std::string strCat(const Parts&... parts) {
  std::string s;
  (detail::appendPart(s, parts), ...);
  return s;
}

// Writes `line` plus a line feed to standard error as one message. A failed write drops the
// rest of the line silently.
void logLine(std::string_view line);

template <typename... Parts>
void logInfo(const Parts&... parts) {
  logLine(strCat("info: ", parts...));
}
template <typename... Parts>
void logWarn(const Parts&... parts) {
  logLine(strCat("warning: ", parts...));
}
template <typename... Parts>
void logError(const Parts&... parts) {
  logLine(strCat("error: ", parts...));
}

// "error: " + text, the entry point's closing line and the download failure text.
void logErrorText(std::string_view text);

// Writes raw bytes (possibly several lines) to standard error under the same lock.
void logRaw(std::string_view bytes);

// Makes outside text safe for a single log line: line breaks and other control bytes become
// blanks.
std::string singleLine(std::string_view text);

// Ignores SIGPIPE so that a closed standard error never ends the process or changes its exit code.
void ignoreSigpipe();

}  // namespace orrindal
