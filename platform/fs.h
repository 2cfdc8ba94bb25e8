// File helpers: capped reads, whole-file and atomic writes, folders.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/error.h"

namespace orrindal {

// Reads at most `cap` bytes from the start of the file (stops early at end of file).
Result<std::string> readFileCapped(const std::string& path, std::size_t cap);
// Reads at most the last `cap` bytes of the file.
Result<std::string> readFileTail(const std::string& path, std::size_t cap);
// Creates or truncates `path` with `mode` (for a new file) and writes `data` whole.
Result<> writeFile(const std::string& path, std::string_view data, mode_t mode = 0644);
// Writes `data` to a temporary file in the same folder, flushes it and renames it over `path`,
// so a crash or a full disk never leaves a half-written file. The new file gets `mode`.
Result<> writeFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644);
// Appends `data` with one write on a file opened for appending (created with `mode`).
Result<> appendFile(const std::string& path, std::string_view data, mode_t mode = 0644);
// Creates one folder level with `mode`; an existing folder is fine.
Result<> makeDir(const std::string& path, mode_t mode = 0700);
bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
// Size in bytes, or an error.
Result<std::uint64_t> fileSize(const std::string& path);
Result<> removeFile(const std::string& path);
// The folder part of a path ("" when it has none) and the last component.
std::string_view dirName(std::string_view path);
std::string_view baseName(std::string_view path);
// The folder of the running executable (from /proc/self/exe), or "" when unknown.
std::string executableDir();

}  // namespace orrindal
