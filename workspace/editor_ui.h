// The colours only the Editor, Talk and Recent tabs use, beside the workspace palette
// (workspace/widgets.h).
#pragma once

#include "gfx/raylib.h"
#include "workspace/widgets.h"

namespace orrindal::ws {

inline constexpr Color kToolGrey{63, 88, 117, 255};  // toolbar, "+" and Preview buttons
inline constexpr Color kButtonBlue{57, 132, 218, 255};
inline constexpr Color kBoxFill{20, 28, 39, 255};   // list and detail boxes, browser column
inline constexpr Color kAreaFill{15, 22, 31, 255};  // text areas
inline constexpr Color kOrange{255, 183, 76, 255};

}  // namespace orrindal::ws
