// Images (decoded by stb_image into malloc'ed pixels) and textures (uploaded through the
// platform), and the textured-quad drawing they share with text.
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>

#include "gfx/core.h"
#include "platform/fs.h"

namespace orrindal::gfx::detail {
namespace {

// Maps the channel count stb_image reports to a pixel format. Any count outside 1 to 4 gives 0,
// which LoadImageFromMemory treats as a failed load.
int formatForChannels(int channels) {
  switch (channels) {
    case 1: return PIXELFORMAT_UNCOMPRESSED_GRAYSCALE;
    case 2: return PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA;
    case 3: return PIXELFORMAT_UNCOMPRESSED_R8G8B8;
    case 4: return PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    default: return 0;
  }
}

// The inverse of formatForChannels. It gives 0 for any other format, and ImageFormat and
// LoadTextureFromImage then stop without changing anything.
int channelsOf(int format) {
  switch (format) {
    case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE: return 1;
    case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA: return 2;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8: return 3;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8A8: return 4;
    default: return 0;
  }
}

// Pixel i of `src` (of `channels` 8-bit channels) as RGBA.
void toRgba(const unsigned char* src, int channels, unsigned char* out) {
  // Grey is copied into R, G and B, and a missing alpha becomes opaque 255. Any channel count
  // other than 1, 2 or 3 copies four bytes as they stand.
  switch (channels) {
    case 1:
      out[0] = out[1] = out[2] = src[0];
      out[3] = 255;
      break;
    case 2:
      out[0] = out[1] = out[2] = src[0];
      out[3] = src[1];
      break;
    case 3:
      out[0] = src[0];
      out[1] = src[1];
      out[2] = src[2];
      out[3] = 255;
      break;
    default: std::memcpy(out, src, 4); break;
  }
}

}  // namespace

void drawTextureUntraced(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin,
                         float rotation, Color tint) {
  // An unloaded or sizeless texture draws nothing, which also keeps the UV divisions below from
  // dividing by zero.
  if (texture.id == 0 || texture.width <= 0 || texture.height <= 0) return;
  float width = static_cast<float>(texture.width), height = static_cast<float>(texture.height);
  bool flipX = false;
  // A negative source width mirrors the quad horizontally. With x=0 and width -32 on a 64-wide
  // texture, u0=0 and u1=0.5, and the swap makes them 0.5 and 0.
  if (source.width < 0) {
    flipX = true;
    source.width *= -1;
  }
  // A negative height stays negative, but y moves to the other edge, so the v coordinates come out
  // reversed. With y=0 and height -16 on a 64-high texture, y becomes 16, giving v0=0.25 and v1=0.
  if (source.height < 0) source.y -= source.height;

  const auto [tl, tr, bl, br] = rotatedQuad(dest, origin, rotation);
  float u0 = source.x / width, u1 = (source.x + source.width) / width;
  if (flipX) std::swap(u0, u1);
  float v0 = source.y / height, v1 = (source.y + source.height) / height;

  // The texture is set before the vertices so all six belong to it. They form the two triangles
  // tl-bl-br and tl-br-tr.
  setBatchTexture(texture.id);
  pushVertex(tl.x, tl.y, u0, v0, tint);
  pushVertex(bl.x, bl.y, u0, v1, tint);
  pushVertex(br.x, br.y, u1, v1, tint);
  pushVertex(tl.x, tl.y, u0, v0, tint);
  pushVertex(br.x, br.y, u1, v1, tint);
  pushVertex(tr.x, tr.y, u1, v0, tint);
}

}  // namespace orrindal::gfx::detail

using namespace orrindal::gfx::detail;

Image LoadImageFromMemory(const char*, const unsigned char* fileData, int dataSize) {
  Image image{nullptr, 0, 0, 0, 0};
  // A null or empty buffer gives the zeroed image, which IsImageValid rejects.
  if (fileData == nullptr || dataSize <= 0) return image;
  int w = 0, h = 0, channels = 0;
  // Asking for 0 channels keeps the file's own channel count.
  unsigned char* px = stbi_load_from_memory(fileData, dataSize, &w, &h, &channels, 0);
  if (px == nullptr) return image;
  int format = formatForChannels(channels);
  if (format == 0) {
    stbi_image_free(px);
    return image;
  }
  // The caller owns the pixels and releases them with UnloadImage.
  return {px, w, h, 1, format};
}

Image LoadImage(const char* fileName) {
  if (fileName == nullptr) return {nullptr, 0, 0, 0, 0};
  // Larger files are not images this program would show.
  auto data = orrindal::readFileCapped(fileName, 256u << 20);
  if (!data) return {nullptr, 0, 0, 0, 0};
  const char* dot = std::strrchr(fileName, '.');
  return LoadImageFromMemory(dot ? dot : "", reinterpret_cast<const unsigned char*>(data->data()),
                             static_cast<int>(data->size()));
}

bool IsImageValid(Image image) {
  return image.data != nullptr && image.width > 0 && image.height > 0 && image.format > 0;
}

void ImageFormat(Image* image, int newFormat) {
  // Null, invalid or same-format images are left untouched.
  if (image == nullptr || !IsImageValid(*image) || image->format == newFormat) return;
  int from = channelsOf(image->format), to = channelsOf(newFormat);
  if (from == 0 || to == 0) return;
  // The pixel count is computed in size_t so that width*height cannot overflow an int.
  std::size_t n = static_cast<std::size_t>(image->width) * image->height;
  auto* out = static_cast<unsigned char*>(std::malloc(n * to));
  if (out == nullptr) return;
  const auto* src = static_cast<const unsigned char*>(image->data);
  // Each pixel is widened to RGBA, then narrowed to the target format. Pure red (255,0,0) becomes
  // grey 255*299/1000 = 76.
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char rgba[4];
    toRgba(src + i * from, from, rgba);
    unsigned char* d = out + i * to;
    // Grey from RGB with the usual luma weights.
    unsigned char grey =
        static_cast<unsigned char>((rgba[0] * 299 + rgba[1] * 587 + rgba[2] * 114) / 1000);
    switch (to) {
      case 1: d[0] = grey; break;
      case 2:
        d[0] = grey;
        d[1] = rgba[3];
        break;
      // Converting to three channels drops the alpha.
      case 3: std::memcpy(d, rgba, 3); break;
      default: std::memcpy(d, rgba, 4); break;
    }
  }
  // The old buffer is swapped out only after conversion succeeds, so a failed malloc leaves the
  // image as it was.
  std::free(image->data);
  image->data = out;
  image->format = newFormat;
  image->mipmaps = 1;
}

void UnloadImage(Image image) { std::free(image.data); }

Texture2D LoadTextureFromImage(Image image) {
  Texture2D tex{0, 0, 0, 0, 0};
  Core& c = core();
  // A ready core is required, since the upload goes through the platform.
  if (!c.ready || !IsImageValid(image)) return tex;
  int channels = channelsOf(image.format);
  if (channels == 0) return tex;
  const auto* src = static_cast<const unsigned char*>(image.data);
  unsigned id = 0;
  // The platform uploads RGBA. Four-channel pixels go straight through, while others are expanded
  // into a temporary buffer that is freed after the upload.
  if (channels == 4) {
    id = c.platform->createTexture(src, image.width, image.height);
  } else {
    std::size_t n = static_cast<std::size_t>(image.width) * image.height;
    auto* rgba = static_cast<unsigned char*>(std::malloc(n * 4));
    if (rgba == nullptr) return tex;
    for (std::size_t i = 0; i < n; ++i) toRgba(src + i * channels, channels, rgba + i * 4);
    id = c.platform->createTexture(rgba, image.width, image.height);
    std::free(rgba);
  }
  // An id of 0 from the platform means the upload failed.
  if (id == 0) return tex;
  // The texture keeps the image's format even though the uploaded data is RGBA.
  return {id, image.width, image.height, 1, image.format};
}

Texture2D LoadTexture(const char* fileName) {
  Image image = LoadImage(fileName);
  Texture2D tex = LoadTextureFromImage(image);
  // The image is freed whether or not the upload succeeded.
  UnloadImage(image);
  return tex;
}

bool IsTextureValid(Texture2D texture) {
  return texture.id > 0 && texture.width > 0 && texture.height > 0;
}

void UnloadTexture(Texture2D texture) {
  Core& c = core();
  if (texture.id == 0 || !c.platform) return;
  // Queued quads that may use this texture are drawn before it is deleted. The batch then falls
  // back to the white texture, so later draws never bind the deleted id.
  flushBatch();
  if (c.batchTexture == texture.id) c.batchTexture = c.whiteTexture;
  c.platform->deleteTexture(texture.id);
}

void SetTextureFilter(Texture2D texture, int filter) {
  Core& c = core();
  if (texture.id == 0 || !c.platform) return;
  // Pending quads are drawn with the old filter before the change.
  flushBatch();
  c.platform->setTextureFilter(texture.id, filter);
}

void DrawTexturePro(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin,
                    float rotation, Color tint) {
  // While tracing, the draw is recorded with all its parameters; it is drawn either way.
  if (tracing())
    record({.kind = orrindal::gfx::DrawKind::Texture,
            .color = tint,
            .rec = dest,
            .a = origin,
            .startAngle = rotation,
            .textureId = texture.id,
            .source = source});
  drawTextureUntraced(texture, source, dest, origin, rotation, tint);
}

namespace orrindal::gfx {

bool saveScreenshotPng(const Screenshot& shot, const std::string& path) {
  // The screenshot is written as 4-channel RGBA with a stride of width*4. The function returns
  // false for a non-positive size or when stb_image_write fails.
  if (shot.width <= 0 || shot.height <= 0) return false;
  return stbi_write_png(path.c_str(), shot.width, shot.height, 4, shot.rgba.data(),
                        shot.width * 4) != 0;
}

}  // namespace orrindal::gfx
