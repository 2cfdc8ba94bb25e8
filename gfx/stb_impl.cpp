// The one translation unit holding the stb implementations the layer uses (Debian's libstb-dev
// ships them as headers).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO_FILE_WARNING
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
