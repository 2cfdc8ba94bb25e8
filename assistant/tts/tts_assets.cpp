// The assets folder search.
#include "assistant/tts/tts_assets.h"

#include <unistd.h>

#include "platform/env.h"
#include "platform/fs.h"

namespace orrindal {

namespace {
constexpr std::string_view kBuiltInAssetsDir =
    "/bulkvol/data/code/orrin/third_party/supertonic-3/assets";

// F_OK tests only that the path exists, so anything named tts.json there qualifies, even if it
// cannot be read.
bool holdsTtsConfig(const std::string& dir) {
  return ::access(ttsConfigPath(dir).c_str(), F_OK) == 0;
}
}  // namespace

std::string ttsConfigPath(std::string_view assets_dir) {
  std::string p(assets_dir);
  p += "/onnx/tts.json";
  return p;
}

// Each place is tried only when the ones before it lack tts.json; the first hit wins.
std::optional<std::string> findTtsAssetsDir(const std::optional<std::string>& configured) {
  if (configured && !configured->empty() && holdsTtsConfig(*configured)) return configured;
  if (auto env = getEnv("SUPERTONIC_ASSETS"); env && holdsTtsConfig(*env)) return env;
  // An empty result, when the executable's folder is unknown, skips this place.
  if (std::string exe = executableDir(); !exe.empty()) {
    std::string beside = exe + "/supertonic/assets";
    if (holdsTtsConfig(beside)) return beside;
  }
  std::string builtIn(kBuiltInAssetsDir);
  if (holdsTtsConfig(builtIn)) return builtIn;
  return std::nullopt;
}

}  // namespace orrindal
