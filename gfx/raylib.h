// The drawing layer: windows, frames, input, 2D shapes, text and textures under raylib's own
// names and meaning, for the part of raylib the program calls. It runs over GLFW and legacy
// OpenGL (immediate 2D batches) with stb_truetype / stb_image, so the real library could
// replace it without touching callers.
//
// Calling order: SetConfigFlags, InitWindow, then per frame BeginDrawing ... EndDrawing until
// WindowShouldClose, then CloseWindow. Load*/Unload* pairs own what they return; everything
// runs on the thread that opened the window. Nothing here writes to standard output.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

struct Vector2 {
  float x;
  float y;
};

// 8-bit red, green, blue, alpha.
struct Color {
  unsigned char r;
  unsigned char g;
  unsigned char b;
  unsigned char a;
};

struct Rectangle {
  float x;
  float y;
  float width;
  float height;
};

// Pixels in CPU memory; `data` is malloc'ed and released by UnloadImage.
struct Image {
  void* data;
  int width;
  int height;
  int mipmaps;
  int format;  // PixelFormat
};

// A texture in GPU memory; id 0 means none.
struct Texture {
  unsigned int id;
  int width;
  int height;
  int mipmaps;
  int format;
};
using Texture2D = Texture;

struct GlyphInfo {
  int value;     // codepoint
  int offsetX;   // from the pen position to the glyph's left edge, pixels at base size
  int offsetY;   // from the line top to the glyph's top edge
  int advanceX;  // pen advance; 0 means "use the atlas rectangle's width"
  Image image;   // not kept by this layer (data is null)
};

// A font atlas: `recs` and `glyphs` hold glyphCount entries each (malloc'ed, freed by UnloadFont).
struct Font {
  int baseSize;  // pixel size the glyphs were rasterised at
  int glyphCount;
  int glyphPadding;  // blank pixels around each glyph in the atlas
  Texture2D texture;
  Rectangle* recs;  // glyph rectangles in the atlas, padding excluded
  GlyphInfo* glyphs;
};

// Paths of files dropped on the window; released by UnloadDroppedFiles.
struct FilePathList {
  unsigned int capacity;
  unsigned int count;
  char** paths;
};

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

enum ConfigFlags : unsigned int {
  FLAG_VSYNC_HINT = 0x00000040,
  FLAG_FULLSCREEN_MODE = 0x00000002,
  FLAG_WINDOW_RESIZABLE = 0x00000004,
  FLAG_WINDOW_UNDECORATED = 0x00000008,
  FLAG_WINDOW_HIDDEN = 0x00000080,
  FLAG_WINDOW_MINIMIZED = 0x00000200,
  FLAG_WINDOW_MAXIMIZED = 0x00000400,
  FLAG_WINDOW_UNFOCUSED = 0x00000800,
  FLAG_WINDOW_TOPMOST = 0x00001000,
  FLAG_WINDOW_ALWAYS_RUN = 0x00000100,
  FLAG_WINDOW_TRANSPARENT = 0x00000010,
  FLAG_WINDOW_HIGHDPI = 0x00002000,
  FLAG_WINDOW_MOUSE_PASSTHROUGH = 0x00004000,
  FLAG_BORDERLESS_WINDOWED_MODE = 0x00008000,
  FLAG_MSAA_4X_HINT = 0x00000020,
  FLAG_INTERLACED_HINT = 0x00010000,
};

enum TraceLogLevel {
  LOG_ALL = 0,
  LOG_TRACE,
  LOG_DEBUG,
  LOG_INFO,
  LOG_WARNING,
  LOG_ERROR,
  LOG_FATAL,
  LOG_NONE,
};

// Keyboard keys (US layout). The values are GLFW's key codes.
enum KeyboardKey {
  KEY_NULL = 0,
  KEY_APOSTROPHE = 39,
  KEY_COMMA = 44,
  KEY_MINUS = 45,
  KEY_PERIOD = 46,
  KEY_SLASH = 47,
  KEY_ZERO = 48,
  KEY_ONE = 49,
  KEY_TWO = 50,
  KEY_THREE = 51,
  KEY_FOUR = 52,
  KEY_FIVE = 53,
  KEY_SIX = 54,
  KEY_SEVEN = 55,
  KEY_EIGHT = 56,
  KEY_NINE = 57,
  KEY_SEMICOLON = 59,
  KEY_EQUAL = 61,
  KEY_A = 65,
  KEY_B = 66,
  KEY_C = 67,
  KEY_D = 68,
  KEY_E = 69,
  KEY_F = 70,
  KEY_G = 71,
  KEY_H = 72,
  KEY_I = 73,
  KEY_J = 74,
  KEY_K = 75,
  KEY_L = 76,
  KEY_M = 77,
  KEY_N = 78,
  KEY_O = 79,
  KEY_P = 80,
  KEY_Q = 81,
  KEY_R = 82,
  KEY_S = 83,
  KEY_T = 84,
  KEY_U = 85,
  KEY_V = 86,
  KEY_W = 87,
  KEY_X = 88,
  KEY_Y = 89,
  KEY_Z = 90,
  KEY_LEFT_BRACKET = 91,
  KEY_BACKSLASH = 92,
  KEY_RIGHT_BRACKET = 93,
  KEY_GRAVE = 96,
  KEY_SPACE = 32,
  KEY_ESCAPE = 256,
  KEY_ENTER = 257,
  KEY_TAB = 258,
  KEY_BACKSPACE = 259,
  KEY_INSERT = 260,
  KEY_DELETE = 261,
  KEY_RIGHT = 262,
  KEY_LEFT = 263,
  KEY_DOWN = 264,
  KEY_UP = 265,
  KEY_PAGE_UP = 266,
  KEY_PAGE_DOWN = 267,
  KEY_HOME = 268,
  KEY_END = 269,
  KEY_CAPS_LOCK = 280,
  KEY_SCROLL_LOCK = 281,
  KEY_NUM_LOCK = 282,
  KEY_PRINT_SCREEN = 283,
  KEY_PAUSE = 284,
  KEY_F1 = 290,
  KEY_F2 = 291,
  KEY_F3 = 292,
  KEY_F4 = 293,
  KEY_F5 = 294,
  KEY_F6 = 295,
  KEY_F7 = 296,
  KEY_F8 = 297,
  KEY_F9 = 298,
  KEY_F10 = 299,
  KEY_F11 = 300,
  KEY_F12 = 301,
  KEY_LEFT_SHIFT = 340,
  KEY_LEFT_CONTROL = 341,
  KEY_LEFT_ALT = 342,
  KEY_LEFT_SUPER = 343,
  KEY_RIGHT_SHIFT = 344,
  KEY_RIGHT_CONTROL = 345,
  KEY_RIGHT_ALT = 346,
  KEY_RIGHT_SUPER = 347,
  KEY_KB_MENU = 348,
  KEY_KP_0 = 320,
  KEY_KP_1 = 321,
  KEY_KP_2 = 322,
  KEY_KP_3 = 323,
  KEY_KP_4 = 324,
  KEY_KP_5 = 325,
  KEY_KP_6 = 326,
  KEY_KP_7 = 327,
  KEY_KP_8 = 328,
  KEY_KP_9 = 329,
  KEY_KP_DECIMAL = 330,
  KEY_KP_DIVIDE = 331,
  KEY_KP_MULTIPLY = 332,
  KEY_KP_SUBTRACT = 333,
  KEY_KP_ADD = 334,
  KEY_KP_ENTER = 335,
  KEY_KP_EQUAL = 336,
};

enum MouseButton {
  MOUSE_BUTTON_LEFT = 0,
  MOUSE_BUTTON_RIGHT = 1,
  MOUSE_BUTTON_MIDDLE = 2,
  MOUSE_BUTTON_SIDE = 3,
  MOUSE_BUTTON_EXTRA = 4,
  MOUSE_BUTTON_FORWARD = 5,
  MOUSE_BUTTON_BACK = 6,
};

enum PixelFormat {
  PIXELFORMAT_UNCOMPRESSED_GRAYSCALE = 1,
  PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA = 2,
  PIXELFORMAT_UNCOMPRESSED_R5G6B5 = 3,
  PIXELFORMAT_UNCOMPRESSED_R8G8B8 = 4,
  PIXELFORMAT_UNCOMPRESSED_R5G5B5A1 = 5,
  PIXELFORMAT_UNCOMPRESSED_R4G4B4A4 = 6,
  PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 = 7,
};

enum TextureFilter {
  TEXTURE_FILTER_POINT = 0,
  TEXTURE_FILTER_BILINEAR,
  TEXTURE_FILTER_TRILINEAR,
  TEXTURE_FILTER_ANISOTROPIC_4X,
  TEXTURE_FILTER_ANISOTROPIC_8X,
  TEXTURE_FILTER_ANISOTROPIC_16X,
};

inline constexpr Color LIGHTGRAY{200, 200, 200, 255};
inline constexpr Color GRAY{130, 130, 130, 255};
inline constexpr Color DARKGRAY{80, 80, 80, 255};
inline constexpr Color YELLOW{253, 249, 0, 255};
inline constexpr Color ORANGE{255, 161, 0, 255};
inline constexpr Color RED{230, 41, 55, 255};
inline constexpr Color GREEN{0, 228, 48, 255};
inline constexpr Color BLUE{0, 121, 241, 255};
inline constexpr Color WHITE{255, 255, 255, 255};
inline constexpr Color BLACK{0, 0, 0, 255};
inline constexpr Color BLANK{0, 0, 0, 0};
inline constexpr Color RAYWHITE{245, 245, 245, 255};

// ---------------------------------------------------------------------------------------------
// Window and frame
// ---------------------------------------------------------------------------------------------

// Flags for the next InitWindow (FLAG_* bits).
void SetConfigFlags(unsigned int flags);
// Opens the window and its GL context; width or height 0 takes the monitor's size. Check
// IsWindowReady: a failure is not fatal, WindowShouldClose then answers true.
void InitWindow(int width, int height, const char* title);
bool IsWindowReady();
// True once the window was asked to close (close control or the exit key, Escape unless
// changed) since the last poll, and always while no window is open.
bool WindowShouldClose();
// The key that makes WindowShouldClose true; KEY_NULL switches it off.
void SetExitKey(int key);
void CloseWindow();
void SetWindowMinSize(int width, int height);
void SetWindowSize(int width, int height);
void SetWindowPosition(int x, int y);
void SetWindowFocused();
void ToggleFullscreen();
// The icon image must be PIXELFORMAT_UNCOMPRESSED_R8G8B8A8; the window copies it.
void SetWindowIcon(Image image);
int GetCurrentMonitor();
Vector2 GetMonitorPosition(int monitor);
int GetMonitorWidth(int monitor);
int GetMonitorHeight(int monitor);
int GetScreenWidth();
int GetScreenHeight();

// Frames per second EndDrawing paces to (sleeping); 0 or less draws as fast as possible.
void SetTargetFPS(int fps);
// Seconds the last frame took, waiting included.
float GetFrameTime();
// Seconds since InitWindow.
double GetTime();
void BeginDrawing();
// Flushes the frame, shows it, waits for the frame pace and polls input for the next frame.
void EndDrawing();
void ClearBackground(Color color);
// Drawing until EndScissorMode (or the frame's end) reaches only the pixels inside the
// rectangle (window pixels, top left origin).
void BeginScissorMode(int x, int y, int width, int height);
void EndScissorMode();
// Messages below this level are dropped; the layer reports only warnings and errors, on
// standard error.
void SetTraceLogLevel(int logLevel);

// ---------------------------------------------------------------------------------------------
// Input (state of the last poll; a press and release between two frames still counts as a press)
// ---------------------------------------------------------------------------------------------

// Whether the key was pressed since the last poll: once however often it was (typed text and
// list moves read GetInputEvents, which keeps every press).
bool IsKeyPressed(int key);
bool IsKeyDown(int key);
bool IsKeyReleased(int key);
bool IsKeyUp(int key);
// Pops the next key pressed since the last poll, or 0. Every press of the poll is queued (a
// key pressed twice shows twice; repeats of a held key are not presses).
int GetKeyPressed();
// The key GetKeyPressed would pop next, left in the queue, or 0: whether a press is waiting.
int PeekKeyPressed();
// Pops the next typed Unicode codepoint since the last poll, or 0; every one is queued.
int GetCharPressed();

Vector2 GetMousePosition();
// Whether the button was pressed since the last poll: once however often it was (clicks read
// GetInputEvents, where each press has its place and position).
bool IsMouseButtonPressed(int button);
bool IsMouseButtonDown(int button);
bool IsMouseButtonReleased(int button);
// Wheel movement since the last poll, positive away from the user.
float GetMouseWheelMove();

bool IsFileDropped();
// A copy of the dropped paths; they stay dropped until UnloadDroppedFiles.
FilePathList LoadDroppedFiles();
void UnloadDroppedFiles(FilePathList files);

bool CheckCollisionPointRec(Vector2 point, Rectangle rec);

// ---------------------------------------------------------------------------------------------
// Shapes (alpha blended)
// ---------------------------------------------------------------------------------------------

void DrawLine(int startPosX, int startPosY, int endPosX, int endPosY, Color color);
void DrawLineV(Vector2 startPos, Vector2 endPos, Color color);
// A line `thick` pixels wide, centred on the segment, without caps.
void DrawLineEx(Vector2 startPos, Vector2 endPos, float thick, Color color);
void DrawCircle(int centerX, int centerY, float radius, Color color);
void DrawCircleV(Vector2 center, float radius, Color color);
void DrawCircleLines(int centerX, int centerY, float radius, Color color);
void DrawCircleSector(Vector2 center, float radius, float startAngle, float endAngle, int segments,
                      Color color);
// Angles in degrees, clockwise on screen from the +x axis.
void DrawRing(Vector2 center, float innerRadius, float outerRadius, float startAngle,
              float endAngle, int segments, Color color);
void DrawRectangle(int posX, int posY, int width, int height, Color color);
void DrawRectangleV(Vector2 position, Vector2 size, Color color);
void DrawRectangleRec(Rectangle rec, Color color);
// Rotated by `rotation` degrees around `origin` (relative to rec's top left).
void DrawRectanglePro(Rectangle rec, Vector2 origin, float rotation, Color color);
// A 1-pixel outline inside the rectangle.
void DrawRectangleLines(int posX, int posY, int width, int height, Color color);
// An outline `lineThick` pixels wide inside the rectangle.
void DrawRectangleLinesEx(Rectangle rec, float lineThick, Color color);
// Corner radius = roundness (0..1) times half the shorter side; segments per corner (below 4:
// chosen from the radius).
void DrawRectangleRounded(Rectangle rec, float roundness, int segments, Color color);
// A 1-pixel rounded outline just outside the rectangle.
void DrawRectangleRoundedLines(Rectangle rec, float roundness, int segments, Color color);
// A rounded outline `lineThick` pixels wide just outside the rectangle.
void DrawRectangleRoundedLinesEx(Rectangle rec, float roundness, int segments, float lineThick,
                                 Color color);
// Filled whatever the corner order.
void DrawTriangle(Vector2 v1, Vector2 v2, Vector2 v3, Color color);
void DrawTriangleLines(Vector2 v1, Vector2 v2, Vector2 v3, Color color);

// ---------------------------------------------------------------------------------------------
// Images and textures
// ---------------------------------------------------------------------------------------------

// PNG or JPEG (and the other formats stb_image reads). A failure gives data == nullptr.
Image LoadImage(const char* fileName);
Image LoadImageFromMemory(const char* fileType, const unsigned char* fileData, int dataSize);
bool IsImageValid(Image image);
// Converts the pixels in place (uncompressed 8-bit formats).
void ImageFormat(Image* image, int newFormat);
void UnloadImage(Image image);
Texture2D LoadTexture(const char* fileName);
Texture2D LoadTextureFromImage(Image image);
bool IsTextureValid(Texture2D texture);
void UnloadTexture(Texture2D texture);
void SetTextureFilter(Texture2D texture, int filter);
// Draws `source` (pixels of the texture; a negative width or height flips) into `dest`,
// rotated by `rotation` degrees around `origin` (relative to dest's top left), tinted.
void DrawTexturePro(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin,
                    float rotation, Color tint);

// ---------------------------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------------------------

// The built-in pixel font (base size 10, printable ASCII); valid once a window is open.
Font GetFontDefault();
// TrueType/OpenType data (fileType ".ttf" or ".otf") rasterised at fontSize pixels.
// codepoints == nullptr takes the 95 printable ASCII characters. A failure gives an invalid
// font (IsFontValid false). The data is not kept.
Font LoadFontFromMemory(const char* fileType, const unsigned char* fileData, int dataSize,
                        int fontSize, const int* codepoints, int codepointCount);
bool IsFontValid(Font font);
void UnloadFont(Font font);
// UTF-8 text; "\n" starts a new line fontSize + 2 pixels lower; characters without a glyph
// show as "?".
void DrawTextEx(Font font, const char* text, Vector2 position, float fontSize, float spacing,
                Color tint);
Vector2 MeasureTextEx(Font font, const char* text, float fontSize, float spacing);
// The default font at fontSize (at least 10) with a spacing of fontSize / 10.
void DrawText(const char* text, int posX, int posY, int fontSize, Color color);
int MeasureText(const char* text, int fontSize);
// Decodes one UTF-8 codepoint; an invalid sequence gives '?' and a size of 1.
int GetCodepointNext(const char* text, int* codepointSize);
int GetGlyphIndex(Font font, int codepoint);
