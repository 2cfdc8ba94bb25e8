// The settings record, its built-in defaults, and the file "config.json" in the data folder.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error.h"

namespace orrindal {

enum class TranscriptionMode : std::uint8_t { local = 0, cloud = 1 };

// The process's one settings record, owned by main and passed by reference. Optional texts are
// either absent or non-empty.
struct Config {
  TranscriptionMode mode = TranscriptionMode::local;
  std::string api_url = "https://api.orrindal.app";
  std::string language = "en";
  std::string hotkey = "ctrl+shift+d";
  std::string command_hotkey = "ctrl+alt+j";
  std::string research_hotkey = "ctrl+alt+r";
  std::string history_hotkey = "ctrl+shift+alt+h";
  std::string snippets_hotkey = "ctrl+shift+alt+s";
  std::string conversation_hotkey = "ctrl+shift+alt+space";
  std::string wake_words = "dal, hey";
  bool voice_activation_enabled = false;
  std::string research_tool = "codex";
  std::string tts_voice = "F1";
  std::string tts_language = "auto";
  std::uint32_t tts_steps = 4;
  bool remote_control_enabled = false;
  std::string remote_capabilities;
  std::optional<std::string> model_path;
  std::optional<std::string> api_key;
  std::optional<std::string> audio_history_dir;
  std::optional<std::string> gemini_api_key;
  std::optional<std::string> tts_command;
  std::optional<std::string> tts_assets_dir;
  std::optional<std::string> remote_device_token;
  std::optional<std::string> remote_docs_dir;
  std::optional<std::string> remote_media_dir;
  std::optional<std::string> audio_device;  // read, never written
  std::uint32_t sample_rate = 16000;        // read, never written
  // True when the texts came from loadConfig or a settings save. Texts are owned by the record
  // either way; the flag is kept because callers report it.
  bool owns_strings = false;

  bool operator==(const Config&) const = default;
};

// The built-in defaults (owns_strings false).
const Config& defaultConfig();

// How a key of "config.json" is read and written.
enum class SettingKind : std::uint8_t {
  mode,          // the string "cloud" selects cloud; anything else keeps the default
  text,          // a JSON string, empty allowed; always written
  flag,          // a JSON boolean; always written
  steps,         // a JSON integer from 1 to 64; always written
  optionalText,  // a non-empty JSON string; written only when present
  rate,          // any JSON integer, kept as its low 32 bits ("-1" gives 4294967295)
};

// The record's member a key fills.
using SettingMember =
    std::variant<TranscriptionMode Config::*, std::string Config::*, bool Config::*,
                 std::uint32_t Config::*, std::optional<std::string> Config::*>;

struct SettingKey {
  std::string_view name;  // the JSON key
  SettingKind kind;
  SettingMember member;  // its default is this member of defaultConfig()
  bool saved;            // false: read from the file, never written
};

// Every settings key, in the order the file holds them (the saved ones first); the loader, the
// writer and the settings screen all walk this one table.
std::span<const SettingKey> settingKeys();

// Home folder + "/.orrindal/config.json"; NoHomeDir when neither USERPROFILE nor HOME is set.
Result<std::string> configPath();
// Reads at most the first 65,536 bytes of `path` and applies the loading rules of each key: a
// key counts only with its JSON type, else its default stays; text after the first complete
// JSON value is ignored. The result has owns_strings true. Only a regular file (or a link to
// one) is read, and opening never blocks: a FIFO, device or socket fails with NotRegularFile.
// Errors: the file system's names (FileNotFound, AccessDenied, IsDir, ...), SyntaxError,
// UnexpectedEndOfInput, DuplicateField (a key twice in any object), NestingTooDeep, BadConfig
// (valid JSON, not an object).
Result<Config> loadConfig(const std::string& path);
// Writes the record to configPath() as one line of at most 4,096 bytes (InvalidPath when longer;
// the old file is then untouched). Creates the data folder (0700, one level) when missing. The
// file is created 0600 and replaced atomically. A file there that does not load is first kept
// as "config.json.bak" (with one warning line), so a save never silently destroys it. Anything
// but a regular file at the path (a FIFO, a folder, ...) is left as it is and the save fails.
// Errors: NoHomeDir, InvalidPath, NotRegularFile, IsDir, the folder creation's and the write's
// file-system names.
Result<> saveConfig(const Config& config);
// Releases the record's texts (RAII does the work; kept for callers that name it).
void deinitConfig(Config& config);

}  // namespace orrindal
