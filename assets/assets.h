// Files carried inside the executable: the UI font and the logo image.
#pragma once
#include <cstdint>
#include <span>

namespace orrindal::assets {

// Space Grotesk Light TrueType data (OFL; see SpaceGrotesk-OFL.txt).
std::span<const unsigned char> uiFont();
// The 1024 x 1024 logo PNG.
std::span<const unsigned char> logoPng();

}  // namespace orrindal::assets
