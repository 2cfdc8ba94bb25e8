// The settings file: loading rules per key, the one-line writer, and the safe replacement of
// the old file.
#include "app/config.h"

#include "app/data_dir.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/json_writer.h"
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

using C = Config;
constexpr SettingKey kSettingKeys[] = {
    {"mode", SettingKind::mode, &C::mode, true},
    {"api_url", SettingKind::text, &C::api_url, true},
    {"language", SettingKind::text, &C::language, true},
    {"hotkey", SettingKind::text, &C::hotkey, true},
    {"command_hotkey", SettingKind::text, &C::command_hotkey, true},
    {"research_hotkey", SettingKind::text, &C::research_hotkey, true},
    {"history_hotkey", SettingKind::text, &C::history_hotkey, true},
    {"snippets_hotkey", SettingKind::text, &C::snippets_hotkey, true},
    {"conversation_hotkey", SettingKind::text, &C::conversation_hotkey, true},
    {"wake_words", SettingKind::text, &C::wake_words, true},
    {"voice_activation_enabled", SettingKind::flag, &C::voice_activation_enabled, true},
    {"research_tool", SettingKind::text, &C::research_tool, true},
    {"tts_voice", SettingKind::text, &C::tts_voice, true},
    {"tts_language", SettingKind::text, &C::tts_language, true},
    {"tts_steps", SettingKind::steps, &C::tts_steps, true},
    {"remote_control_enabled", SettingKind::flag, &C::remote_control_enabled, true},
    {"remote_capabilities", SettingKind::text, &C::remote_capabilities, true},
    {"model_path", SettingKind::optionalText, &C::model_path, true},
    {"api_key", SettingKind::optionalText, &C::api_key, true},
    {"audio_history_dir", SettingKind::optionalText, &C::audio_history_dir, true},
    {"gemini_api_key", SettingKind::optionalText, &C::gemini_api_key, true},
    {"tts_command", SettingKind::optionalText, &C::tts_command, true},
    {"tts_assets_dir", SettingKind::optionalText, &C::tts_assets_dir, true},
    {"remote_device_token", SettingKind::optionalText, &C::remote_device_token, true},
    {"remote_docs_dir", SettingKind::optionalText, &C::remote_docs_dir, true},
    {"remote_media_dir", SettingKind::optionalText, &C::remote_media_dir, true},
    {"audio_device", SettingKind::optionalText, &C::audio_device, false},
    {"sample_rate", SettingKind::rate, &C::sample_rate, false},
};

template <typename T>
T& memberOf(Config& c, const SettingKey& k) {
  return c.*std::get<T Config::*>(k.member);
}
template <typename T>
const T& memberOf(const Config& c, const SettingKey& k) {
  return c.*std::get<T Config::*>(k.member);
}

// The whole file text: one line, the saved keys in table order, optional texts only when present.
std::string configText(const Config& c) {
  JsonWriter w(kJsonSettingsForm);
  w.beginObject();
  for (const SettingKey& k : kSettingKeys) {
    if (!k.saved) continue;
    switch (k.kind) {
      case SettingKind::mode:
        w.key(k.name).string(
            memberOf<TranscriptionMode>(c, k) == TranscriptionMode::cloud ? "cloud" : "local");
        break;
      case SettingKind::text: w.key(k.name).string(memberOf<std::string>(c, k)); break;
      case SettingKind::flag: w.key(k.name).boolean(memberOf<bool>(c, k)); break;
      case SettingKind::steps:
      case SettingKind::rate: w.key(k.name).number(memberOf<std::uint32_t>(c, k)); break;
      case SettingKind::optionalText:
        if (const auto& v = memberOf<std::optional<std::string>>(c, k)) w.key(k.name).string(*v);
        break;
    }
  }
  w.endObject();
  return w.take();
}

// Applies one key of the parsed file: it counts only with its JSON type (and range), else the
// default stays.
void loadKey(const JsonValue& doc, const SettingKey& k, Config& c) {
  switch (k.kind) {
    case SettingKind::mode:
      if (doc.stringMember(k.name) == "cloud")
        memberOf<TranscriptionMode>(c, k) = TranscriptionMode::cloud;
      break;
    case SettingKind::text:
      if (auto s = doc.stringMember(k.name)) memberOf<std::string>(c, k) = *s;
      break;
    case SettingKind::flag:
      if (auto b = doc.boolMember(k.name)) memberOf<bool>(c, k) = *b;
      break;
    case SettingKind::steps:
      if (auto n = doc.intMember(k.name); n && *n >= 1 && *n <= 64)
        memberOf<std::uint32_t>(c, k) = static_cast<std::uint32_t>(*n);
      break;
    case SettingKind::optionalText:
      if (auto s = doc.stringMember(k.name); s && !s->empty())
        memberOf<std::optional<std::string>>(c, k) = std::string(*s);
      break;
    case SettingKind::rate:
      if (const JsonValue* v = doc.find(k.name); v && v->isInteger())
        memberOf<std::uint32_t>(c, k) = low32(v->numberText());
      break;
  }
}

// A file that does not load as settings may be one the user is still editing: its bytes are
// kept beside it before the save replaces it. Something other than a regular file there (a
// FIFO, a device, a folder) is refused with the load's error (NotRegularFile, IsDir): the save
// would replace what the user put there on purpose.
Result<> keepUnloadableFile(const std::string& path) {
  auto loaded = loadConfig(path);
  if (loaded || loaded.error() == Error::FileNotFound) return {};
  if (loaded.error() == Error::NotRegularFile || loaded.error() == Error::IsDir)
    return Unexpected(loaded.error());
  auto bytes = readRegularFileCapped(path, SIZE_MAX);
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

std::span<const SettingKey> settingKeys() { return kSettingKeys; }

Result<std::string> configPath() {
  auto home = homeDir();
  if (!home) return Unexpected(home.error());
  return *home + "/.orrindal/config.json";
}

Result<Config> loadConfig(const std::string& path) {
  // Only the head of the file is read: a longer file is normally cut inside its JSON and then
  // fails as UnexpectedEndOfInput. Only a regular file is read, so a FIFO or device put at the
  // path fails at once (NotRegularFile) instead of holding the start of every mode.
  auto bytes = readRegularFileCapped(path, kMaxReadBytes);
  if (!bytes) return Unexpected(bytes.error());
  auto doc = parseJson(*bytes);
  if (!doc) return Unexpected(doc.error());
  if (!doc->isObject()) return Unexpected(Error::BadConfig);

  Config c = defaultConfig();
  for (const SettingKey& k : kSettingKeys) loadKey(*doc, k, c);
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
