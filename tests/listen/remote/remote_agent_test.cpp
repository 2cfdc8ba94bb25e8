// The remote-control agent: the JSON text form and the report body, the allowlist and the
// capability classes, every outcome of the actions as tables, the clipboard actions on a real
// X display, and the poll loop against the fake service (backoff, immediate 401s, reports, no
// secret on any command line).
#include <gtest/gtest.h>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include "app/clipboard.h"
#include "listen/remote/remote_agent.h"
#include "platform/env.h"
#include "tests/support/hanging_tool.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::contains;
using test::FakeService;
using test::ScopedEnv;
using test::TempDir;

RemoteCommand command(const std::string& action, const std::string& paramsJson = "null") {
  RemoteCommand c{"id-1", action, {}};
  auto doc = parseJson(paramsJson);
  EXPECT_TRUE(doc) << paramsJson;
  if (doc) c.params = *doc;
  return c;
}

Config configWith(const std::string& capabilities) {
  Config c;
  c.remote_capabilities = capabilities;
  return c;
}

TEST(RemoteResult, BodyShapeAndTheCut) {
  EXPECT_EQ(remoteResultBody("c\"1", RemoteOutcome::ok("typed")),
            R"({"command_id":"c\"1","status":"done","result":"typed"})");
  EXPECT_EQ(remoteResultBody("c1", RemoteOutcome::error("unknown hotkey")),
            R"({"command_id":"c1","status":"error","error":"unknown hotkey"})");
  // 300,000 bytes are cut to 262,144; a cut inside a two-byte character makes a byte array.
  std::string ascii(300'000, 'a');
  auto body = nlohmann::json::parse(remoteResultBody("c", RemoteOutcome::ok(ascii)));
  EXPECT_EQ(body["result"].get<std::string>().size(), kRemoteResultCap);
  std::string split = std::string(kRemoteResultCap - 1, 'a') + "\xc3\xa9";
  body = nlohmann::json::parse(remoteResultBody("c", RemoteOutcome::ok(split)));
  ASSERT_TRUE(body["result"].is_array());
  EXPECT_EQ(body["result"].size(), kRemoteResultCap);
  EXPECT_EQ(body["result"].back(), 0xc3);
}

TEST(RemoteAgent, CapabilityClasses) {
  struct Case {
    std::string value;
    std::vector<RemoteCapability> on;
  };
  const std::vector<Case> cases{
      {" input , docs", {RemoteCapability::input, RemoteCapability::docs}},
      {"\tclipboard\t,,media", {RemoteCapability::clipboard, RemoteCapability::media}},
      {"Input", {}},
      {"input;docs", {}},
      {"input\n", {}},
      {"", {}},
      {"screen", {RemoteCapability::screen}},
  };
  const RemoteCapability all[] = {RemoteCapability::input, RemoteCapability::clipboard,
                                  RemoteCapability::media, RemoteCapability::screen,
                                  RemoteCapability::docs};
  for (auto& c : cases)
    for (auto cap : all)
      EXPECT_EQ(remoteCapabilityEnabled(c.value, cap),
                std::find(c.on.begin(), c.on.end(), cap) != c.on.end())
          << c.value << " / " << remoteCapabilityName(cap);
  EXPECT_FALSE(findRemoteAction("TYPE_TEXT"));
  EXPECT_EQ(findRemoteAction("docs_search"), RemoteAction::docs_search);
}

TEST(RemoteAgent, PollReplies) {
  const std::vector<std::string> nothing{R"({"command":null})", "{}", R"({"other":1})"};
  for (auto& body : nothing) {
    auto r = parsePollReply(body);
    ASSERT_TRUE(r) << body;
    EXPECT_FALSE(*r) << body;
  }
  const std::vector<std::string> malformed{"",
                                           "[]",
                                           "nope",
                                           R"({"command":"type_text"})",
                                           R"({"command":{"id":1,"action":"x"}})",
                                           R"({"command":{"id":"1"}})",
                                           R"({"command":{"action":"x"}})",
                                           R"({"a":1,"a":2})",
                                           R"({"command":{"id":"1","action":"x"}} trailing)"};
  for (auto& body : malformed) {
    auto r = parsePollReply(body);
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error(), Error::MalformedResponse);
  }
  auto r = parsePollReply(R"({"command":{"id":"7","action":"docs_read","params":{"path":"a"}}})");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->id, "7");
  EXPECT_EQ((*r)->stringParam("path"), "a");
  r = parsePollReply(R"({"command":{"id":"7","action":"clipboard_read"}})");
  ASSERT_TRUE(r && *r);
  EXPECT_TRUE((*r)->params.isNull());
}

TEST(RemoteAgent, OutcomesOfTheActionsThatNeedNoDisplay) {
  TempDir home;
  home.write(".cache/keep", "");
  TempDir bare;  // a home folder without ".cache"
  ScopedEnv u("USERPROFILE", home.path());
  const std::string every = "input,clipboard,media,screen,docs";
  struct Case {
    std::string caps, action, params;
    RemoteOutcome outcome;
  };
  const std::string big(4097, 't');
  const std::vector<Case> cases{
      {every, "TYPE_TEXT", "null",
       RemoteOutcome::error("this agent does not implement that action")},
      {every, "rm_rf", "null", RemoteOutcome::error("this agent does not implement that action")},
      {"clipboard", "type_text", R"({"text":"x"})",
       RemoteOutcome::error("that capability is switched off on this machine")},
      {"screen", "clipboard_read", "null",
       RemoteOutcome::error("that capability is switched off on this machine")},
      {every, "type_text", "null", RemoteOutcome::error("missing \"text\"")},
      {every, "type_text", R"({"text":5})", RemoteOutcome::error("missing \"text\"")},
      {every, "type_text", R"({"text":""})", RemoteOutcome::error("\"text\" is out of range")},
      {every, "type_text", R"({"text":")" + big + "\"}",
       RemoteOutcome::error("\"text\" is out of range")},
      {every, "press_hotkey", "{}", RemoteOutcome::error("missing \"name\"")},
      {every, "press_hotkey", R"({"name":"Dictate"})", RemoteOutcome::error("unknown hotkey")},
      {every, "press_hotkey", R"({"name":"../x"})", RemoteOutcome::error("unknown hotkey")},
      {every, "press_hotkey", R"({"name":"dictate"})", RemoteOutcome::ok("triggered")},
      {every, "press_hotkey", R"({"name":"snippets"})", RemoteOutcome::ok("triggered")},
      {every, "clipboard_write", R"({"text":")" + big + "\"}",
       RemoteOutcome::error("\"text\" is too long")},
      {every, "clipboard_write", "[]", RemoteOutcome::error("missing \"text\"")},
      {every, "media_play_pause", "null",
       RemoteOutcome::error("media control is only wired up on Linux")},
      {every, "media_next", "null",
       RemoteOutcome::error("media control is only wired up on Linux")},
      {every, "media_prev", "null",
       RemoteOutcome::error("media control is only wired up on Linux")},
      {every, "media_volume", R"({"level":100})",
       RemoteOutcome::error("volume control is only wired up on Linux")},
      {every, "media_volume", R"({"level":0.0})",
       RemoteOutcome::error("volume control is only wired up on Linux")},
      {every, "media_volume", R"({"level":100.5})",
       RemoteOutcome::error("\"level\" must be between 0 and 100")},
      {every, "media_volume", R"({"level":-1})",
       RemoteOutcome::error("\"level\" must be between 0 and 100")},
      {every, "media_volume", R"({"level":"50"})", RemoteOutcome::error("missing \"level\"")},
      {every, "media_volume", "null", RemoteOutcome::error("missing \"level\"")},
      {every, "docs_list", "null", RemoteOutcome::error("no folder is shared on this machine")},
      {every, "media_open", R"({"path":"a.mp3"})",
       RemoteOutcome::error("no media folder is shared")},
  };
  for (auto& c : cases)
    EXPECT_EQ(runRemoteCommand(configWith(c.caps), command(c.action, c.params)), c.outcome)
        << c.caps << " " << c.action << " " << c.params.substr(0, 40);
  EXPECT_TRUE(test::fileExists(home.file(".cache/orrindal-trigger")));
  EXPECT_TRUE(test::fileExists(home.file(".cache/orrindal-snippets-trigger")));

  // The daemon's home rule: USERPROFILE first, else HOME; ".cache" is never created.
  ScopedEnv noProfile("USERPROFILE", std::nullopt);
  ScopedEnv h("HOME", bare.path());
  EXPECT_EQ(runRemoteCommand(configWith("input"), command("press_hotkey", R"({"name":"command"})")),
            RemoteOutcome::error("could not signal the running client"));
  EXPECT_FALSE(test::fileExists(bare.file(".cache")));
  ScopedEnv noHome("HOME", std::nullopt);
  EXPECT_EQ(runRemoteCommand(configWith("input"), command("press_hotkey", R"({"name":"command"})")),
            RemoteOutcome::error("no home directory"));
}

TEST(RemoteAgent, ClipboardActionsOnARealDisplay) {
  test::ensureXvfb();
  Config config = configWith("clipboard,input");
  EXPECT_EQ(runRemoteCommand(config, command("clipboard_write", R"({"text":"from the phone"})")),
            RemoteOutcome::ok("copied"));
  EXPECT_EQ(runRemoteCommand(config, command("clipboard_read")),
            RemoteOutcome::ok("from the phone"));
  EXPECT_EQ(runRemoteCommand(config,
                             command("type_text", R"({"text":")" + std::string(4096, 'k') + "\"}")),
            RemoteOutcome::ok("typed"));
  EXPECT_EQ(*clipboardReadText(), std::string(4096, 'k'));
  ASSERT_TRUE(clipboardWriteText(std::string(300'000, 'c')));
  EXPECT_EQ(runRemoteCommand(config, command("clipboard_read")).text.size(), kRemoteResultCap);

  // A paste keystroke that never ends is given up (the agent ends it): the phone hears that the
  // paste failed, and the text waits on the clipboard.
  {
    TempDir bin;
    test::HangingTool xdotool(bin.path(), "xdotool");
    ScopedEnv path("PATH", bin.path() + ":" + std::string(std::getenv("PATH")));
    RemoteOutcome typed;
    EXPECT_TRUE(test::endsWhileToolHangs(xdotool, [&] {
      typed = runRemoteCommand(config, command("type_text", R"({"text":"held key"})"));
    })) << "a hanging xdotool held the agent";
    EXPECT_EQ(typed, RemoteOutcome::error("could not paste into the focused window"));
    EXPECT_TRUE(test::waitFor([&] { return !xdotool.anyWaiting(); }, test::kStartSeconds));
    EXPECT_EQ(clipboardReadText(), "held key");
  }

  ScopedEnv noDisplay("DISPLAY", std::nullopt);
  EXPECT_EQ(runRemoteCommand(config, command("clipboard_read")),
            RemoteOutcome::error("clipboard unavailable"));
  EXPECT_EQ(runRemoteCommand(config, command("type_text", R"({"text":"x"})")),
            RemoteOutcome::error("clipboard unavailable"));
}

// Runs the agent's loop for `passes` polls, recording every sleep instead of sleeping.
std::vector<std::uint32_t> runPasses(Config& config, int passes, Result<>* result = nullptr) {
  std::vector<std::uint32_t> sleeps;
  int left = passes;
  auto r = runRemoteAgent(config, {.sleep = [&](std::uint32_t ms) { sleeps.push_back(ms); },
                                   .keepPolling = [&] { return left-- > 0; }});
  if (result) *result = r;
  return sleeps;
}

Config pairedConfig(const std::string& apiUrl) {
  Config c;
  c.api_url = apiUrl;
  c.remote_control_enabled = true;
  c.remote_device_token = "odt-secret-token";
  c.remote_capabilities = "media";
  return c;
}

TEST(RemoteAgentLoop, FailedPollsBackOffToAMinute) {
  Config config = pairedConfig("http://127.0.0.1:" + std::to_string(test::closedPort()));
  test::StderrCapture err;
  auto sleeps = runPasses(config, 8);
  EXPECT_EQ(sleeps,
            (std::vector<std::uint32_t>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));
  EXPECT_TRUE(contains(err.text(), "warning: poll failed; retrying in 32000ms\n"));
  EXPECT_EQ(nextPollDelay(60000), 60000u);
}

TEST(RemoteAgentLoop, PollsRunsReportsAndKeepsTheTokenOffCommandLines) {
  FakeService service;
  const std::string cmd1 =
      R"({"command":{"id":"c\"1","action":"media_volume","params":{"level":100}}})";
  const std::string cmd2 = R"({"command":{"id":"c2","action":"TYPE_TEXT\nforged line"}})";
  service.script("/device/commands/next", {{401, R"({"error":"unauthorized"})"},
                                           {500, "{}"},
                                           {200, ""},
                                           {200, R"({"command":"type_text"})"},
                                           {200, "{}"},
                                           {200, cmd1},
                                           {200, cmd2},
                                           {200, R"({"command":null})"}});
  service.script("/device/commands/result", {{200, "{}"}});
  // Every curl command line is logged by a stub that then runs the real curl.
  TempDir bin;
  std::string argvLog = bin.file("argv");
  test::writeStub(bin.path(), "curl",
                  "printf '%s\\n' \"$@\" >> '" + argvLog + "'; exec /usr/bin/curl \"$@\"");
  ScopedEnv path("PATH", bin.path() + ":" + getEnv("PATH").value_or("/usr/bin:/bin"));

  Config config = pairedConfig(service.baseUrl());
  test::StderrCapture err;
  auto sleeps = runPasses(config, 8);
  std::string log = err.text();

  // 401, 500, an empty body and a malformed command back off; "nothing" keeps polls a second
  // apart (no sleep when the poll itself took that long); a command is followed by the next poll
  // at once.
  ASSERT_GE(sleeps.size(), 4u) << log;
  ASSERT_LE(sleeps.size(), 6u) << log;
  EXPECT_EQ(std::vector<std::uint32_t>(sleeps.begin(), sleeps.begin() + 4),
            (std::vector<std::uint32_t>{1000, 2000, 4000, 8000}));
  for (std::size_t i = 4; i < sleeps.size(); ++i) {
    EXPECT_GT(sleeps[i], 0u);
    EXPECT_LE(sleeps[i], 1000u);
  }
  EXPECT_TRUE(contains(log, "warning: poll failed (HTTP 401); retrying in 1000ms\n")) << log;
  EXPECT_TRUE(contains(log, "warning: bad command payload: error.MalformedResponse\n")) << log;
  EXPECT_TRUE(contains(log, "info: remote command: media_volume\n")) << log;
  EXPECT_TRUE(contains(log, "info: remote command: TYPE_TEXT?forged?line (not allowlisted)\n"))
      << log;
  EXPECT_FALSE(contains(log, "odt-secret-token"));

  std::vector<std::string> reports;
  int polls = 0;
  for (auto& q : service.requests()) {
    EXPECT_EQ(q.headers["authorization"], "Bearer odt-secret-token");
    if (q.path == "/device/commands/next") {
      ++polls;
      EXPECT_EQ(q.method, "GET");
      EXPECT_EQ(q.query, "wait=25");
    } else {
      EXPECT_EQ(q.path, "/device/commands/result");
      EXPECT_EQ(q.headers["content-type"], "application/json");
      reports.push_back(q.body);
    }
  }
  EXPECT_EQ(polls, 8);
  EXPECT_EQ(
      reports,
      (std::vector<std::string>{
          R"({"command_id":"c\"1","status":"error","error":"volume control is only wired up on Linux"})",
          R"({"command_id":"c2","status":"error","error":"this agent does not implement that action"})"}));
  std::string argv = test::readFile(argvLog);
  EXPECT_TRUE(contains(argv, "/device/commands/next?wait=25"));
  // Every run, poll or report, holds curl to https and http.
  auto count = [&](const std::string& needle) {
    std::size_t n = 0;
    for (auto at = argv.find(needle); at != std::string::npos; at = argv.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\n--proto\n=https,http\n"), count("-sS\n"));
  EXPECT_EQ(count("-sS\n"), 10u) << argv;
  EXPECT_FALSE(contains(argv, "odt-secret-token"));
  EXPECT_FALSE(contains(argv, "volume control"));
}

TEST(RemoteAgentBinary, StartUpChecks) {
  struct Case {
    std::string config;
    int exit_code;
    std::string err;
  };
  std::vector<Case> cases{
      {"{}", 0, "info: remote control is off; set remote_control_enabled to turn it on\n"},
      {R"({"remote_control_enabled":true})", 1,
       "error: remote control is on but this machine is not paired\nerror: NotPaired\n"},
  };
  const std::string insecure =
      "error: remote control needs an https service address (plain http only on loopback)\n"
      "error: HttpError\n";
  for (const char* url : {"http://example.invalid", "http://localhost.:1", "ftp://127.0.0.1:21",
                          "gopher://localhost", "file:///etc/hostname"}) {
    cases.push_back(
        {std::string(R"({"remote_control_enabled":true,"remote_device_token":"odt-1")") +
             R"(,"api_url":")" + url + "\"}",
         1, insecure});
  }
  for (auto& c : cases) {
    TempDir home;
    home.write(".orrindal/config.json", c.config, 0600);
    auto r = test::runBinary({"--remote-agent"}, {{"HOME", home.path()}});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.config;
    EXPECT_EQ(r.err, c.err) << c.config;
  }
}

}  // namespace
}  // namespace orrindal
