// The small always-on-top windows: opening one centred on the current monitor, the one font
// they draw with, closing them, the two text-box drawing operations, and the recording window
// with its 40-bar level meter. One window per process at a time, on the thread that opened it.
//
// Calling order: initOverlayWindow (or openRecordingOverlay, which includes the rest of the
// set-up), loadOverlayFont, frames between BeginDrawing and EndDrawing, closeOverlayWindow.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "gfx/raylib.h"
#include "speech/mic_capture.h"
#include "ui/small_window.h"
#include "ui/text.h"

namespace orrindal {

// Colours of the small windows (all opaque; the kit's small-window look).
inline constexpr Color kOverlayBackground = ui::kSmallBackground;  // clear and panel fill
inline constexpr Color kOverlayLight = ui::kSmallLight;            // panel outline, titles
inline constexpr Color kOverlayDim = ui::kSmallDim;                // hints, labels, preview text
inline constexpr Color kOverlayRecordDot{255, 77, 77, 255};
inline constexpr Color kOverlayPreviewFill{18, 18, 28, 255};
inline constexpr Color kOverlayCommandLabel{255, 92, 0, 255};

// The font of the small windows: Space Grotesk Light at 32 pixels, bilinear, no extra spacing;
// held by the kit's font cache.
using OverlayFont = ui::TextStyle;
inline constexpr OverlayFont kOverlayFont = ui::kSmallText;

// What a recording or command window returns.
enum class RecordingOutcome { done, cancelled };

// Opens an undecorated, topmost, always-running window of the given size and title, sets the
// icon and 30 frames per second, draws a warm-up frame, centres it on the current monitor and
// focuses it. False (after "error: overlay window init failed") when it did not become ready.
bool initOverlayWindow(int width, int height, const char* title);
// Loads the carried UI font for the window; leaves it unloaded on failure, silently.
void loadOverlayFont();
// Unloads the font if loaded and closes the window.
void closeOverlayWindow();

// Text of these windows: the overlay font at `size` with no extra spacing when loaded, else
// the default font at the integer position and size.
void drawOverlayText(std::string_view text, float x, float y, float size, Color color);
float measureOverlayText(std::string_view text, float size);

// The last 40 microphone levels (0..1), oldest first; all 0 at the start of a window.
struct LevelHistory {
  std::array<float, 40> levels{};
  // Drops the oldest level and appends `level`.
  void push(float level);
};
// The level of one drained chunk: its largest absolute sample times 4, limited to 1; 0 for none.
float chunkLevel(std::span<const float> samples);
// Drains the capture a fifteenth of its rate at a time, again while a drain came back full (a
// late frame catches up with everything that arrived), and pushes the loudest chunk's level; a
// failed first drain pushes 0.
void drainIntoLevels(MicCapture& capture, LevelHistory& history);
// The 40-bar meter: bar i at x = 25 + 9.3 i, 7.3 wide, max(level * scale, 4) high, centred
// on `centre`, shading from rgb(77, 204, 255) on the left to rgb(126, 104, 255) on the right.
void drawLevelMeter(const LevelHistory& history, float scale, float centre);

// Opens the 420 x 130 recording window titled "Orrindal", loads the font, draws the first frame
// and focuses the window again. False when the window did not open, which the modes report as
// WindowInitFailed (runRecordingOverlay would return `cancelled` at once, as for a user's cancel).
bool openRecordingOverlay();
// Runs the recording window until Enter / keypad Enter (done) or Escape / closing (cancelled),
// draining `capture` once per frame. `label`, when given, is drawn right-aligned at the top.
RecordingOutcome runRecordingOverlay(MicCapture& capture,
                                     std::optional<std::string_view> label = std::nullopt);
// One frame of the recording window (Begin..End) with the given meter and optional label.
void drawRecordingFrame(const LevelHistory& history,
                        std::optional<std::string_view> label = std::nullopt);

// Draws `text` flattened (tab, line feed, carriage return as blanks; other control bytes
// dropped) in up to `maxLines` lines of `charsPerLine` characters from (x, y), one line every
// fontSize + 4 pixels; a cut text ends in "...". Inside a frame.
void drawTextLines(std::string_view text, float x, float y, int charsPerLine, int maxLines,
                   float fontSize, Color color);
// The command window's 392 x 52 preview box with up to three lines of 58 characters of `text`.
void drawOverlayPreview(std::string_view text);

}  // namespace orrindal
