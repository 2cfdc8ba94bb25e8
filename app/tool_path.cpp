// Outside-tool lookup: environment override, bundled tool folders, then the bare name.
#include "app/tool_path.h"

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"

namespace orrindal {

std::string resolveToolPathFrom(const char* envName, std::string_view toolName,
                                std::string_view exeDir) {
  if (auto value = getEnv(envName)) {
    std::string path(trim(*value, " \t\r\n"));
    if (!path.empty() && pathExists(path)) return path;
  }
  // Every tool lives in a folder named "ffmpeg", ffplay and ffprobe included.
  std::string candidates[5];
  std::size_t n = 0;
  if (!exeDir.empty()) {
    candidates[n++] = strCat(exeDir, "/ffmpeg/", toolName);
    candidates[n++] = strCat(exeDir, "/../libs/ffmpeg/bin/", toolName);
    candidates[n++] = strCat(exeDir, "/../lib/ffmpeg/", toolName);
  }
  candidates[n++] = strCat("libs/ffmpeg/bin/", toolName);
  candidates[n++] = strCat("sarnwickapp/libs/ffmpeg/bin/", toolName);
  for (std::size_t i = 0; i < n; ++i) {
    if (pathExists(candidates[i])) return candidates[i];
  }
  return std::string(toolName);
}

std::string resolveToolPath(const char* envName, std::string_view toolName) {
  return resolveToolPathFrom(envName, toolName, executableDir());
}

}  // namespace orrindal
