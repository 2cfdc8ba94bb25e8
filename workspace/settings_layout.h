// Where every part of the Settings tab goes, from the panel's rectangle alone: two columns from
// 964 pixels of panel width (one below), the "Save Settings" button beside the title from 804
// (under the subtitle below), the hotkeys side by side from 804. The form is taller than most
// windows: settingsContentHeight gives the height it needs, and the tab lays it out at that
// height in a scroll region.
#pragma once

#include <array>

#include "gfx/raylib.h"
#include "ui/layout.h"
#include "workspace/gui_state.h"

namespace orrindal {

// One labelled field: the label at (x, y), the box at (x, y + 20, width, 46).
struct FieldSlot {
  float x = 0, y = 0, width = 0;
  Rectangle box() const { return {x, y + 20, width, 46}; }
  // The label and the box together.
  Rectangle whole() const { return {x, y, width, 66}; }
};

struct SettingsLayout {
  Rectangle panel{};    // the card, at the content's height
  float L = 0, R = 0;   // left and right column x (the same in one column)
  float cw = 0;         // column width
  float textRight = 0;  // texts end here (22 pixels inside the panel)
  bool twoColumns = false, wide = false;
  Vector2 title{}, subtitle{};
  Rectangle save{};
  Vector2 connection{}, mode{};
  Rectangle local{}, cloud{};
  Vector2 capture{}, voiceActivation{};
  Rectangle on{}, off{};
  Vector2 hint1{}, hint2{};                             // beside On/Off
  std::array<FieldSlot, kSettingsFieldCount> fields{};  // by field number
  Rectangle download{};                                 // the download card's button
  Vector2 downloadText{};  // its text (the ready text starts at download.x instead)
  Vector2 assistantVoice{}, hotkeys{};
  Vector2 hint{};  // the bottom line
};

// The tab laid out in `panel` (its height is the content's: settingsContentHeight).
SettingsLayout settingsLayout(Rectangle panel);
// The height the form needs in a panel of that width: the panel's own height when that is enough.
float settingsContentHeight(Rectangle panel);
// The controls by name for checks: the buttons and the fields (label and box).
ui::LayoutItems settingsControls(const SettingsLayout& layout);

}  // namespace orrindal
