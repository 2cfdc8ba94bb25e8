// The window icon: the carried 1024 x 1024 logo, or a logo file found in the working folder or
// beside the executable when the carried image cannot be decoded. Every failure is silent and
// keeps the window system's default icon.
#pragma once

#include <span>
#include <string_view>

namespace orrindal {

// Sets the icon of the current window (nothing before a window is ready).
void setAppWindowIcon();
// The same with the carried image and the executable's path given (tests).
void setAppWindowIconFrom(std::span<const unsigned char> png, std::string_view executablePath);
// Loads an image file, converts it to 8-bit RGBA and sets it as the icon; false when the file
// is missing or not an image.
bool setWindowIconFromFile(const char* path);

}  // namespace orrindal
