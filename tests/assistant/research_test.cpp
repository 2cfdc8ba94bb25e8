// Research jobs against the real sh with stub codex / claude programs: the job's files, the
// agent's argument list and working folder, the failure reports, and a request full of shell
// syntax that must reach the agent as plain text.
#include "assistant/research.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/json_writer.h"
#include "platform/log.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::readFile;
using test::ScopedEnv;

// Splits on NUL bytes and keeps only fields that a NUL ends, so anything after the last NUL is
// dropped. The stub's printf ends every argument with a NUL, so each argument comes back, empty
// ones included. "a\0\0b\0" gives {"a", "", "b"}, and an empty string gives an empty vector.
std::vector<std::string> splitNul(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// A home folder with its data folder, stub agents in their own bin folder and a .profile that
// puts that folder first (the agent runs under a login shell, which resets PATH from the system
// profile before reading the user's). Each stub records its arguments (NUL-separated) and its
// working folder in rec/, then behaves as told by files in rec/: "exit" holds an exit code,
// "kill-shell" makes it kill the research shell that started it, "delay" holds seconds codex
// waits before answering. A stub that ends normally leaves rec/ended.
class ResearchJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The .profile puts the stub bin folder ahead of whatever PATH the login shell has set by
    // then. This is how the research shell finds these codex and claude stubs.
    test::writeFile(home.file(".profile"), "PATH=\"" + bin() + ":$PATH\"\nexport PATH\n");
    for (const auto& dir : {bin(), rec(), data()}) std::filesystem::create_directories(dir);
    // Shared stub head: writes every argument followed by a NUL into rec/argv and the working
    // folder into rec/cwd, before the stub does anything else.
    const std::string common = "rec='" + rec() +
                               "'\n"
                               "printf '%s\\0' \"$@\" > \"$rec/argv\"\n"
                               "pwd > \"$rec/cwd\"\n";
    // Shared stub tail. With rec/kill-shell, it sends SIGKILL to its parent only if the parent's
    // command line contains orrindal-research, then exits 1 either way. Otherwise rec/exit, if
    // present, sets the exit code. Only a stub that gets past both leaves rec/ended.
    const std::string tail =
        "if [ -f \"$rec/kill-shell\" ]; then\n"
        "  case \"$(tr '\\0' ' ' < /proc/$PPID/cmdline)\" in\n"
        "    *orrindal-research*) kill -KILL $PPID ;;\n"
        "  esac\n"
        "  exit 1\n"
        "fi\n"
        "[ -f \"$rec/exit\" ] && exit \"$(cat \"$rec/exit\")\"\n"
        ": > \"$rec/ended\"\n"
        "exit 0";
    // The codex stub takes the argument after -o as its output file. It copies what is there while
    // it runs, so the test can see the placeholder report. It writes one line each to stdout and
    // stderr, waits rec/delay seconds if that file exists, and only then overwrites the output
    // with its answer.
    test::writeStub(
        bin(), "codex",
        common +
            "out=''; prev=''\n"
            "for a in \"$@\"; do [ \"$prev\" = '-o' ] && out=\"$a\"; prev=\"$a\"; done\n"
            "cp \"$out\" \"$rec/report-while-running\"\n"
            "echo 'codex says hello'\n"
            "echo 'codex warns' >&2\n"
            "[ -f \"$rec/delay\" ] && sleep \"$(cat \"$rec/delay\")\"\n"
            "printf '# Codex answer' > \"$out\"\n" +
            tail);
    // The claude stub prints its answer on stdout, with no output file argument, and one line on
    // stderr; the tests expect the stdout to become the report and the stderr to go to the log.
    test::writeStub(bin(), "claude",
                    common +
                        "printf '# Claude answer'\n"
                        "echo 'claude warns' >&2\n" +
                        tail);
  }

  std::string bin() const { return home.file("bin"); }
  std::string rec() const { return home.file("rec"); }
  std::string data() const { return home.file(".orrindal"); }
  std::vector<std::string> agentArgs() const { return splitNul(readFile(rec() + "/argv")); }

  // Every job made here uses the fixed stamp 1700000000123, so its file names are known in advance
  // and tests can check them exactly.
  ResearchJob job(const std::string& request, const std::string& tool) const {
    return makeResearchJob(request, tool, data(), 1700000000123);
  }
  // Runs the worker's body on this thread, checks how it ended against `ended` and returns what
  // it wrote to standard error.
  std::string runJob(const ResearchJob& j, const Result<>& ended) const {
    // Captures standard error only for the duration of the worker body, so the returned text holds
    // just what the job itself reported.
    test::StderrCapture err;
    // The worker takes ownership of its job, so it gets a heap copy and the test keeps `j` to read
    // the paths afterwards.
    EXPECT_EQ(researchJobMain(std::make_unique<ResearchJob>(j)), ended);
    return err.text();
  }

  test::TempDir home;
  ScopedEnv home_env{"HOME", home.path()};
  // USERPROFILE stays unset for the whole fixture, so when a test clears HOME no other home
  // variable is left set.
  ScopedEnv profile_env{"USERPROFILE", std::nullopt};
};

// One stamp names all three files in the given data folder: .md for the report, .log for the log
// and .prompt.txt for the prompt. The data folder also serves as the work folder.
TEST_F(ResearchJobs, FilesAreNamedFromOneStamp) {
  ResearchJob j = makeResearchJob("q", "codex", "/d", 1700000000123);
  EXPECT_EQ(j.output_path, "/d/research-1700000000123.md");
  EXPECT_EQ(j.log_path, "/d/research-1700000000123.log");
  EXPECT_EQ(j.prompt_path, "/d/research-1700000000123.prompt.txt");
  EXPECT_EQ(j.work_dir, "/d");
}

TEST_F(ResearchJobs, CodexRunWritesPromptPlaceholderLogAndItsAnswer) {
  const ResearchJob j = job("What is the tallest tree?", "codex");
  // An empty stderr shows that the agent's own stdout and stderr lines went only to the log.
  std::string err = runJob(j, {});
  EXPECT_EQ(err, "");

  const std::string prompt =
      "You are a local deep research agent launched by Orrindal.\n"
      "Research the spoken request thoroughly using the tools you have available.\n"
      "Write the final answer as markdown to this file on disk: " +
      j.output_path +
      "\n"
      "Also return the same markdown as your final response.\n"
      "The markdown should include a title, a direct answer, supporting detail, and sources or "
      "links when relevant.\n"
      "Make reasonable assumptions and proceed without asking follow-up questions unless you are "
      "blocked.\n"
      "\n"
      "Spoken request:\n"
      "What is the tallest tree?";
  EXPECT_EQ(readFile(j.prompt_path), prompt);
  // This is the report as it stood while codex was running: a placeholder naming the tool, prompt,
  // log and request, which the finished answer then replaces.
  EXPECT_EQ(readFile(rec() + "/report-while-running"),
            "# Deep Research Running\n\n- Tool: codex\n- Prompt: " + j.prompt_path +
                "\n- Log: " + j.log_path +
                "\n\n## Request\n\nWhat is the tallest tree?\n\nThe background agent is still "
                "running.");
  EXPECT_EQ(readFile(j.output_path), "# Codex answer");
  // The log holds three key=value header lines and a blank line, then the agent's stdout followed
  // by its stderr.
  EXPECT_EQ(readFile(j.log_path), "tool=codex\nprompt_file=" + j.prompt_path + "\noutput_file=" +
                                      j.output_path + "\n\ncodex says hello\ncodex warns\n");
  // Codex gets the whole prompt as its last argument, with the report path after -o; claude
  // instead gets it after -p.
  EXPECT_EQ(agentArgs(),
            (std::vector<std::string>{
                "exec", "--skip-git-repo-check", "--dangerously-bypass-approvals-and-sandbox",
                "--config", "model_reasoning_effort=medium", "-o", j.output_path, prompt}));
  EXPECT_EQ(readFile(rec() + "/cwd"), data() + "\n");
  // The request and the answer are the user's words: private whatever the umask.
  for (const auto& path : {j.prompt_path, j.output_path, j.log_path})
    EXPECT_EQ(test::fileMode(path), 0600) << path;
}

TEST_F(ResearchJobs, ClaudeOutputBecomesTheReportAndItsErrorsGoToTheLog) {
  const ResearchJob j = job("Summarise the news", "claude");
  EXPECT_EQ(runJob(j, {}), "");
  EXPECT_EQ(readFile(j.output_path), "# Claude answer");
  EXPECT_EQ(readFile(j.log_path), "tool=claude\nprompt_file=" + j.prompt_path +
                                      "\noutput_file=" + j.output_path + "\n\nclaude warns\n");
  auto args = agentArgs();
  // Claude takes exactly three arguments, and the third must equal the prompt file byte for byte.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], "--dangerously-skip-permissions");
  EXPECT_EQ(args[1], "-p");
  EXPECT_EQ(args[2], readFile(j.prompt_path));
  EXPECT_EQ(readFile(rec() + "/cwd"), data() + "\n");
}

TEST_F(ResearchJobs, ToolNamesIgnoreCaseAndUnknownToolsFailBeforeAnyFile) {
  // An empty name and "auto" in any case both choose codex; "claude-code" in any case chooses
  // claude.
  const std::vector<std::pair<std::string, std::string>> known{
      {"", "codex"},
      {"auto", "codex"},
      {"AUTO", "codex"},
      {"Codex", "codex"},
      {"claude", "claude"},
      {"Claude", "claude"},
      {"CLAUDE-CODE", "claude"},
      {"claude-code", "claude"},
  };
  for (const auto& [tool, agent] : known) {
    SCOPED_TRACE("tool '" + tool + "'");
    auto chosen = researchAgentFor(tool);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(researchAgentName(*chosen), agent);
  }
  // These lengths pin the exact text of each agent's shell script, so any edit to either script
  // must update its count here.
  EXPECT_EQ(researchScript(ResearchAgent::codex).size(), 271u);
  EXPECT_EQ(researchScript(ResearchAgent::claude).size(), 191u);

  // "claude code" with a space and "codex " with a trailing space are both rejected, which shows
  // the name is matched without trimming or treating a space like a dash.
  for (const std::string tool : {"gemini", "claude code", "codex "}) {
    SCOPED_TRACE("tool '" + tool + "'");
    EXPECT_EQ(researchAgentFor(tool).error(), Error::InvalidResearchTool);
    const ResearchJob j = job("find it", tool);
    // An unknown tool still leaves a failure report at the output path. It writes neither prompt
    // nor log and never starts an agent, which the missing rec/argv shows.
    EXPECT_EQ(runJob(j, Unexpected(Error::InvalidResearchTool)),
              "error: invalid research tool: error.InvalidResearchTool\n");
    EXPECT_EQ(readFile(j.output_path),
              "# Deep Research Failed\n\nResearch tool must be codex or claude.\n\n- Request: "
              "find it\n- Log: " +
                  j.log_path);
    EXPECT_FALSE(test::fileExists(j.prompt_path));
    EXPECT_FALSE(test::fileExists(j.log_path));
    EXPECT_FALSE(test::fileExists(rec() + "/argv"));
  }
}

TEST_F(ResearchJobs, FailuresOfTheAgentRunLeaveTheirReport) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string reason;  // "{log}" stands for the log path
    std::string message;
  };
  // With rec/exit holding 300, the reported status is 300 mod 256 = 44, the part of the code a
  // process exit keeps.
  const std::vector<Case> cases{
      {"agent exits 2", [&] { test::writeFile(rec() + "/exit", "2"); },
       "Deep research exited with status 2. See {log}.", ""},
      {"status is the low 8 bits", [&] { test::writeFile(rec() + "/exit", "300"); },
       "Deep research exited with status 44. See {log}.", ""},
      {"shell killed", [&] { test::writeFile(rec() + "/kill-shell", ""); },
       "The deep research command terminated unexpectedly.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Control files from the previous case would leak into this one, so both are removed first. If
    // a file is missing, std::remove just fails, and the test ignores that.
    std::remove((rec() + "/exit").c_str());
    std::remove((rec() + "/kill-shell").c_str());
    c.arrange();
    const ResearchJob j = job("why?", "codex");
    // These agent failures print nothing on stderr, so every case expects an empty message; only
    // the report carries the reason.
    EXPECT_EQ(runJob(j, Unexpected(Error::ProcessFailed)), c.message);
    std::string reason = c.reason;
    // Puts the real log path in place of the five-character "{log}" placeholder, since the path is
    // only known once the job exists.
    if (auto at = reason.find("{log}"); at != std::string::npos) reason.replace(at, 5, j.log_path);
    EXPECT_EQ(readFile(j.output_path),
              "# Deep Research Failed\n\n" + reason + "\n\n- Request: why?\n- Log: " + j.log_path);
  }
}

TEST_F(ResearchJobs, WithoutShNothingRunsAndTheReportSaysSo) {
  const ResearchJob j = job("why?", "claude");
  std::string err;
  {
    // A PATH that names a folder which does not exist means sh itself cannot be found; the scope
    // puts PATH back before the report is read.
    ScopedEnv path("PATH", home.file("empty"));
    err = runJob(j, Unexpected(Error::FileNotFound));
  }
  EXPECT_EQ(err, "error: research command failed to start: error.FileNotFound\n");
  EXPECT_EQ(readFile(j.output_path),
            "# Deep Research Failed\n\nFailed to launch the deep research "
            "command.\n\n- Request: why?\n- Log: " +
                j.log_path);
  EXPECT_FALSE(test::fileExists(rec() + "/argv"));
}

TEST_F(ResearchJobs, UnwritablePromptFileStopsTheJob) {
  // A folder where the prompt file should be makes the write fail for any user, root included.
  const ResearchJob j = job("why?", "codex");
  // The extra entry inside makes the prompt path a non-empty folder, so writing it fails with
  // IsDir for every user.
  std::filesystem::create_directories(j.prompt_path + "/occupied");
  EXPECT_EQ(runJob(j, Unexpected(Error::IsDir)),
            "error: research prompt write failed: error.IsDir\n");
  EXPECT_EQ(readFile(j.output_path),
            "# Deep Research Failed\n\nFailed to write the research "
            "prompt file.\n\n- Request: why?\n- Log: " +
                j.log_path);
  // When the prompt write fails, the job stops before it opens the log or starts an agent.
  EXPECT_FALSE(test::fileExists(j.log_path));
  EXPECT_FALSE(test::fileExists(rec() + "/argv"));
}

TEST_F(ResearchJobs, ShellSyntaxInTheRequestReachesTheAgentAsText) {
  // The request holds command substitution, backticks, separators, redirection, quoting,
  // parameters and globs. If any of these were run by the shell, it would create a file whose name
  // starts with "pwned".
  const std::string request =
      "what is $(touch pwned1) and `touch pwned2`; touch pwned3 && echo \"$HOME\" | "
      "'quoted' > pwned4 \\ $1 $@ ${IFS} * ?\n!#~ <(touch pwned5) end";
  const ResearchJob j = job(request, "codex");
  EXPECT_EQ(runJob(j, {}), "");
  auto args = agentArgs();
  ASSERT_FALSE(args.empty());
  // The prompt must end with the request exactly as given, which shows it reached the agent as one
  // argument and not as parsed shell text.
  EXPECT_TRUE(args.back().ends_with("\n\nSpoken request:\n" + request)) << args.back();
  // Searches the data folder, rec and the home folder for any file the request's commands would
  // have made if the shell had run them.
  for (const std::string& dir : {data(), rec(), home.path()}) {
    for (const auto& name : test::listDir(dir))
      EXPECT_FALSE(name.starts_with("pwned")) << dir << "/" << name;
  }
  EXPECT_EQ(readFile(j.output_path), "# Codex answer");
}

TEST_F(ResearchJobs, QueuedJobRunsInTheDataFolderAndTheWaitingCallerSeesItEnd) {
  // The folder is removed first to show that queueing creates the data folder itself.
  std::filesystem::remove_all(data());  // the data folder is made when missing
  Config config;
  config.research_tool = "codex";
  test::StderrCapture err;
  // In wait mode the worker comes back joinable, and join returns once the job has ended.
  auto worker = queueResearchJob(config, "queued question", ResearchWorker::wait);
  ASSERT_TRUE(worker);
  ASSERT_TRUE(worker->joinable());
  worker->join();
  std::string log = err.text();

  std::vector<std::string> files = test::listDir(data());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3u);
  // Sorted, ".log" comes before ".md" and ".prompt.txt", so files[0] is the log and dropping its
  // last four characters (".log") leaves the shared stem.
  const std::string stem = files[0].substr(0, files[0].size() - 4);  // research-<ms>.log
  ASSERT_TRUE(stem.starts_with("research-"));
  EXPECT_EQ(files, (std::vector<std::string>{stem + ".log", stem + ".md", stem + ".prompt.txt"}));
  // Queueing writes just one line to stderr, the report path. The agent's own output goes to the
  // log.
  EXPECT_EQ(log, "info: research queued: " + data() + "/" + stem + ".md\n");
  EXPECT_EQ(readFile(data() + "/" + stem + ".md"), "# Codex answer");
  EXPECT_EQ(readFile(rec() + "/cwd"), data() + "\n");
}

TEST_F(ResearchJobs, QueueingWithoutAHomeFails) {
  ScopedEnv no_home("HOME", std::nullopt);
  // Without HOME, queueing fails with NoHomeDir and gives no worker, so no thread starts.
  auto worker = queueResearchJob(Config{}, "q", ResearchWorker::detach);
  ASSERT_FALSE(worker);
  EXPECT_EQ(worker.error(), Error::NoHomeDir);
}

TEST_F(ResearchJobs, CloudOrLocalTranscriptionPicksItsPathAndReportsEachStep) {
  using Reply = test::FakeService::Reply;
  auto saying = [](const std::string& text) {
    return Reply{.body = "{\"text\":" + jsonString(text) + "}"};
  };
  struct Case {
    std::string name;
    TranscriptionMode mode;
    bool with_key;
    // std::nullopt and an empty path fail with the same error but log different reasons: "no local
    // model" versus "empty model path".
    std::optional<std::string> model_path;
    Reply reply;  // what /transcribe answers
    Result<std::string> transcript;
    // Counts the requests the fake service received: none in local mode or without a key, one for
    // a plain answer, and four for the filler and 503 cases.
    std::size_t posts;
    std::vector<std::string> messages;
    std::string absent;  // a message that must not show
  };
  // long_text is 11 bytes ("first line\n") plus 100 x's, 111 bytes in all. The expected log shows
  // the newline as a space and then 69 x's, 80 characters of preview.
  const std::string long_text = "first line\n" + std::string(100, 'x');
  const std::vector<Case> cases{
      {"local mode never asks the cloud",
       TranscriptionMode::local,
       true,
       std::nullopt,
       saying("hello"),
       Unexpected(Error::NoModelPath),
       0,
       {"error: no transcription: cloud failed, no local model\n"},
       "POST"},
      {"cloud without a key stays local",
       TranscriptionMode::cloud,
       false,
       "",
       saying("hello"),
       Unexpected(Error::NoModelPath),
       0,
       {"error: no transcription: cloud failed, empty model path\n"},
       "POST"},
      {"cloud answer",
       TranscriptionMode::cloud,
       true,
       std::nullopt,
       saying(long_text),
       long_text,
       1,
       {"info: cloud returned 111 bytes: first line " + std::string(69, 'x') + "\n"},
       "error"},
      // The service heard the recording: filler is its answer, not a reason to ask the local model.
      {"cloud filler is the answer",
       TranscriptionMode::cloud,
       true,
       std::nullopt,
       saying("um"),
       Unexpected(Error::DegenerateTranscript),
       4,
       {"warning: transcription returned degenerate result: um\n"},
       "no transcription"},
      {"cloud down falls back to local",
       TranscriptionMode::cloud,
       true,
       std::nullopt,
       {.status = 503, .body = "{\"error\":\"busy\"}"},
       Unexpected(Error::NoModelPath),
       4,
       {"warning: cloud transcribe failed: error.TranscriptionUnavailable\n"
        "error: no transcription: cloud failed, no local model\n"},
       "degenerate result: \n"},
  };
  const std::vector<float> samples(1600, 0.25f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new service, so its request count starts at zero.
    test::FakeService service;
    service.script("/transcribe", {c.reply});
    Config config;
    config.mode = c.mode;
    config.api_url = service.baseUrl();
    // The key is set only when the case needs it; a default Config has none, which is the "cloud
    // without a key" case.
    if (c.with_key) config.api_key = "sk-research";
    config.model_path = c.model_path;
    test::StderrCapture err;
    auto text = transcribeCloudOrLocal(config, samples);
    std::string log = err.text();
    EXPECT_EQ(text, c.transcript);
    EXPECT_EQ(service.requests().size(), c.posts);
    for (const auto& m : c.messages) EXPECT_NE(log.find(m), std::string::npos) << log;
    EXPECT_EQ(log.find(c.absent), std::string::npos) << log;
  }
}

// --research in the real binary: the recording window under Xvfb, a tone played into the
// virtual microphone, Enter or Escape sent by xdotool.
class ResearchMode : public ResearchJobs {
 protected:
  void SetUp() override {
    ResearchJobs::SetUp();
    // A sine-tone clip is written for the recording run to play into the virtual microphone.
    test::writeSineWav(clip, 48000, 1.5, 440, 0.5);
    // The user config points cloud mode at the fake service. Its research_tool "AUTO" resolves to
    // codex, per the name table above.
    home.write(".orrindal/config.json", "{\"mode\":\"cloud\",\"api_url\":\"" + service.baseUrl() +
                                            "\",\"api_key\":\"sk-r\",\"research_tool\":\"AUTO\"}");
  }
  test::RecordingRun run(const std::string& key) {
    // Runs the real binary with --research and the fixture's HOME, playing the tone and sending
    // the one given key; exactly one recording window must appear.
    auto r = test::driveRecording(
        {.args = {"--research"}, .env = {{"HOME", home.path()}}, .keys = {key}, .sound = clip});
    EXPECT_EQ(r.windows, 1) << "the recording window never showed\n" << r.err;
    return r;
  }
  std::vector<std::string> filesIn(const std::string& dir) const {
    auto files = test::listDir(dir);
    std::sort(files.begin(), files.end());
    return files;
  }

  test::FakeService service;
  std::string clip = home.file("tone.wav");
};

TEST_F(ResearchMode, ReturnsOnlyOnceTheAgentHasWrittenItsReport) {
  const std::string request = "how tall is the tallest tree";
  // The request is 28 bytes long, which the "cloud returned 28 bytes" log line below checks.
  service.script("/transcribe", {{.body = "{\"text\":\"" + request + "\"}"}});
  // Making codex wait two seconds before answering lets rec/ended show that the mode waited for
  // the agent to finish before returning.
  test::writeFile(rec() + "/delay", "2");
  auto r = run("Return");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(test::fileExists(rec() + "/ended")) << "the mode returned before its agent ended";
  EXPECT_NE(r.err.find("info: cloud returned 28 bytes: " + request + "\n"), std::string::npos)
      << r.err;

  std::vector<std::string> research;
  for (const auto& f : filesIn(data()))
    if (f.starts_with("research-")) research.push_back(f);
  ASSERT_EQ(research.size(), 3u);
  // Sorted research files run .log, .md, .prompt.txt, so index 1 is the report and index 2 the
  // prompt.
  const std::string report = data() + "/" + research[1];
  ASSERT_TRUE(report.ends_with(".md")) << report;
  EXPECT_NE(r.err.find("info: research queued: " + report + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(report), "# Codex answer");
  EXPECT_TRUE(readFile(data() + "/" + research[2]).ends_with("Spoken request:\n" + request));

  auto history = filesIn(data() + "/audio-history");
  // The history keeps two entries, the compressed recording and a file holding the transcript
  // text; the recording name sorts first.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_TRUE(history[0].ends_with("-research.opus")) << history[0];
  EXPECT_EQ(readFile(data() + "/audio-history/" + history[1]), request);
}

// A request that cannot be transcribed, or an agent that fails, is the mode's error: the run
// ends with its name and exit code 1 once the history has been kept. A request the service heard
// only filler words in asks nothing: the filler warning, the history kept, no job, exit code 0.
TEST_F(ResearchMode, AFailedTranscriptionOrAgentIsTheModesError) {
  struct Case {
    std::string name;
    test::FakeService::Reply reply;
    std::string agent_exit, closing;
    int exit_code;
  };
  const std::vector<Case> cases{
      // The service is down and no local model is set up to try instead.
      {"no transcript",
       {.status = 503, .body = "{\"error\":\"busy\"}"},
       "",
       "error: NoModelPath\n",
       1},
      {"filler only",
       {.body = "{\"text\":\"um\"}"},
       "",
       "warning: transcription returned degenerate result: um\n",
       0},
      {"agent fails",
       {.body = "{\"text\":\"how tall is the tallest tree\"}"},
       "3",
       "error: ProcessFailed\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty history folder, so the count below shows only what this run
    // kept.
    std::filesystem::remove_all(data() + "/audio-history");
    service.script("/transcribe", {c.reply});
    // Only the agent case sets an exit code for the stub; the other cases never reach an agent.
    if (!c.agent_exit.empty()) test::writeFile(rec() + "/exit", c.agent_exit);
    auto r = run("Return");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(test::contains(r.err, c.closing)) << r.err;
    // For a failing run, the error line must be the last thing on stderr, after the history is
    // kept.
    if (c.exit_code != 0) {
      EXPECT_TRUE(r.err.ends_with(c.closing)) << r.err;
    }
    std::vector<std::string> reports;
    for (const auto& f : filesIn(data()))
      if (f.ends_with(".md")) reports.push_back(f);
    if (c.agent_exit.empty()) {
      EXPECT_TRUE(reports.empty());
      EXPECT_FALSE(test::fileExists(rec() + "/argv")) << "an agent ran";
    } else {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_TRUE(test::contains(readFile(data() + "/" + reports[0]),
                                 "Deep research exited with status 3."));
    }
    // The recording is kept, compressed, with no transcript when none was heard.
    auto history = filesIn(data() + "/audio-history");
    ASSERT_FALSE(history.empty());
    EXPECT_TRUE(history[0].ends_with("-research.opus")) << history[0];
    // Only the agent case has a transcript to keep next to the recording; the other cases keep
    // just the recording.
    EXPECT_EQ(history.size(), c.agent_exit.empty() ? 1u : 2u);
  }
}

TEST_F(ResearchMode, EscapeSavesNothingAndQueuesNothing) {
  auto r = run("Escape");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("info: research cancelled\n"), std::string::npos) << r.err;
  EXPECT_TRUE(service.requests().empty());
  // Escape leaves only the config in the data folder: no recording, no history folder and no
  // research files, and nothing was sent to the service.
  EXPECT_EQ(filesIn(data()), std::vector<std::string>{"config.json"});
  EXPECT_FALSE(test::fileExists(rec() + "/argv"));
}

}  // namespace
}  // namespace orrindal
