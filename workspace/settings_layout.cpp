// The Settings tab's layout (see settings_layout.h).
#include "workspace/settings_layout.h"

#include <algorithm>

#include "workspace/settings_tab.h"

namespace orrindal {

namespace {
// A field's label and box take 66 pixels (FieldSlot::whole), so each row leaves 14 pixels before
// the next field's label.
constexpr float kRow = 80;      // a field row: label, box and the gap below
constexpr float kHintGap = 14;  // between the last field's shadow and the bottom line
// The bottom hint line sits this far above the panel's bottom edge; settingsContentHeight adds it
// so the line never lands on a field.
constexpr float kHintFromBottom = 34;
}  // namespace

// Works strictly top-down: each section's y comes from where the one above it ended, so moving or
// resizing one block shifts everything under it.
SettingsLayout settingsLayout(Rectangle p) {
  SettingsLayout l;
  l.panel = p;
  const float px = p.x, py = p.y;
  // Below the smallest window size no box is narrower than nothing (a window manager may make the
  // window 1 x 1); what does not fit lies past the panel's edge.
  const int pw = std::max(static_cast<int>(p.width), 44);
  l.twoColumns = pw >= 964;
  l.wide = pw >= 804;
  l.L = px + 22;
  // Integer division rounds the column width down. At pw 1000: cw = (1000 - 62) / 2 = 469, R = px
  // + 509, and the left column ends at px + 491, an 18-pixel gutter; at pw 900 one column gives cw
  // = 856.
  l.cw = static_cast<float>(l.twoColumns ? (pw - 62) / 2 : pw - 44);
  l.R = l.twoColumns ? px + static_cast<float>((pw - 62) / 2 + 40) : l.L;
  l.textRight = px + static_cast<float>(pw) - 22;
  l.title = {l.L, py + 20};
  l.subtitle = {l.L, py + 54};
  l.save = l.wide ? Rectangle{px + static_cast<float>(pw) - 186, py + 20, 164, 42}
                  : Rectangle{l.L, py + 76, 172, 42};

  // When the Save button drops under the subtitle (py + 76 to py + 118), every section below moves
  // down 50 pixels.
  const float s = py + 102 + (l.wide ? 0 : 50);
  l.connection = {l.L, s};
  l.mode = {l.L, s + 28};
  l.local = {l.L, s + 50, 116, 36};
  l.cloud = {px + 148, s + 50, 116, 36};

  float y = s + 100;
  for (int i : {kFieldApiKey, kFieldApiUrl, kFieldGeminiKey, kFieldLanguage}) {
    l.fields[static_cast<std::size_t>(i)] = {l.L, y, l.cw};
    y += kRow;
  }
  const float afterLanguage = y;

  // In two columns the Capture section starts level with Connection, at the top of the right
  // column; in one column it follows the language field with a 24-pixel gap.
  const float c = l.twoColumns ? s : afterLanguage + 24;
  l.capture = {l.R, c};
  l.voiceActivation = {l.R, c + 28};
  l.on = {l.R, c + 50, 96, 36};
  l.off = {l.R + 106, c + 50, 96, 36};
  l.hint1 = {l.R + 214, c + 50};
  l.hint2 = {l.R + 214, c + 70};

  l.fields[kFieldModelPath] = {l.R, c + 100, l.cw};
  const float m = c + 100 + kRow;
  const float bw = std::min(l.cw, 210.0f);
  // The Model Path box ends at c + 166, so the button starts 2 pixels below it at m - 12 = c +
  // 168.
  l.download = {l.R, m - 12, bw, 36};
  l.downloadText = {l.R + bw + 12, m - 2};

  y = m + 38;
  for (int i : {kFieldWakeWords, kFieldAudioHistoryDir, kFieldResearchTool}) {
    l.fields[static_cast<std::size_t>(i)] = {l.R, y, l.cw};
    y += kRow;
  }
  const float r = y;
  l.assistantVoice = {l.R, r + 6};
  y = r + 34;
  for (int i : {kFieldTtsCommand, kFieldVoice, kFieldTtsLanguage, kFieldTtsSteps}) {
    l.fields[static_cast<std::size_t>(i)] = {l.R, y, l.cw};
    y += kRow;
  }
  const float v = y;

  // The hotkeys start under whichever column ends lower; in one column that is always the right
  // column's stack, which follows the left one.
  const float h = std::max(v, afterLanguage);
  l.hotkeys = {l.L, h + 16};
  if (l.wide) {
    // At pw 1000: hw = 472, the left field spans px + 22 to px + 494 and the right one px + 506 to
    // px + 978, which is 22 inside the panel's right edge.
    const float hw = static_cast<float>((pw - 56) / 2);
    const float x2 = px + hw + 34;
    l.fields[kFieldDictate] = {l.L, h + 44, hw};
    l.fields[kFieldConversation] = {x2, h + 44, hw};
    l.fields[kFieldCommand] = {l.L, h + 124, hw};
    l.fields[kFieldResearch] = {x2, h + 124, hw};
    l.fields[kFieldHistory] = {l.L, h + 204, hw};
  } else {
    y = h + 44;
    for (int i :
         {kFieldDictate, kFieldConversation, kFieldCommand, kFieldResearch, kFieldHistory}) {
      l.fields[static_cast<std::size_t>(i)] = {l.L, y, static_cast<float>(pw - 44)};
      y += kRow;
    }
  }
  // Anchored to the panel's bottom; with the panel at settingsContentHeight, this puts the line
  // under every field.
  l.hint = {l.L, py + p.height - kHintFromBottom};
  return l;
}

float settingsContentHeight(Rectangle panel) {
  const SettingsLayout l = settingsLayout(panel);
  float bottom = 0;
  for (const FieldSlot& f : l.fields) bottom = std::max(bottom, f.box().y + f.box().height);
  // The field's shadow (4 pixels), a gap, then the bottom line's row.
  const float needed = bottom + 4 + kHintGap + kHintFromBottom - panel.y;
  return std::max(panel.height, needed);
}

ui::LayoutItems settingsControls(const SettingsLayout& l) {
  ui::LayoutItems items{{"Save Settings", l.save},
                        {"Local", l.local},
                        {"Cloud", l.cloud},
                        {"On", l.on},
                        {"Off", l.off},
                        {"download card", l.download}};
  for (int i = 0; i < static_cast<int>(kSettingsFieldCount); ++i) {
    // Each field is named by its label and covers both its label and its box.
    items.push_back({settingsFieldLabel(i), l.fields[static_cast<std::size_t>(i)].whole()});
  }
  return items;
}

}  // namespace orrindal
