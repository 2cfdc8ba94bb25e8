// Installing the built program with CMake's own install step into a private prefix: the copy
// finds the runtime library it loads in its private folder, from any working folder, and neither
// the built nor the installed program searches the current folder for libraries. The installed
// program runs the watch program installed beside its library; without it, it says so and still
// plays its list through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/support/test_support.h"

namespace orrindal {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::TempDir;

// The build installed into `prefix` by CMake's own step.
void install(const TempDir& prefix) {
  auto installed = runCollect({"cmake", "--install", test::buildDir(), "--prefix", prefix.path()},
                              {.max_output = 1 << 20, .timeout_seconds = 240});
  ASSERT_TRUE(installed);
  ASSERT_EQ(installed->exit_code, 0) << installed->out << installed->err;
}

// The entries of the program's run path (readelf's view of its dynamic section).
std::vector<std::string> runPath(const std::string& program) {
  auto r = runCollect({"readelf", "-d", program}, {.max_output = 1 << 20});
  EXPECT_TRUE(r && r->exit_code == 0) << program;
  if (!r) return {};
  // A sanitizer build writes the old form (rpath), which the loader searches for dlopen too.
  std::string_view tag = "Library runpath: [";
  auto at = r->out.find(tag);
  if (at == std::string::npos) at = r->out.find(tag = "Library rpath: [");
  EXPECT_NE(at, std::string::npos) << r->out;
  if (at == std::string::npos) return {};
  at += tag.size();
  std::string text = r->out.substr(at, r->out.find(']', at) - at);
  std::vector<std::string> entries;
  std::stringstream in(text);
  for (std::string e; std::getline(in, e, ':');) entries.push_back(e);
  if (!text.empty() && text.back() == ':') entries.emplace_back();
  return entries;
}

TEST(Install, CmakeInstallGivesAProgramThatRunsFromAnyFolder) {
  for (const std::string& e : runPath(test::binaryPath())) EXPECT_FALSE(e.empty()) << "built";

  TempDir prefix;
  install(prefix);
  if (HasFatalFailure()) return;
  const std::string program = prefix.file("bin/orrindal");
  const auto entries = runPath(program);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].starts_with("$ORIGIN/../")) << entries[0];
  EXPECT_TRUE(entries[0].ends_with("/orrindal")) << entries[0];
  EXPECT_TRUE(
      test::fileExists(prefix.file("bin/" + entries[0].substr(8) + "/libonnxruntime.so.1")));

  // A mode that loads ONNX Runtime, run from another folder with a stand-in model.
  TempDir home;
  home.write(".orrindal/config.json",
             "{\"model_path\": \"" + test::modelPath("asr_length") + "\"}");
  const std::string pcm = home.write("one_second.f32", std::string(64'000, '\0'));
  auto run = runCollect({"/usr/bin/env", "-i", "HOME=" + home.path(), "PATH=/usr/bin:/bin", program,
                         "--test-local", pcm},
                        {.max_output = 1 << 20, .cwd = home.path(), .timeout_seconds = 240});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0) << run->err;
  EXPECT_TRUE(run->err.ends_with("\n00101 00100\n")) << run->err;
}

// The installed program's player over two one-second tracks (stand-in players), run as a user
// would: from another folder, ORRINDAL_WATCH_BIN unset. With its watch installed the watch runs
// from the private folder and nothing warns; with the watch removed the program warns once that
// its players would outlive a kill. Either way the first track played whole moves the list on.
TEST(Install, TheInstalledProgramRunsItsOwnWatchOrSaysItHasNone) {
  test::ensureXvfb();
  TempDir prefix;
  install(prefix);
  if (HasFatalFailure()) return;
  const std::string program = prefix.file("bin/orrindal");
  const std::string watch = prefix.file("lib/orrindal/orrindal-watch");
  const std::string noWatch =
      "warning: orrindal-watch not started (not found in " + prefix.file("bin") + " or " +
      prefix.file("lib/orrindal") +
      "): the players (ffplay and its helper jobs) will not end with the program if it is killed";
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "with its watch" : "without its watch");
    if (!installed) {
      ASSERT_EQ(::unlink(watch.c_str()), 0);
    }
    TempDir home;
    const std::string ffprobe = test::writeStub(home.path(), "ffprobe", "echo 1.0");
    // A track of one second (the probe's length) played whole: the stand-in plays as long. The
    // test waits for the list to move on, however late that comes on a busy machine.
    const std::string ffplay = test::writeStub(
        home.path(), "ffplay", "case \"$*\" in *-version*) exit 1;; esac; exec sleep 1");
    home.write("one.mp3", "");
    home.write("two.mp3", "");
    const std::string errPath = home.file("stderr");
    const test::ScopedEnv unnamed("ORRINDAL_WATCH_BIN", std::nullopt);
    const UniqueFd err(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    auto child = Child::spawn({program, "--player", "one.mp3", "two.mp3"},
                              {.stdin_pipe = false, .stdout_pipe = false, .stderr_fd = err.get()},
                              {.env = {{"ORRINDAL_FFPLAY_BIN", ffplay},
                                       {"ORRINDAL_FFPROBE_BIN", ffprobe},
                                       {"HOME", home.path()}},
                               .cwd = home.path()});
    ASSERT_TRUE(child);
    auto log = [&] { return test::readFile(errPath); };
    EXPECT_TRUE(test::waitFor([&] { return contains(log(), "info: play: two.mp3\n"); },
                              test::kStartSeconds))
        << "the list never moved on: " << log();
    // The program's own child, run from the file installed.
    std::string ran;
    std::error_code ec;
    for (const test::ProcessEntry& p : test::processes())
      if (p.parent == child->pid() && p.name == "orrindal-watch")
        ran = fs::read_symlink("/proc/" + p.pid + "/exe", ec).string();
    ::kill(child->pid(), SIGKILL);
    EXPECT_TRUE(child->wait());
    if (installed) {
      EXPECT_EQ(ran, watch);
      EXPECT_FALSE(contains(log(), "orrindal-watch")) << log();
    } else {
      EXPECT_EQ(ran, "");
      EXPECT_TRUE(test::hasLine(log(), noWatch)) << log();
    }
  }
}

}  // namespace
}  // namespace orrindal
