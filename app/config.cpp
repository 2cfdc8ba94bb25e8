// The settings file: loading rules per key, the one-line writer, and the safe replacement of
// the old file.
#include "app/config.h"

#include "app/data_dir.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/text.h"

namespace orrindal {

namespace {

constexpr std::size_t kMaxReadBytes = 65536;
constexpr std::size_t kMaxWrittenBytes = 4096;

// Any JSON integer reduced to its low 32 bits, two's complement for negative values, whatever
// its size ("-1" gives 4294967295).
std::uint32_t low32(std::string_view integerText) {
  bool negative = integerText.starts_with('-');
  if (negative) integerText.remove_prefix(1);
  std::uint32_t v = 0;
  for (char c : integerText) v = v * 10u + static_cast<std::uint32_t>(c - '0');
  return negative ? 0u - v : v;
}

void appendText(std::string& out, std::string_view key, std::string_view text) {
  out += '"';
  out += key;
  out += "\":\"";
  appendJsonEscaped(out, text);
  out += "\",";
}

void appendFlag(std::string& out, std::string_view key, bool flag) {
  out += strCat('"', key, "\":", flag ? "true" : "false", ',');
}

// The whole file text: one line, members in a fixed order, optional texts only when present,
// audio_device and sample_rate never.
std::string configText(const Config& c) {
  std::string out = "{";
  appendText(out, "mode", c.mode == TranscriptionMode::cloud ? "cloud" : "local");
  appendText(out, "api_url", c.api_url);
  appendText(out, "language", c.language);
  appendText(out, "hotkey", c.hotkey);
  appendText(out, "command_hotkey", c.command_hotkey);
  appendText(out, "research_hotkey", c.research_hotkey);
  appendText(out, "history_hotkey", c.history_hotkey);
  appendText(out, "snippets_hotkey", c.snippets_hotkey);
  appendText(out, "conversation_hotkey", c.conversation_hotkey);
  appendText(out, "wake_words", c.wake_words);
  appendFlag(out, "voice_activation_enabled", c.voice_activation_enabled);
  appendText(out, "research_tool", c.research_tool);
  appendText(out, "tts_voice", c.tts_voice);
  appendText(out, "tts_language", c.tts_language);
  out += strCat("\"tts_steps\":", c.tts_steps, ',');
  appendFlag(out, "remote_control_enabled", c.remote_control_enabled);
  appendText(out, "remote_capabilities", c.remote_capabilities);
  const std::pair<const char*, const std::optional<std::string>*> optional[] = {
      {"model_path", &c.model_path},
      {"api_key", &c.api_key},
      {"audio_history_dir", &c.audio_history_dir},
      {"gemini_api_key", &c.gemini_api_key},
      {"tts_command", &c.tts_command},
      {"tts_assets_dir", &c.tts_assets_dir},
      {"remote_device_token", &c.remote_device_token},
      {"remote_docs_dir", &c.remote_docs_dir},
      {"remote_media_dir", &c.remote_media_dir},
  };
  for (auto& [key, value] : optional) {
    if (*value) appendText(out, key, **value);
  }
  out.back() = '}';  // replaces the last member's comma
  return out;
}

// A file that does not load as settings may be one the user is still editing: its bytes are
// kept beside it before the save replaces it.
Result<> keepUnloadableFile(const std::string& path) {
  auto loaded = loadConfig(path);
  if (loaded || loaded.error() == Error::FileNotFound) return {};
  auto bytes = readFileCapped(path, SIZE_MAX);
  if (!bytes) return Unexpected(bytes.error());
  std::string backup = path + ".bak";
  if (auto r = writeFileAtomic(backup, *bytes, 0600); !r) return r;
  logWarn("config file did not load (", loaded.error(), "); its previous content is kept in ",
          backup);
  return {};
}

}  // namespace

const Config& defaultConfig() {
  static const Config c{};
  return c;
}

Result<std::string> configPath() {
  auto home = homeDir();
  if (!home) return Unexpected(home.error());
  return *home + "/.orrindal/config.json";
}

Result<Config> loadConfig(const std::string& path) {
  // Only the head of the file is read: a longer file is normally cut inside its JSON and then
  // fails as UnexpectedEndOfInput.
  auto bytes = readFileCapped(path, kMaxReadBytes);
  if (!bytes) return Unexpected(bytes.error());
  auto doc = parseJson(*bytes);
  if (!doc) return Unexpected(doc.error());
  if (!doc->isObject()) return Unexpected(Error::BadConfig);

  // Each key counts only with its JSON type; anything else leaves the default.
  Config c = defaultConfig();
  auto text = [&](const char* key, std::string& field) {
    if (auto s = doc->stringMember(key)) field = *s;
  };
  auto optionalText = [&](const char* key, std::optional<std::string>& field) {
    if (auto s = doc->stringMember(key); s && !s->empty()) field = std::string(*s);
  };
  auto flag = [&](const char* key, bool& field) {
    if (auto b = doc->boolMember(key)) field = *b;
  };

  if (doc->stringMember("mode") == "cloud") c.mode = TranscriptionMode::cloud;
  text("api_url", c.api_url);
  text("language", c.language);
  text("hotkey", c.hotkey);
  text("command_hotkey", c.command_hotkey);
  text("research_hotkey", c.research_hotkey);
  text("history_hotkey", c.history_hotkey);
  text("snippets_hotkey", c.snippets_hotkey);
  text("conversation_hotkey", c.conversation_hotkey);
  text("wake_words", c.wake_words);
  flag("voice_activation_enabled", c.voice_activation_enabled);
  text("research_tool", c.research_tool);
  text("tts_voice", c.tts_voice);
  text("tts_language", c.tts_language);
  if (auto steps = doc->intMember("tts_steps"); steps && *steps >= 1 && *steps <= 64)
    c.tts_steps = static_cast<std::uint32_t>(*steps);
  flag("remote_control_enabled", c.remote_control_enabled);
  text("remote_capabilities", c.remote_capabilities);
  optionalText("model_path", c.model_path);
  optionalText("api_key", c.api_key);
  optionalText("audio_history_dir", c.audio_history_dir);
  optionalText("gemini_api_key", c.gemini_api_key);
  optionalText("tts_command", c.tts_command);
  optionalText("tts_assets_dir", c.tts_assets_dir);
  optionalText("remote_device_token", c.remote_device_token);
  optionalText("remote_docs_dir", c.remote_docs_dir);
  optionalText("remote_media_dir", c.remote_media_dir);
  optionalText("audio_device", c.audio_device);
  if (const JsonValue* rate = doc->find("sample_rate"); rate && rate->isInteger())
    c.sample_rate = low32(rate->numberText());
  c.owns_strings = true;
  return c;
}

Result<> saveConfig(const Config& config) {
  auto path = configPath();
  if (!path) return Unexpected(path.error());
  std::string dir(dirName(*path));
  if (dir.empty()) return Unexpected(Error::InvalidPath);
  // One level only: a missing home folder fails here. The folder holds keys, so it is private.
  if (auto r = makeDir(dir, 0700); !r) return r;
  std::string text = configText(config);
  if (text.size() > kMaxWrittenBytes) return Unexpected(Error::InvalidPath);
  if (auto r = keepUnloadableFile(*path); !r) return r;
  // The file holds the API key and the device token: owner-only, and replaced by a rename so a
  // crash or a full disk never leaves it half-written.
  return writeFileAtomic(*path, text, 0600);
}

void deinitConfig(Config& config) { config = Config{}; }

}  // namespace orrindal
