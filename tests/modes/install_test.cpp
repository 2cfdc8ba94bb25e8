// Installing the built program with CMake's own install step into a private prefix: the copy
// finds the runtime library it loads in its private folder, from any working folder, and neither
// the built nor the installed program searches the current folder for libraries. The installed
// program runs the watch program installed beside its library; without it, it says so and still
// plays its list through. Installs and builds made under any umask keep their watch: an install
// serves every user, a build its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/child_watch.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::TempDir;

constexpr uid_t kNobody = 65534;

// The build installed into `prefix` by CMake's own step, run under `umask`.
void install(const std::string& prefix, const std::string& umask = "022") {
  auto installed = runCollect(
      {"/bin/sh", "-c", "umask " + umask + " && exec cmake --install \"$0\" --prefix \"$1\"",
       test::buildDir(), prefix},
      {.max_output = 1 << 20, .timeout_seconds = test::withinTest(240)});
  ASSERT_TRUE(installed);
  ASSERT_EQ(installed->exit_code, 0) << installed->out << installed->err;
}
void install(const TempDir& prefix) { install(prefix.path()); }

// `argv` run as user nobody (its group nogroup, no other groups) when `asNobody`. setpriv makes
// its own exec with root's powers still in force; a shell execs `argv` as nobody, as a login
// would, so that nobody must reach the program like any other user.
std::vector<std::string> maybeAsNobody(std::vector<std::string> argv, bool asNobody) {
  if (asNobody)
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                               "/bin/sh", "-c", "exec \"$0\" \"$@\""});
  return argv;
}

// The entries of the program's run path (readelf's view of its dynamic section).
std::vector<std::string> runPath(const std::string& program) {
  auto r = runCollect({"readelf", "-d", program}, test::toolRun({.max_output = 1 << 20}));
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
  auto run = runCollect(
      {"/usr/bin/env", "-i", "HOME=" + home.path(), "PATH=/usr/bin:/bin", program, "--test-local",
       pcm},
      {.max_output = 1 << 20, .cwd = home.path(), .timeout_seconds = test::withinTest(240)});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0) << run->err;
  EXPECT_TRUE(run->err.ends_with("\n00101 00100\n")) << run->err;
}

// What a run of the installed program's player showed: its standard error, and the file the
// watch it started runs (empty when it started none).
struct PlayerRun {
  std::string log, watchRan;
};

// The installed `program`'s player over two one-second tracks (stand-in players), run as a user
// would: from a folder of its own, ORRINDAL_WATCH_BIN unset; as user nobody when `asNobody`. A
// track of one second (the probe's length) is played whole: the stand-in plays as long. The run
// waits for the list to move on, however late that comes on a busy machine, then ends the program.
PlayerRun playTwoTracks(const std::string& program, bool asNobody = false) {
  test::ensureXvfb();
  TempDir home;
  if (asNobody) {
    EXPECT_EQ(::chown(home.path().c_str(), kNobody, kNobody), 0);
  }
  const std::string ffprobe = test::writeStub(home.path(), "ffprobe", "echo 1.0");
  const std::string ffplay = test::writeStub(
      home.path(), "ffplay", "case \"$*\" in *-version*) exit 1;; esac; exec sleep 1");
  home.write("one.mp3", "");
  home.write("two.mp3", "");
  const std::string errPath = home.file("stderr");
  const test::ScopedEnv unnamed("ORRINDAL_WATCH_BIN", std::nullopt);
  const UniqueFd err(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  auto child = Child::spawn(maybeAsNobody({program, "--player", "one.mp3", "two.mp3"}, asNobody),
                            {.stdin_pipe = false, .stdout_pipe = false, .stderr_fd = err.get()},
                            {.env = {{"ORRINDAL_FFPLAY_BIN", ffplay},
                                     {"ORRINDAL_FFPROBE_BIN", ffprobe},
                                     {"HOME", home.path()}},
                             .cwd = home.path()});
  EXPECT_TRUE(child);
  if (!child) return {};
  auto log = [&] { return test::readFile(errPath); };
  bool ended = false;  // the program ended by itself (it could not start, say)
  const bool movedOn = test::waitFor(
      [&] { return contains(log(), "info: play: two.mp3\n") || (ended = child->tryWait()); },
      test::kStartSeconds);
  EXPECT_TRUE(movedOn && !ended) << "the list never moved on: " << log();
  // The program's own child, run from the file installed.
  PlayerRun run;
  std::error_code ec;
  for (const test::ProcessEntry& p : test::processes())
    if (p.parent == child->pid() && p.name == "orrindal-watch")
      run.watchRan = fs::read_symlink("/proc/" + p.pid + "/exe", ec).string();
  ::kill(child->pid(), SIGKILL);
  EXPECT_TRUE(child->wait(test::withinTest(60)));
  run.log = log();
  return run;
}

// The installed program's player: with its watch installed the watch runs from the private folder
// and nothing warns; with the watch removed the program warns once that its players would
// outlive a kill. Either way the first track played whole moves the list on.
TEST(Install, TheInstalledProgramRunsItsOwnWatchOrSaysItHasNone) {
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
    const PlayerRun run = playTwoTracks(program);
    if (installed) {
      EXPECT_EQ(run.watchRan, watch);
      EXPECT_FALSE(contains(run.log, "orrindal-watch")) << run.log;
    } else {
      EXPECT_EQ(run.watchRan, "");
      EXPECT_TRUE(test::hasLine(run.log, noWatch)) << run.log;
    }
  }
}

// Installed by root under a strict umask (077) or a group-writable one (002), the folders the
// install makes are 0755 and its files keep their modes, so another user runs the program with
// its watch (and could load the runtime library).
TEST(Install, AnInstallUnderAnyUmaskServesAnotherUserWithItsWatch) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  for (const std::string umask : {"077", "002"}) {
    SCOPED_TRACE("umask " + umask);
    TempDir top;
    ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);  // the temporary folder, not the install's
    const std::string prefix = top.file("usr");
    install(prefix, umask);
    if (HasFatalFailure()) return;
    const std::pair<std::string, int> modes[] = {{"", 0755},
                                                 {"/bin", 0755},
                                                 {"/lib", 0755},
                                                 {"/lib/orrindal", 0755},
                                                 {"/bin/orrindal", 0755},
                                                 {"/lib/orrindal/orrindal-watch", 0755},
                                                 {"/lib/orrindal/libonnxruntime.so.1", 0644}};
    for (const auto& [path, mode] : modes)
      EXPECT_EQ(test::fileMode(prefix + path), mode) << std::oct << prefix + path;
    const PlayerRun run = playTwoTracks(prefix + "/bin/orrindal", true);
    EXPECT_EQ(run.watchRan, prefix + "/lib/orrindal/orrindal-watch");
    EXPECT_FALSE(contains(run.log, "orrindal-watch")) << run.log;
  }
}

// A user's own build, made under a group-writable umask (002, the usual one where each user has
// a group of their own) or a strict one (077), runs its watch for that user: the build leaves
// neither the watch nor its folder writable by group or others. The user is nobody (by a
// privilege drop), building the watch alone in a fresh build folder of theirs.
TEST(Build, AUsersBuildRunsItsOwnWatchUnderAnyUmask) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to build as another user";
  for (const std::string umask : {"002", "077"}) {
    SCOPED_TRACE("umask " + umask);
    TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    const std::string build = dir.file("build");
    auto built = runCollect(
        maybeAsNobody({"/bin/sh", "-c",
                       "umask " + umask +
                           " && cmake -S \"$0\" -B \"$1\" >/dev/null && cmake --build \"$1\" "
                           "--target orrindal-watch",
                       test::sourceDir(), build},
                      true),
        {.max_output = 1 << 20,
         .env = {{"HOME", dir.path()}},
         .timeout_seconds = test::withinTest(240)});
    ASSERT_TRUE(built);
    ASSERT_EQ(built->exit_code, 0)
        << "the source folder must be readable by user nobody: " << built->out << built->err;
    // The choice the build's own program makes, run as that user.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(2);
      const ChildWatchChoice choice = childWatchChoice(std::nullopt, build);
      if (choice.path == build + "/orrindal-watch") ::_exit(0);
      const std::string said = choice.problem + "\n";
      (void)!::write(2, said.data(), said.size());
      ::_exit(1);
    }
    const std::optional<int> status = test::reapChild(child, 60);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "the build's own watch was refused (see above)";
  }
}

}  // namespace
}  // namespace orrindal
