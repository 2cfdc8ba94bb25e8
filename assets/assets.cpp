/*
 * Hands out the embedded UI font and logo as spans over extern byte arrays, each sized by its
 * companion size constant; the spans only view that static data and own nothing.
 */
#include "assets/assets.h"

#include <cstddef>

extern const unsigned char orrindal_asset_SpaceGrotesk_300Light_ttf[];
extern const std::size_t orrindal_asset_SpaceGrotesk_300Light_ttf_size;
extern const unsigned char orrindal_asset_logo_png[];
extern const std::size_t orrindal_asset_logo_png_size;

namespace orrindal::assets {

std::span<const unsigned char> uiFont() {
  return {orrindal_asset_SpaceGrotesk_300Light_ttf, orrindal_asset_SpaceGrotesk_300Light_ttf_size};
}

std::span<const unsigned char> logoPng() {
  return {orrindal_asset_logo_png, orrindal_asset_logo_png_size};
}

}  // namespace orrindal::assets
