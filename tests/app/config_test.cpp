// The settings file: loading rules, the exact text written, safe replacement, and the start-up
// fallback to the legacy file with its warning lines (through the real binary).
#include "app/config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "app/startup_config.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::TempDir;

// Points the home folder of this test process at `home` (USERPROFILE cleared).
class HomeAt {
 public:
  explicit HomeAt(const std::string& home) {
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeAt() { ::unsetenv("HOME"); }
};

Config defaultsOwned() {
  Config c = defaultConfig();
  c.owns_strings = true;
  return c;
}

int modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return static_cast<int>(st.st_mode & 0777);
}

TEST(ConfigLoad, RulesPerKey) {
  using Edit = std::function<void(Config&)>;
  const std::vector<std::pair<std::string, Edit>> cases{
      {"{}", [](Config&) {}},
      // Any whitespace, any order, unknown and differently-cased keys ignored, and text after
      // the object never examined.
      {" {\n\t\"API_KEY\": \"x\", \"other\": [1, {}], \"language\" : \"de\"\r\n} trailing {[",
       [](Config& c) { c.language = "de"; }},
      {R"({"tts_steps":1})", [](Config& c) { c.tts_steps = 1; }},
      {R"({"tts_steps":64})", [](Config& c) { c.tts_steps = 64; }},
      {R"({"tts_steps":0})", [](Config&) {}},
      {R"({"tts_steps":65})", [](Config&) {}},
      {R"({"tts_steps":-3})", [](Config&) {}},
      {R"({"tts_steps":8.0})", [](Config&) {}},
      {R"({"tts_steps":1e1})", [](Config&) {}},
      {R"({"tts_steps":"8"})", [](Config&) {}},
      {R"({"tts_steps":18446744073709551624})", [](Config&) {}},
      {R"({"sample_rate":44100})", [](Config& c) { c.sample_rate = 44100; }},
      {R"({"sample_rate":0})", [](Config& c) { c.sample_rate = 0; }},
      {R"({"sample_rate":-1})", [](Config& c) { c.sample_rate = 4294967295u; }},
      {R"({"sample_rate":4294967296})", [](Config& c) { c.sample_rate = 0; }},
      {R"({"sample_rate":18446744073709551617})", [](Config& c) { c.sample_rate = 1; }},
      {R"({"sample_rate":-4294967297})", [](Config& c) { c.sample_rate = 4294967295u; }},
      {R"({"sample_rate":44100.0})", [](Config&) {}},
      {R"({"sample_rate":4.41e4})", [](Config&) {}},
      {R"({"sample_rate":"44100"})", [](Config&) {}},
      {R"({"mode":"cloud"})", [](Config& c) { c.mode = TranscriptionMode::cloud; }},
      {R"({"mode":"Cloud"})", [](Config&) {}},
      {R"({"mode":"cloud "})", [](Config&) {}},
      {R"({"mode":true})", [](Config&) {}},
      {R"({"mode":"local"})", [](Config&) {}},
      {R"({"voice_activation_enabled":true,"remote_control_enabled":true})",
       [](Config& c) { c.voice_activation_enabled = c.remote_control_enabled = true; }},
      {R"({"voice_activation_enabled":"true","remote_control_enabled":1})", [](Config&) {}},
      // Required texts: any string, empty included; other types keep the default.
      {R"({"api_url":"","wake_words":"a\"b\\c\td\ne\u0001\u00e9"})",
       [](Config& c) {
         c.api_url = "";
         c.wake_words = "a\"b\\c\td\ne\x01\xc3\xa9";
       }},
      {R"({"hotkey":5,"language":null,"remote_capabilities":["input"]})", [](Config&) {}},
      {R"({"remote_capabilities":"input,media"})",
       [](Config& c) { c.remote_capabilities = "input,media"; }},
      // Optional texts: only a non-empty string.
      {R"({"api_key":"","model_path":3,"audio_device":"USB mic","remote_device_token":"tok"})",
       [](Config& c) {
         c.audio_device = "USB mic";
         c.remote_device_token = "tok";
       }},
  };
  TempDir t;
  for (auto& [json, edit] : cases) {
    test::writeFile(t.file("config.json"), json);
    auto got = loadConfig(t.file("config.json"));
    ASSERT_TRUE(got) << json << ": " << errorName(got.error());
    Config want = defaultsOwned();
    edit(want);
    EXPECT_EQ(*got, want) << json;
  }
}

TEST(ConfigKeys, EachKeyOfTheTableReachesItsOwnMember) {
  // For every key: a file holding only that key, with a value other than the default, loads as
  // the defaults with just that member changed, and a save writes it back (or, for the keys that
  // are only read, leaves it out).
  TempDir home, files;
  HomeAt at(home.path());
  std::set<std::string_view> names;
  for (const SettingKey& k : settingKeys()) {
    SCOPED_TRACE(std::string(k.name));
    EXPECT_TRUE(names.insert(k.name).second);
    Config want = defaultsOwned();
    std::string json;
    switch (k.kind) {
      case SettingKind::mode:
        want.*std::get<TranscriptionMode Config::*>(k.member) = TranscriptionMode::cloud;
        json = "\"cloud\"";
        break;
      case SettingKind::text:
        want.*std::get<std::string Config::*>(k.member) = "t-" + std::string(k.name);
        json = "\"t-" + std::string(k.name) + "\"";
        break;
      case SettingKind::flag: {
        bool& flag = want.*std::get<bool Config::*>(k.member);
        flag = !flag;
        json = flag ? "true" : "false";
        break;
      }
      case SettingKind::steps:
      case SettingKind::rate:
        want.*std::get<std::uint32_t Config::*>(k.member) = 7;
        json = "7";
        break;
      case SettingKind::optionalText:
        want.*std::get<std::optional<std::string> Config::*>(k.member) = "o-" + std::string(k.name);
        json = "\"o-" + std::string(k.name) + "\"";
        break;
    }
    const std::string member = "\"" + std::string(k.name) + "\":" + json;
    auto loaded = loadConfig(files.write("c.json", "{" + member + "}"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, want);
    ASSERT_TRUE(saveConfig(want));
    EXPECT_EQ(test::contains(test::readFile(home.file(".orrindal/config.json")), member), k.saved);
  }
}

TEST(ConfigLoad, Failures) {
  TempDir t;
  std::string longObject = "{\"language\":\"de\"" + std::string(65536, ' ') + "}";
  const std::vector<std::pair<std::string, Error>> cases{
      {"", Error::UnexpectedEndOfInput},
      {"{\"language\":\"de\"", Error::UnexpectedEndOfInput},
      {"{ not json", Error::SyntaxError},
      {"[]", Error::BadConfig},
      {"\"text\"", Error::BadConfig},
      {"null", Error::BadConfig},
      {R"({"api_key":"a","tts_voice":"F2","api_key":"b"})", Error::DuplicateField},
      {R"({"x":{"y":1,"y":2}})", Error::DuplicateField},  // in any object
      // Only the first 65,536 bytes are read, so this object is cut short.
      {longObject, Error::UnexpectedEndOfInput},
  };
  for (auto& [content, want] : cases) {
    test::writeFile(t.file("config.json"), content);
    auto got = loadConfig(t.file("config.json"));
    ASSERT_FALSE(got) << content.substr(0, 60);
    EXPECT_EQ(got.error(), want) << content.substr(0, 60);
  }
  // Exactly 65,536 bytes still loads.
  std::string fits = "{\"language\":\"de\"" + std::string(65536 - 17, ' ') + "}";
  ASSERT_EQ(fits.size(), 65536u);
  test::writeFile(t.file("config.json"), fits);
  auto got = loadConfig(t.file("config.json"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->language, "de");

  EXPECT_EQ(loadConfig(t.file("missing.json")).error(), Error::FileNotFound);
  EXPECT_EQ(loadConfig(t.file("no/such/folder/config.json")).error(), Error::FileNotFound);
  EXPECT_EQ(loadConfig(t.path()).error(), Error::IsDir);
  // A FIFO fails at once, without waiting for a writer that never comes.
  ASSERT_EQ(::mkfifo(t.file("fifo.json").c_str(), 0600), 0);
  EXPECT_TRUE(test::endsWhileFifoIsIdle(t.file("fifo.json"), [&] {
    EXPECT_EQ(loadConfig(t.file("fifo.json")).error(), Error::NotRegularFile);
  }));
}

TEST(ConfigPath, HomeFolderChoice) {
  ::setenv("USERPROFILE", "C:\\Users\\me", 1);
  ::setenv("HOME", "/home/me", 1);
  EXPECT_EQ(configPath(), "C:\\Users\\me/.orrindal/config.json");
  ::unsetenv("USERPROFILE");
  EXPECT_EQ(configPath(), "/home/me/.orrindal/config.json");
  ::unsetenv("HOME");
  EXPECT_EQ(configPath().error(), Error::NoHomeDir);
  EXPECT_EQ(saveConfig(defaultConfig()).error(), Error::NoHomeDir);
}

TEST(ConfigSave, ExactText) {
  TempDir home;
  HomeAt at(home.path());
  std::string path = home.file(".orrindal/config.json");
  const std::string& url = defaultConfig().api_url;
  EXPECT_TRUE(url.starts_with("https://") && !url.ends_with("/")) << url;

  ASSERT_TRUE(saveConfig(defaultConfig()));
  EXPECT_EQ(test::readFile(path),
            "{\"mode\":\"local\",\"api_url\":\"" + url +
                "\",\"language\":\"en\",\"hotkey\":\"ctrl+shift+d\","
                "\"command_hotkey\":\"ctrl+alt+j\",\"research_hotkey\":\"ctrl+alt+r\","
                "\"history_hotkey\":\"ctrl+shift+alt+h\",\"snippets_hotkey\":\"ctrl+shift+alt+s\","
                "\"conversation_hotkey\":\"ctrl+shift+alt+space\",\"wake_words\":\"dal, hey\","
                "\"voice_activation_enabled\":false,\"research_tool\":\"codex\","
                "\"tts_voice\":\"F1\",\"tts_language\":\"auto\",\"tts_steps\":4,"
                "\"remote_control_enabled\":false,\"remote_capabilities\":\"\"}");

  Config c;
  c.mode = TranscriptionMode::cloud;
  c.api_url = "http://127.0.0.1:9";
  c.language = "de";
  c.hotkey = "h";
  c.command_hotkey = "c";
  c.research_hotkey = "r";
  c.history_hotkey = "y";
  c.snippets_hotkey = "s";
  c.conversation_hotkey = "v";
  c.wake_words = "w";
  c.voice_activation_enabled = true;
  c.research_tool = "claude";
  c.tts_voice = "M2";
  c.tts_language = "fr";
  c.tts_steps = 64;
  c.remote_control_enabled = true;
  c.remote_capabilities = "input,docs";
  c.model_path = "/m";
  c.api_key = "k";
  c.audio_history_dir = "~/h";
  c.gemini_api_key = "g";
  c.tts_command = "say";
  c.tts_assets_dir = "/a";
  c.remote_device_token = "t";
  c.remote_docs_dir = "/d";
  c.remote_media_dir = "/md";
  c.audio_device = "USB mic";  // never written
  c.sample_rate = 44100;       // never written
  ASSERT_TRUE(saveConfig(c));
  EXPECT_EQ(test::readFile(path),
            "{\"mode\":\"cloud\",\"api_url\":\"http://127.0.0.1:9\",\"language\":\"de\","
            "\"hotkey\":\"h\",\"command_hotkey\":\"c\",\"research_hotkey\":\"r\","
            "\"history_hotkey\":\"y\",\"snippets_hotkey\":\"s\",\"conversation_hotkey\":\"v\","
            "\"wake_words\":\"w\",\"voice_activation_enabled\":true,\"research_tool\":\"claude\","
            "\"tts_voice\":\"M2\",\"tts_language\":\"fr\",\"tts_steps\":64,"
            "\"remote_control_enabled\":true,\"remote_capabilities\":\"input,docs\","
            "\"model_path\":\"/m\",\"api_key\":\"k\",\"audio_history_dir\":\"~/h\","
            "\"gemini_api_key\":\"g\",\"tts_command\":\"say\",\"tts_assets_dir\":\"/a\","
            "\"remote_device_token\":\"t\",\"remote_docs_dir\":\"/d\","
            "\"remote_media_dir\":\"/md\"}");
}

TEST(ConfigSave, RoundTripOfAwkwardTexts) {
  TempDir home;
  HomeAt at(home.path());
  std::string awkward = "q\"b\\s/t\tn\nr\r\x01\x1f\x7f \xc3\xa9\xf0\x9f\x98\x80";
  awkward.push_back('\0');
  Config c;
  c.wake_words = awkward;
  c.api_url = "x" + awkward;
  c.remote_capabilities = awkward + "y";
  c.api_key = awkward;
  c.tts_command = "sh -c 'echo \"$ORRINDAL_TTS_TEXT_FILE\"'";
  c.remote_media_dir = "C:\\Media\\";
  ASSERT_TRUE(saveConfig(c));
  auto back = loadConfig(home.file(".orrindal/config.json"));
  ASSERT_TRUE(back) << errorName(back.error());
  c.owns_strings = true;
  EXPECT_EQ(*back, c);
  EXPECT_EQ(test::readFile(home.file(".orrindal/config.json")).find('\n'), std::string::npos);
}

TEST(ConfigSave, PrivateFolderAndFile) {
  TempDir home;
  HomeAt at(home.path());
  ASSERT_TRUE(saveConfig(defaultConfig()));
  EXPECT_EQ(modeOf(home.file(".orrindal")), 0700);
  EXPECT_EQ(modeOf(home.file(".orrindal/config.json")), 0600);
  // An existing world-readable file is replaced by a private one, and nothing else is left.
  ::chmod(home.file(".orrindal/config.json").c_str(), 0644);
  ASSERT_TRUE(saveConfig(defaultConfig()));
  EXPECT_EQ(modeOf(home.file(".orrindal/config.json")), 0600);
  EXPECT_EQ(test::listDir(home.file(".orrindal")), std::vector<std::string>{"config.json"});

  // The data folder is created one level deep only.
  HomeAt missing(home.file("gone"));
  EXPECT_EQ(saveConfig(defaultConfig()).error(), Error::FileNotFound);
  EXPECT_FALSE(test::fileExists(home.file("gone")));
}

TEST(ConfigSave, SizeLimitKeepsTheOldFile) {
  TempDir home;
  HomeAt at(home.path());
  std::string path = home.file(".orrindal/config.json");
  Config c;
  c.api_key = "x";
  ASSERT_TRUE(saveConfig(c));
  std::size_t base = test::readFile(path).size();
  // Exactly 4,096 bytes are written; one more byte is refused.
  c.api_key = std::string(1 + 4096 - base, 'k');
  ASSERT_TRUE(saveConfig(c));
  EXPECT_EQ(test::readFile(path).size(), 4096u);
  std::string before = test::readFile(path);
  Config tooLong = c;
  tooLong.api_key = std::string(1 + 4097 - base, 'k');
  EXPECT_EQ(saveConfig(tooLong).error(), Error::InvalidPath);
  // Escaping counts: a text that fits raw but not escaped is refused too.
  tooLong.api_key = std::string((4096 - base) / 2 + 1, '"');
  EXPECT_EQ(saveConfig(tooLong).error(), Error::InvalidPath);
  EXPECT_EQ(test::readFile(path), before);
}

TEST(ConfigSave, FailedWriteLeavesThePreviousFile) {
  TempDir home;
  HomeAt at(home.path());
  std::string path = home.file(".orrindal/config.json");
  Config old;
  old.api_key = "old-key";
  ASSERT_TRUE(saveConfig(old));

  // A file-size limit below the new text makes the write fail half-way (as a full disk would).
  Config next;
  next.api_key = "new-key";
  next.wake_words = std::string(2000, 'w');
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = saveConfig(next);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::FileTooLarge);
  auto back = loadConfig(path);
  ASSERT_TRUE(back) << errorName(back.error());
  EXPECT_EQ(back->api_key, "old-key");
  EXPECT_EQ(test::listDir(home.file(".orrindal")), std::vector<std::string>{"config.json"});
}

TEST(ConfigSave, KeepsAFileThatDoesNotLoad) {
  TempDir home;
  HomeAt at(home.path());
  std::string path = home.file(".orrindal/config.json");
  std::string bak = path + ".bak";
  // A file the user is still editing, and one longer than the part that is read.
  const std::vector<std::string> unloadable{
      "{\"api_key\": \"half-typed",
      "{\"api_key\":\"k\"," + std::string(70000, ' ') + "}",
  };
  for (const std::string& content : unloadable) {
    home.write(".orrindal/config.json", content);
    ::unlink(bak.c_str());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(saveConfig(defaultConfig()));
    ASSERT_TRUE(saveConfig(defaultConfig()));  // the file loads now: no second copy or warning
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(test::readFile(bak), content);
    EXPECT_EQ(modeOf(bak), 0600);
    EXPECT_EQ(err,
              "warning: config file did not load (error.UnexpectedEndOfInput); its previous "
              "content is kept in " +
                  bak + "\n");
    EXPECT_TRUE(loadConfig(path));
  }
  // A file that loads is simply replaced.
  ::unlink(bak.c_str());
  ASSERT_TRUE(saveConfig(defaultConfig()));
  EXPECT_FALSE(test::fileExists(bak));
}

// What is no regular file at the settings path is left as it is: the save fails with the
// load's error, keeps no copy and leaves nothing beside it.
TEST(ConfigSave, LeavesWhatIsNoRegularFileInPlace) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    Error error;
    std::set<std::string> listing;  // the data folder afterwards
  };
  const std::vector<Case> cases{
      {"a FIFO",
       [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       Error::NotRegularFile,
       {"config.json"}},
      {"a folder",
       [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
       Error::IsDir,
       {"config.json"}},
      {"a link to a FIFO",
       [](const std::string& p) {
         ASSERT_EQ(::mkfifo((p + ".fifo").c_str(), 0600), 0);
         ASSERT_EQ(::symlink("config.json.fifo", p.c_str()), 0);
       },
       Error::NotRegularFile,
       {"config.json", "config.json.fifo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    HomeAt at(home.path());
    std::filesystem::create_directories(home.file(".orrindal"));
    const std::string path = home.file(".orrindal/config.json");
    c.make(path);
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    const std::string fifo = c.listing.contains("config.json.fifo") ? path + ".fifo" : path;
    test::StderrCapture err;
    auto save = [&] { EXPECT_EQ(saveConfig(defaultConfig()), Unexpected(c.error)); };
    if (S_ISDIR(before.st_mode))
      save();
    else
      EXPECT_TRUE(test::endsWhileFifoIsIdle(fifo, save));
    EXPECT_EQ(err.text(), "");
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    auto names = test::listDir(home.file(".orrindal"));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.listing);
  }
}

TEST(StartupConfig, LegacyValuesAndPublishedUrl) {
  TempDir home;
  HomeAt at(home.path());
  home.write(".sarnwick/config.json", R"({"api_url":"http://legacy.invalid","tts_steps":7})");
  Config c = loadStartupConfig();
  EXPECT_EQ(c.api_url, "http://legacy.invalid");
  EXPECT_EQ(c.tts_steps, 7u);
  // A current file wins, and the legacy file is never written.
  home.write(".orrindal/config.json", R"({"api_url":"http://current.invalid"})");
  EXPECT_EQ(loadStartupConfig().api_url, "http://current.invalid");
  ::unlink(home.file(".orrindal/config.json").c_str());
  ASSERT_TRUE(saveConfig(c));
  EXPECT_EQ(test::readFile(home.file(".sarnwick/config.json")),
            R"({"api_url":"http://legacy.invalid","tts_steps":7})");

  publishErrorReportBaseUrl("http://first.invalid");
  publishErrorReportBaseUrl("http://second.invalid");
  EXPECT_EQ(errorReportBaseUrl(), "http://first.invalid");
}

TEST(StartupConfig, WarningLinesThroughTheBinary) {
  struct Case {
    std::optional<std::string> current, legacy;
    std::string warning;  // "" when no line is expected
  };
  const std::string valid = R"({"language":"de"})";
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, ""},
      {valid, std::nullopt, ""},
      {std::nullopt, valid, ""},
      {valid, "{ broken", ""},             // the legacy file is not even read
      {"{ broken", valid, "SyntaxError"},  // no fallback after a real failure
      {"", std::nullopt, "UnexpectedEndOfInput"},
      {R"({"mode":"cloud","mode":"local"})", std::nullopt, "DuplicateField"},
      {std::nullopt, "[1, 2]", "BadConfig"},
      {std::nullopt, "{\"a\":", "UnexpectedEndOfInput"},
  };
  const std::string usage = "error: usage: orrindal --test <pcm_file>\nerror: MissingArg\n";
  for (const Case& c : cases) {
    TempDir home;
    if (c.current) home.write(".orrindal/config.json", *c.current);
    if (c.legacy) home.write(".sarnwick/config.json", *c.legacy);
    auto r = test::runBinary({"--test"}, {{"HOME", home.path()}, {"USERPROFILE", std::nullopt}});
    std::string want = c.warning.empty() ? usage
                                         : "warning: config load failed: error." + c.warning +
                                               ", using defaults\n" + usage;
    EXPECT_EQ(r.err, want) << c.current.value_or("(none)") << " / " << c.legacy.value_or("(none)");
    EXPECT_EQ(r.exit_code, 1);
    // Start-up only reads: the legacy file keeps its bytes and no current file appears.
    if (c.legacy) {
      EXPECT_EQ(test::readFile(home.file(".sarnwick/config.json")), *c.legacy);
    }
    if (!c.current) {
      EXPECT_FALSE(test::fileExists(home.file(".orrindal/config.json")));
    }
  }
  auto r = test::runBinary({"--test"}, {{"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}});
  EXPECT_EQ(r.err, "warning: config load failed: error.NoHomeDir, using defaults\n" + usage);
  // USERPROFILE comes first.
  TempDir profile, home;
  profile.write(".orrindal/config.json", "[]");
  r = test::runBinary({"--test"}, {{"HOME", home.path()}, {"USERPROFILE", profile.path()}});
  EXPECT_EQ(r.err, "warning: config load failed: error.BadConfig, using defaults\n" + usage);
}

// A FIFO at the current or the legacy settings path is a settings file that cannot be read: every
// mode warns and goes on with the defaults at once, whether or not anything writes into it.
TEST(StartupConfig, AFifoInPlaceOfTheSettingsGivesTheDefaults) {
  struct Case {
    std::string fifo;  // below the home folder
    std::vector<std::string> args;
    int exit_code;
    std::string after;  // what the mode writes after the warning
  };
  const std::string warning = "warning: config load failed: error.NotRegularFile, using defaults\n";
  const std::vector<Case> cases{
      {".orrindal/config.json",
       {"--test"},
       1,
       "error: usage: orrindal --test <pcm_file>\nerror: MissingArg\n"},
      {".orrindal/config.json",
       {"--remote-agent"},
       0,
       "info: remote control is off; set remote_control_enabled to turn it on\n"},
      {".sarnwick/config.json",
       {"--say"},
       1,
       "error: usage: orrindal --say \"text to speak\"\nerror: MissingArg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo + " " + c.args.front());
    TempDir home;
    std::filesystem::create_directories(std::filesystem::path(home.file(c.fifo)).parent_path());
    ASSERT_EQ(::mkfifo(home.file(c.fifo).c_str(), 0600), 0);
    // A run that waits on the FIFO is ended by the time limit and fails on its exit code.
    auto r = test::runBinary(c.args, {{"HOME", home.path()}, {"USERPROFILE", std::nullopt}});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err, warning + c.after);
  }
}

}  // namespace
}  // namespace orrindal
