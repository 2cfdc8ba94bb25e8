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

namespace orrindal {

namespace {

// The whole model download in MiB, rounded down (2,476,850,475 bytes): fixed text.
constexpr const char* kModelMiB = "2362";
constexpr Color kSaveButton{57, 132, 218, 255};
constexpr Color kOrange{255, 183, 76, 255};

enum class Kind { text, optional };

struct FieldSpec {
  const char* label;
  Kind kind;
  std::string Config::* text;                 // for Kind::text
  std::optional<std::string> Config::* opt;  // for Kind::optional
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

bool shiftDown() { return IsKeyDown(KEY_LEFT_SHIFT) || IsKeyDown(KEY_RIGHT_SHIFT); }
bool ctrlDown() { return IsKeyDown(KEY_LEFT_CONTROL) || IsKeyDown(KEY_RIGHT_CONTROL); }

void heading(const char* text, float x, float y) { drawUiText(text, x, y, 19, kSectionHeading); }

// The download card beside the Model Path row: its button and text follow the download state.
void drawDownloadCard(GuiState& s, float R, float m, int cw) {
  const float bw = static_cast<float>(std::min(cw, 210));
  const Rectangle button{R, m - 12, bw, 36};
  const float tx = R + bw + 12, ty = m - 2;
  const ModelDownloadState state = modelDownloadState();
  if (state == ModelDownloadState::failed) {
    if (drawFlatButton("Retry Download", button, kFailure, false, true)) {
      startModelDownload();
      setStatus(s.status, "Retrying model download...", StatusKind::info);
    }
    std::string message = modelDownloadMessage();
    drawUiText(message.empty() ? std::string_view("Download failed") : std::string_view(message),
                tx, ty, 14, kFailure);
  } else if (state == ModelDownloadState::running) {
    char label[32];
    std::snprintf(label, sizeof label, "Downloading %u%%", modelDownloadPercent());
    drawFlatButton(label, button, kAccent, false, false);
    drawUiText("Fetching Parakeet (~2362 MB). You can keep using cloud mode meanwhile.", tx, ty, 14,
               kTextSecondary);
  } else if (localModelReady(std::string(s.settings[kFieldModelPath].view()))) {
    drawUiText("Local model ready", R, ty, 14, kSuccess);
  } else {
    if (drawFlatButton("Download Model (2362 MB)", button, kSuccess, false, true)) {
      startModelDownload();
      setStatus(s.status, "Downloading local model...", StatusKind::info);
    }
    drawUiText("Free, offline, no account. Sets Model Path for you.", tx, ty, 14, kTextSecondary);
  }
}

}  // namespace

const char* settingsFieldLabel(int field) {
  if (field == kFieldTtsSteps) return "TTS Steps";
  if (field < 0 || field >= kFieldTtsSteps) return "";
  return kFields[field].label;
}

void initSettingsForm(GuiState& s, const Config& config) {
  for (int i = 0; i < kFieldTtsSteps; ++i) {
    const FieldSpec& f = kFields[i];
    if (f.kind == Kind::text) {
      s.settings[i].assign(config.*(f.text));
    } else {
      const auto& v = config.*(f.opt);
      s.settings[i].assign(v ? std::string_view(*v) : std::string_view());
    }
  }
  s.settings[kFieldTtsSteps].assign(std::to_string(config.tts_steps));
  // A configured model that is not there gives way to a complete default model folder.
  if (!localModelReady(std::string(s.settings[kFieldModelPath].view()))) {
    if (auto dir = defaultModelDir(); dir && localModelDirReady(*dir)) {
      s.settings[kFieldModelPath].assign(localModelOnnxPath(*dir));
    }
  }
  s.local_mode = config.mode != TranscriptionMode::cloud;
  s.voice_activation = config.voice_activation_enabled;
}

std::uint32_t parseTtsSteps(std::string_view text) {
  constexpr std::uint32_t kFallback = 4;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '_' || text.back() == '_') return kFallback;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return kFallback;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return kFallback;
  }
  return value == 0 ? kFallback : static_cast<std::uint32_t>(value);
}

bool applySettingsAndSave(Config& config, const SettingsForm& form, bool localMode,
                          bool voiceActivation, StatusLine& status) {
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
    if (updated.snippets_hotkey.empty()) updated.snippets_hotkey = "ctrl+shift+alt+s";
  } catch (const std::bad_alloc&) {
    setStatus(status, "Save failed: alloc error", StatusKind::failure);
    return false;
  }
  updated.tts_steps = parseTtsSteps(form[kFieldTtsSteps].view());
  updated.owns_strings = true;
  updated.mode = localMode ? TranscriptionMode::local : TranscriptionMode::cloud;
  updated.voice_activation_enabled = voiceActivation;
  config = std::move(updated);
  if (auto saved = saveConfig(config); !saved) {
    setStatus(status, strCat("Save failed: ", saved.error()), StatusKind::failure);
    return false;
  }
  setStatus(status, "Settings saved", StatusKind::success);
  return true;
}

void settingsInputStep(GuiState& s, Config& config) {
  if (IsKeyPressed(KEY_TAB)) {
    if (shiftDown()) {
      s.settings_focus = s.settings_focus <= 0 ? kFieldTtsSteps : s.settings_focus - 1;
    } else {
      s.settings_focus = s.settings_focus >= kFieldTtsSteps ? 0 : s.settings_focus + 1;
    }
  }
  if (IsKeyPressed(KEY_ENTER) && s.settings_focus >= 0) {
    applySettingsAndSave(config, s.settings, s.local_mode, s.voice_activation, s.status);
  }
  if (s.settings_focus >= 0 && s.settings_focus < static_cast<int>(kSettingsFieldCount)) {
    TextField& f = s.settings[static_cast<std::size_t>(s.settings_focus)];
    for (int ch = GetCharPressed(); ch != 0; ch = GetCharPressed()) {
      if (ch >= 32 && ch <= 127) {
        const char c = static_cast<char>(ch);
        f.text.append({&c, 1});
      }
    }
    if (IsKeyPressed(KEY_BACKSPACE) && !f.text.empty()) {
      if (ctrlDown()) {
        f.text.clear();
      } else {
        f.text.truncate(f.text.size() - 1);
      }
    }
  }
  s.editing() = false;
}

void drawSettingsTab(GuiState& s, Config& config) {
  const Rectangle& p = s.layout.panel;
  const float px = p.x, py = p.y;
  const int pw = static_cast<int>(p.width), ph = static_cast<int>(p.height);
  const bool twoColumns = pw >= 964;
  const bool wide = pw >= 804;
  const float L = px + 22;
  const int cw = twoColumns ? (pw - 62) / 2 : pw - 44;
  const float R = twoColumns ? px + static_cast<float>((pw - 62) / 2 + 40) : L;
  const auto fcw = static_cast<float>(cw);
  auto field = [&](int i, float x, float y, float width) {
    const bool masked = i == kFieldApiKey || i == kFieldGeminiKey;
    return drawTextField(s.settings[static_cast<std::size_t>(i)], settingsFieldLabel(i), x, y, width,
                         s.settings_focus, i, masked);
  };

  drawCard(p);
  drawUiText("Settings", L, py + 20, 30, kTextPrimary);
  drawUiText("Configure transcription, hotkeys, and voice activation.", L, py + 54, 16, kTextSecondary);

  const Rectangle save = wide ? Rectangle{px + pw - 186, py + 20, 164, 42} : Rectangle{L, py + 76, 172, 42};
  if (drawFlatButton("Save Settings", save, kSaveButton, false, true)) {
    applySettingsAndSave(config, s.settings, s.local_mode, s.voice_activation, s.status);
  }

  const float sy = py + 102 + (wide ? 0 : 50);
  heading("Connection", L, sy);
  drawUiText("Mode", L, sy + 28, 15, kTextSecondary);
  if (drawFlatButton("Local", {L, sy + 50, 116, 36}, kAccent, s.local_mode, true)) {
    s.local_mode = true;
    if (!localModelReady(std::string(s.settings[kFieldModelPath].view()))) {
      startModelDownload();
      setStatus(s.status, strCat("Downloading local model (~", kModelMiB, " MB)..."), StatusKind::info);
    }
  }
  const bool cloudClicked = drawFlatButton("Cloud", {px + 148, sy + 50, 116, 36}, kOrange, !s.local_mode, true);

  float y = sy + 100;
  for (int i : {kFieldApiKey, kFieldApiUrl, kFieldGeminiKey, kFieldLanguage}) y = field(i, L, y, fcw);
  const float afterLanguage = y;

  const float c = twoColumns ? sy : afterLanguage + 24;
  heading("Capture", R, c);
  drawUiText("Voice Activation", R, c + 28, 15, kTextSecondary);
  const bool onClicked = drawFlatButton("On", {R, c + 50, 96, 36}, kSuccess, s.voice_activation, true);
  const bool offClicked = drawFlatButton("Off", {R + 106, c + 50, 96, 36}, kOrange,
                                         !s.voice_activation && !onClicked, true);
  drawUiText("Off by default. Uses the local model plus VAD on-device.", R + 214, c + 50, 14, kTextSecondary);
  drawUiText("Reserved words: command, research", R + 214, c + 70, 14, kTextSecondary);

  const float m = field(kFieldModelPath, R, c + 100, fcw);
  drawDownloadCard(s, R, m, cw);

  y = m + 38;
  for (int i : {kFieldWakeWords, kFieldAudioHistoryDir, kFieldResearchTool}) y = field(i, R, y, fcw);
  const float r = y;
  heading("Assistant Voice", R, r + 6);
  y = r + 34;
  for (int i : {kFieldTtsCommand, kFieldVoice, kFieldTtsLanguage, kFieldTtsSteps}) y = field(i, R, y, fcw);
  const float v = y;

  const float h = std::max(v, afterLanguage);
  heading("Hotkeys", L, h + 16);
  if (wide) {
    const int hw = (pw - 56) / 2;
    const auto fhw = static_cast<float>(hw);
    const float x2 = px + static_cast<float>(hw) + 34;
    field(kFieldDictate, L, h + 44, fhw);
    field(kFieldConversation, x2, h + 44, fhw);
    field(kFieldCommand, L, h + 124, fhw);
    field(kFieldResearch, x2, h + 124, fhw);
    field(kFieldHistory, L, h + 204, fhw);
  } else {
    y = h + 44;
    for (int i : {kFieldDictate, kFieldConversation, kFieldCommand, kFieldResearch, kFieldHistory}) {
      y = field(i, L, y, static_cast<float>(pw - 44));
    }
  }

  if (cloudClicked) s.local_mode = false;
  s.voice_activation = (s.voice_activation || onClicked) && !offClicked;

  drawUiText("Tab moves between fields. Enter saves. The window is resizable now, but it starts much larger by default.",
             L, py + static_cast<float>(ph) - 34, 14, kTextSecondary);
}

}  // namespace orrindal
