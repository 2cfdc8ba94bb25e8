// The Settings tab: a form of 17 one-line fields and two toggles copied from the Config, saved
// back with saveConfig by Enter, the "Save Settings" button or a finished model download, and the
// card that starts and follows the local model download.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/config.h"
#include "workspace/gui_state.h"

namespace orrindal {

using SettingsForm = std::array<TextField, kSettingsFieldCount>;

// Field numbers (the Tab order).
enum SettingsField : int {
  kFieldApiKey = 0,
  kFieldApiUrl,
  kFieldLanguage,
  kFieldWakeWords,
  kFieldDictate,
  kFieldCommand,
  kFieldConversation,
  kFieldResearch,
  kFieldHistory,
  kFieldModelPath,
  kFieldAudioHistoryDir,
  kFieldResearchTool,
  kFieldGeminiKey,
  kFieldTtsCommand,
  kFieldVoice,
  kFieldTtsLanguage,
  kFieldTtsSteps,
};
const char* settingsFieldLabel(int field);

// Fills the form and the toggles from the Config; Model Path falls back to the default model
// folder's "model.onnx" when the configured one is not ready and that folder is complete.
void initSettingsForm(GuiState& state, const Config& config);
// "TTS Steps" as saved: a decimal unsigned 32-bit number (a leading "+" and "_" between digits
// accepted); empty, invalid, out of range or 0 gives 4.
std::uint32_t parseTtsSteps(std::string_view text);
// Copies the form into the Config, saves it and sets the status ("Settings saved" or
// "Save failed: " and the error). True when the save worked.
bool applySettingsAndSave(Config& config, const SettingsForm& form, bool localMode,
                          bool voiceActivation, StatusLine& status);
// Keys of the tab in arrival order: Tab / Shift+Tab focus, Enter saves; typing, Backspace,
// Delete, Left, Right, Home and End edit the focused field at its caret; Ctrl+Backspace empties it.
void settingsInputStep(GuiState& state, Config& config);
// The form, the buttons and the download card; clicks act at once.
void drawSettingsTab(GuiState& state, Config& config);

}  // namespace orrindal
