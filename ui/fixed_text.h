// One fixed-capacity text: at most MaxLen bytes held inline (no heap), always terminated, with
// the edits the windows need (insert, erase, append, cut). Every cut and every edit that the
// caller positions by character boundary keeps UTF-8 characters whole: see assign.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "gfx/utf8.h"

namespace orrindal::ui {

template <std::size_t MaxLen>
class FixedText {
 public:
  static constexpr std::size_t capacity() { return MaxLen; }

  std::string_view view() const { return {bytes_.data(), static_cast<std::size_t>(len_)}; }
  // The text followed by a NUL byte.
  const char* c_str() const { return bytes_.data(); }
  std::size_t size() const { return static_cast<std::size_t>(len_); }
  bool empty() const { return len_ == 0; }
  bool full() const { return len_ >= MaxLen; }
  char operator[](std::size_t i) const { return bytes_[i]; }
  // Writable bytes [0, size()); a byte changed here must keep the text's length.
  char* data() { return bytes_.data(); }

  void clear() { setSize(0); }
  // Replaces the text with the longest prefix of `text` that fits, cut at a character boundary.
  void assign(std::string_view text) {
    setSize(0);
    append(text);
  }
  // Appends as much of `text` as fits, cut at a character boundary; true when all of it did.
  bool append(std::string_view text) { return insert(size(), text) == text.size(); }
  // Inserts as much of `bytes` as fits (cut at a character boundary) before byte `at` (at most
  // size()); returns the count inserted.
  std::size_t insert(std::size_t at, std::string_view bytes) {
    if (at > size()) at = size();
    std::size_t n = fitting(bytes, MaxLen - size());
    if (n == 0) return 0;
    std::memmove(bytes_.data() + at + n, bytes_.data() + at, size() - at);
    std::memcpy(bytes_.data() + at, bytes.data(), n);
    setSize(size() + n);
    return n;
  }
  // Removes `count` bytes from `at` (what lies beyond the end is ignored).
  void erase(std::size_t at, std::size_t count) {
    if (at >= size()) return;
    if (count > size() - at) count = size() - at;
    std::memmove(bytes_.data() + at, bytes_.data() + at + count, size() - at - count);
    setSize(size() - count);
  }
  // Keeps the first `n` bytes (nothing happens when the text is not longer).
  void truncate(std::size_t n) {
    if (n < size()) setSize(n);
  }
  // Removes the last character.
  void popBack() { truncate(gfx::prevCharBoundary(view(), size())); }

 private:
  // How many of `bytes` go in `room` bytes: all of them, or a prefix ending on a character
  // boundary.
  static std::size_t fitting(std::string_view bytes, std::size_t room) {
    if (bytes.size() <= room) return bytes.size();
    return gfx::charBoundaryAtOrBefore(bytes, room);
  }
  void setSize(std::size_t n) {
    len_ = n;
    bytes_[n] = '\0';
  }

  std::array<char, MaxLen + 1> bytes_{};
  std::uint64_t len_ = 0;
};

}  // namespace orrindal::ui
