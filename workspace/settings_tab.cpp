// The Settings tab: form set-up from the Config, its keys, applying and saving, and its drawing
// with the model download card.
#include "workspace/settings_tab.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <string>

#include "platform/log.h"
#include "speech/local_asr.h"
#include "speech/model_download.h"
#include "ui/scroll_region.h"
#include "ui/text_edit.h"
#include "workspace/settings_layout.h"

namespace orrindal {

namespace {

// The whole model download in MiB, rounded down (2,476,850,475 bytes): fixed text.
constexpr const char* kModelMiB = "2362";
constexpr Color kSaveButton{57, 132, 218, 255};
constexpr Color kOrange{255, 183, 76, 255};

// How a form field maps onto Config: text sets a string member as typed; optional stores an empty
// field as nullopt.
enum class Kind { text, optional };

struct FieldSpec {
  const char* label;
  Kind kind;
  std::string Config::*text;                // for Kind::text
  // Only the member pointer that matches kind is set; the other one is nullptr.
  std::optional<std::string> Config::*opt;  // for Kind::optional
};

// Index = field number. TTS Steps (16) is the number, handled on its own.
const FieldSpec kFields[kSettingsFieldCount - 1] = {
    {"API Key", Kind::optional, nullptr, &Config::api_key},
    {"API URL", Kind::text, &Config::api_url, nullptr},
    {"Language", Kind::text, &Config::language, nullptr},
    {"Wake Words", Kind::text, &Config::wake_words, nullptr},
    {"Dictate", Kind::text, &Config::hotkey, nullptr},
    {"Command", Kind::text, &Config::command_hotkey, nullptr},
    {"Conversation", Kind::text, &Config::conversation_hotkey, nullptr},
    {"Research", Kind::text, &Config::research_hotkey, nullptr},
    {"History", Kind::text, &Config::history_hotkey, nullptr},
    {"Model Path", Kind::optional, nullptr, &Config::model_path},
    {"Audio History Dir", Kind::optional, nullptr, &Config::audio_history_dir},
    {"Research Tool", Kind::text, &Config::research_tool, nullptr},
    {"Gemini Key", Kind::optional, nullptr, &Config::gemini_api_key},
    {"TTS Command", Kind::optional, nullptr, &Config::tts_command},
    {"Voice", Kind::text, &Config::tts_voice, nullptr},
    {"TTS Language", Kind::text, &Config::tts_language, nullptr},
};

void heading(const char* text, Vector2 at, float right) {
  drawFittedUiText(text, at.x, at.y, right - at.x, 19, kSectionHeading);
}

// The download card beside the Model Path row: its button and text follow the download state.
void drawDownloadCard(GuiState& s, const SettingsLayout& l) {
  const Rectangle& button = l.download;
  const float tx = l.downloadText.x, ty = l.downloadText.y;
  const float room = l.textRight - tx;
  // The state is read once per draw, so every branch below works from the same snapshot of the
  // download.
  const ModelDownloadState state = modelDownloadState();
  if (state == ModelDownloadState::failed) {
    if (drawFlatButton("Retry Download", button, kFailure, false, true)) {
      startModelDownload();
      setStatus(s.status, "Retrying model download...", StatusKind::info);
    }
    // An empty message from the download falls back to a generic failure text.
    std::string message = modelDownloadMessage();
    drawFittedUiText(
        message.empty() ? std::string_view("Download failed") : std::string_view(message), tx, ty,
        room, 14, kFailure);
  } else if (state == ModelDownloadState::running) {
    char label[32];
    // The 32-byte buffer holds the longest label, "Downloading 100%", with room to spare.
    std::snprintf(label, sizeof label, "Downloading %u%%", modelDownloadPercent());
    drawFlatButton(label, button, kAccent, false, false);
    drawFittedUiText("Fetching Parakeet (~2362 MB). You can keep using cloud mode meanwhile.", tx,
                     ty, room, 14, kTextSecondary);
  } else if (localModelReady(std::string(s.settings[kFieldModelPath].view()))) {
    // With no button to show, the ready text starts at the button's x and uses the full width to
    // textRight.
    drawFittedUiText("Local model ready", button.x, ty, l.textRight - button.x, 14, kSuccess);
  } else {
    if (drawFlatButton("Download Model (2362 MB)", button, kSuccess, false, true)) {
      startModelDownload();
      setStatus(s.status, "Downloading local model...", StatusKind::info);
    }
    drawFittedUiText("Free, offline, no account. Sets Model Path for you.", tx, ty, room, 14,
                     kTextSecondary);
  }
}

}  // namespace

// TTS Steps is checked first because kFields holds one entry fewer than the field count and has no
// row for it; any other out-of-range number gives "".
const char* settingsFieldLabel(int field) {
  if (field == kFieldTtsSteps) return "TTS Steps";
  if (field < 0 || field >= kFieldTtsSteps) return "";
  return kFields[field].label;
}

void initSettingsForm(GuiState& s, const Config& config) {
  // Fills every field but TTS Steps from the Config through the member pointers in kFields; TTS
  // Steps is filled on its own below.
  for (int i = 0; i < kFieldTtsSteps; ++i) {
    const FieldSpec& f = kFields[i];
    if (f.kind == Kind::text) {
      s.settings[i].assign(config.*(f.text));
    } else {
      const auto& v = config.*(f.opt);
      // An unset optional shows as an empty field.
      s.settings[i].assign(v ? std::string_view(*v) : std::string_view());
    }
  }
  s.settings[kFieldTtsSteps].assign(std::to_string(config.tts_steps));
  // A configured model that is not there gives way to a complete default model folder.
  if (!localModelReady(std::string(s.settings[kFieldModelPath].view()))) {
    // The substitution changes only the form; the Config keeps the old path until the user saves.
    if (auto dir = defaultModelDir(); dir && localModelDirReady(*dir)) {
      s.settings[kFieldModelPath].assign(localModelOnnxPath(*dir));
    }
  }
  // Any mode other than cloud shows as Local.
  s.local_mode = config.mode != TranscriptionMode::cloud;
  s.voice_activation = config.voice_activation_enabled;
}

// Takes an optional leading '+' and digits that may be grouped with underscores. Example: "+1_000"
// gives 1000, while "_5", "5_", "0", "abc" and "4294967296" all give the fallback 4.
std::uint32_t parseTtsSteps(std::string_view text) {
  constexpr std::uint32_t kFallback = 4;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '_' || text.back() == '_') return kFallback;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return kFallback;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit: before each step the value is at most the uint32 maximum, so
    // value * 10 + 9 cannot overflow 64 bits.
    if (value > std::numeric_limits<std::uint32_t>::max()) return kFallback;
  }
  return value == 0 ? kFallback : static_cast<std::uint32_t>(value);
}

bool applySettingsAndSave(Config& config, const SettingsForm& form, bool localMode,
                          bool voiceActivation, StatusLine& status) {
  // Edits go into a copy, so a failed allocation returns with config untouched.
  Config updated;
  try {
    updated = config;
    for (int i = 0; i < kFieldTtsSteps; ++i) {
      const FieldSpec& f = kFields[i];
      std::string_view v = form[static_cast<std::size_t>(i)].view();
      if (f.kind == Kind::text) {
        updated.*(f.text) = std::string(v);
      } else {
        updated.*(f.opt) = v.empty() ? std::nullopt : std::optional<std::string>(std::string(v));
      }
    }
    // An empty snippets hotkey is replaced with the default before saving.
    if (updated.snippets_hotkey.empty()) updated.snippets_hotkey = "ctrl+shift+alt+s";
  } catch (const std::bad_alloc&) {
    setStatus(status, "Save failed: alloc error", StatusKind::failure);
    return false;
  }
  updated.tts_steps = parseTtsSteps(form[kFieldTtsSteps].view());
  updated.owns_strings = true;
  updated.mode = localMode ? TranscriptionMode::local : TranscriptionMode::cloud;
  updated.voice_activation_enabled = voiceActivation;
  // The live config is replaced before writing the file, so a failed save still leaves the new
  // values in memory while the function returns false.
  config = std::move(updated);
  if (auto saved = saveConfig(config); !saved) {
    setStatus(status, strCat("Save failed: ", saved.error()), StatusKind::failure);
    return false;
  }
  setStatus(status, "Settings saved", StatusKind::success);
  return true;
}

void settingsInputStep(GuiState& s, Config& config) {
  // The frame's keys and characters in arrival order: a Tab between two characters moves the
  // second into the next field.
  for (const InputEvent& e : GetInputEvents()) {
    if (ui::isKey(e, KEY_TAB)) {
      if (ui::shiftHeld(e)) {
        // Focus wraps around: Shift+Tab from the first field, or from no focus (-1), goes to TTS
        // Steps; Tab from TTS Steps goes back to 0, and from -1 goes to 0.
        s.settings_focus = s.settings_focus <= 0 ? kFieldTtsSteps : s.settings_focus - 1;
      } else {
        s.settings_focus = s.settings_focus >= kFieldTtsSteps ? 0 : s.settings_focus + 1;
      }
    } else if (ui::isKey(e, KEY_ENTER)) {
      // Enter saves only while a field has the keyboard.
      if (s.settings_focus >= 0) {
        applySettingsAndSave(config, s.settings, s.local_mode, s.voice_activation, s.status);
      }
    } else if (s.settings_focus >= 0 && s.settings_focus < static_cast<int>(kSettingsFieldCount)) {
      TextField& f = s.settings[static_cast<std::size_t>(s.settings_focus)];
      (void)ui::applyLineEdit(f.text, f.caret, e, {.caretKeys = true, .ctrlBackspaceClears = true});
    }
  }
  s.editing() = false;
}

void drawSettingsTab(GuiState& s, Config& config) {
  const Rectangle& panel = s.layout.panel;
  drawCard(panel);
  const float contentHeight = settingsContentHeight(panel);
  // The scroll view covers the content's full height, not the visible panel's height, so the whole
  // form can scroll into view.
  ui::ScrollView view = openPanelScroll(s.scroll(GuiTab::settings), panel, contentHeight);
  // A field that takes the keyboard (Tab, Shift+Tab, a click) comes into view with its label.
  if (s.settings_focus >= 0 && s.settings_focus < static_cast<int>(kSettingsFieldCount)) {
    // Laid out at the panel's own origin, the field's offsets are relative to the content top; the
    // extra 4 pixels take in the box's shadow.
    const Rectangle f = settingsLayout({panel.x, panel.y, panel.width, contentHeight})
                            .fields[static_cast<std::size_t>(s.settings_focus)]
                            .whole();
    view.follow(s.settings_focus, f.y - panel.y, f.y + f.height + 4 - panel.y);
  } else {
    view.follow(-1, 0, 0);
  }
  // The drawn layout uses the scrolled content rectangle, so every control moves with the scroll
  // position.
  const SettingsLayout l = settingsLayout(view.content());
  auto field = [&](int i) {
    const FieldSlot& f = l.fields[static_cast<std::size_t>(i)];
    // The two key fields are drawn masked.
    const bool masked = i == kFieldApiKey || i == kFieldGeminiKey;
    drawTextField(s.settings[static_cast<std::size_t>(i)], settingsFieldLabel(i), f.x, f.y, f.width,
                  s.settings_focus, i, masked);
  };

  drawUiText("Settings", l.title.x, l.title.y, 30, kTextPrimary);
  // Beside the button the subtitle ends before it.
  const float subtitleRight = l.wide ? l.save.x - 12 : l.textRight;
  drawFittedUiText("Configure transcription, hotkeys, and voice activation.", l.subtitle.x,
                   l.subtitle.y, subtitleRight - l.subtitle.x, 16, kTextSecondary);

  if (drawFlatButton("Save Settings", l.save, kSaveButton, false, true)) {
    applySettingsAndSave(config, s.settings, s.local_mode, s.voice_activation, s.status);
  }

  heading("Connection", l.connection, l.L + l.cw);
  drawUiText("Mode", l.mode.x, l.mode.y, 15, kTextSecondary);
  if (drawFlatButton("Local", l.local, kAccent, s.local_mode, true)) {
    s.local_mode = true;
    // Choosing Local without a ready model starts the download at once.
    if (!localModelReady(std::string(s.settings[kFieldModelPath].view()))) {
      startModelDownload();
      setStatus(s.status, strCat("Downloading local model (~", kModelMiB, " MB)..."),
                StatusKind::info);
    }
  }
  // The Cloud click is applied only after every control is drawn (see the end of this function).
  const bool cloudClicked = drawFlatButton("Cloud", l.cloud, kOrange, !s.local_mode, true);

  for (int i : {kFieldApiKey, kFieldApiUrl, kFieldGeminiKey, kFieldLanguage}) field(i);

  heading("Capture", l.capture, l.textRight);
  drawUiText("Voice Activation", l.voiceActivation.x, l.voiceActivation.y, 15, kTextSecondary);
  const bool onClicked = drawFlatButton("On", l.on, kSuccess, s.voice_activation, true);
  // Off is drawn unselected on the frame On is clicked, so the two never both look selected.
  const bool offClicked =
      drawFlatButton("Off", l.off, kOrange, !s.voice_activation && !onClicked, true);
  drawFittedUiText("Off by default. Uses the local model plus VAD on-device.", l.hint1.x, l.hint1.y,
                   l.textRight - l.hint1.x, 14, kTextSecondary);
  drawFittedUiText("Reserved words: command, research", l.hint2.x, l.hint2.y,
                   l.textRight - l.hint2.x, 14, kTextSecondary);

  field(kFieldModelPath);
  drawDownloadCard(s, l);

  for (int i : {kFieldWakeWords, kFieldAudioHistoryDir, kFieldResearchTool}) field(i);
  heading("Assistant Voice", l.assistantVoice, l.textRight);
  for (int i : {kFieldTtsCommand, kFieldVoice, kFieldTtsLanguage, kFieldTtsSteps}) field(i);

  heading("Hotkeys", l.hotkeys, l.textRight);
  for (int i : {kFieldDictate, kFieldConversation, kFieldCommand, kFieldResearch, kFieldHistory})
    field(i);

  if (cloudClicked) s.local_mode = false;
  // Example: Off clicked turns it off whatever else happened; On alone turns it on; with no click
  // the value stays as it was.
  s.voice_activation = (s.voice_activation || onClicked) && !offClicked;

  drawFittedUiText(
      "Tab moves between fields. Enter saves. The window is resizable now, but it starts much "
      "larger "
      "by default.",
      l.hint.x, l.hint.y, l.textRight - l.hint.x, 14, kTextSecondary);
}

}  // namespace orrindal
