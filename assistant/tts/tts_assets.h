// The speech-synthesis assets folder: where it is looked for and the paths inside it.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orrindal {

// folder + "/onnx/tts.json", the file that marks an assets folder.
std::string ttsConfigPath(std::string_view assets_dir);

// The first folder holding "onnx/tts.json", trying in order: `configured` (when set and not
// empty), the SUPERTONIC_ASSETS variable as given, the executable's folder +
// "/supertonic/assets", and the built-in install folder. Absent when none qualifies.
std::optional<std::string> findTtsAssetsDir(const std::optional<std::string>& configured);

}  // namespace orrindal
