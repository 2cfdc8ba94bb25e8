// The window icon and its fallback files.
#include "ui/window_icon.h"

#include <unistd.h>

#include <array>
#include <string>

#include "assets/assets.h"
#include "gfx/raylib.h"

namespace orrindal {
namespace {

// Places beside the executable's folder, tried in this order after the working folder.
constexpr std::array<const char*, 11> kBesideExecutable{
    "/flatlogo.png",
    "/fulllogo.png",
    "/../flatlogo.png",
    "/../../flatlogo.png",
    "/../Resources/AppIcon.png",
    "/../../com.orrindal.orrindal.png",
    "/../../io.orrin.sarnwick.png",
    "/../share/icons/hicolor/512x512/apps/com.orrindal.orrindal.png",
    "/../share/icons/hicolor/256x256/apps/com.orrindal.orrindal.png",
    "/../share/icons/hicolor/512x512/apps/io.orrin.sarnwick.png",
    "/../share/icons/hicolor/256x256/apps/io.orrin.sarnwick.png",
};

// Owns the image: it is unloaded on every path, so the caller never frees it; a failed load (no
// data, or a zero width or height) gives false.
bool setIconFromImage(Image image) {
  if (image.data == nullptr || image.width <= 0 || image.height <= 0) {
    UnloadImage(image);
    return false;
  }
  ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  SetWindowIcon(image);
  UnloadImage(image);
  return true;
}

bool tryIconBesideExecutable(const std::string& folder, const char* suffix) {
  return setWindowIconFromFile((folder + suffix).c_str());
}

std::string executablePath() {
  char buf[4096];
  // readlink adds no terminating zero, so one byte is kept back and the returned length builds the
  // string; a failure gives an empty path, which skips the search beside the executable.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

bool setWindowIconFromFile(const char* path) { return setIconFromImage(LoadImage(path)); }

void setAppWindowIconFrom(std::span<const unsigned char> png, std::string_view exe) {
  if (!IsWindowReady()) return;
  // Tried in order, the first that loads winning: the carried PNG, the working folder's two logos,
  // then each kBesideExecutable suffix.
  if (!png.empty() &&
      setIconFromImage(LoadImageFromMemory(".png", png.data(), static_cast<int>(png.size())))) {
    return;
  }
  if (setWindowIconFromFile("flatlogo.png") || setWindowIconFromFile("fulllogo.png")) return;
  if (exe.empty()) return;
  // For example "/opt/app/bin/orrindal" gives the folder "/opt/app/bin", tried first as
  // "/opt/app/bin/flatlogo.png"; a path with no separator stops here.
  std::size_t cut = exe.find_last_of("/\\");
  if (cut == std::string_view::npos) return;
  std::string folder(exe.substr(0, cut));
  for (const char* suffix : kBesideExecutable) {
    if (tryIconBesideExecutable(folder, suffix)) return;
  }
}

void setAppWindowIcon() { setAppWindowIconFrom(assets::logoPng(), executablePath()); }

}  // namespace orrindal
