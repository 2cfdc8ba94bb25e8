// Temporary files: always inside a private folder (mode 0700) made for this process, so no
// other local user can predict or redirect a name.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace orrindal {

// `TMPDIR`, else "/tmp".
std::string tempBaseDir();
// This process's private folder "orrindal-<pid>-XXXXXX" inside `base` (created on first use
// with mkdtemp, mode 0700, removed at exit when empty). One folder per distinct base.
Result<std::string> privateTempDirIn(const std::string& base);
// The private folder inside tempBaseDir().
Result<std::string> privateTempDir();
// privateTempDir() + "/" + prefix + "-" + nanoseconds + "." + extension.
Result<std::string> makeTempPath(std::string_view prefix, std::string_view extension);

// Removes the file at `path` when it goes out of scope, however the scope ends; clear `path` to
// keep the file. Moving hands the duty over (the moved-from guard removes nothing).
struct RemoveFileOnExit {
  std::string path;
  RemoveFileOnExit() = default;
  RemoveFileOnExit(std::string p) : path(std::move(p)) {}
  RemoveFileOnExit(RemoveFileOnExit&& o) noexcept : path(std::exchange(o.path, {})) {}
  RemoveFileOnExit& operator=(RemoveFileOnExit&& o) noexcept;
  RemoveFileOnExit(const RemoveFileOnExit&) = delete;
  RemoveFileOnExit& operator=(const RemoveFileOnExit&) = delete;
  ~RemoveFileOnExit();
};

}  // namespace orrindal
