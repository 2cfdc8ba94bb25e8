// Start-up of modes that run no model and open no window (--version, --help), beside a one-line C
// program built in the same run: each iteration starts the program and waits for it to end.
// Goal: within 2x the C program.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/temp.h"

extern char** environ;

namespace orrindal {
namespace {

std::string& anchorPath() {
  static std::string path;
  return path;
}

bool buildAnchor() {
  auto src = makeTempPath("bench-startup", "c");
  auto bin = makeTempPath("bench-startup", "bin");
  if (!src || !bin) return false;
  (void)writeFile(*src, "int main(void) { return 0; }\n", 0600);
  auto run = runCollect({"cc", "-O2", "-o", *bin, *src});
  (void)removeFile(*src);
  if (!run || run->exit_code != 0) return false;
  anchorPath() = *bin;
  return true;
}

void startAndWait(benchmark::State& state, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 0, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 1, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&fa);
}

void BM_OneLineC(benchmark::State& state) {
  if (anchorPath().empty() && !buildAnchor()) {
    state.SkipWithError("cc failed");
    return;
  }
  startAndWait(state, {anchorPath()});
}

void BM_Orrindal(benchmark::State& state, const char* arg) {
  startAndWait(state, {std::string(ORRINDAL_BINARY_DIR) + "/orrindal", arg});
}

BENCHMARK(BM_OneLineC)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Orrindal, version, "--version")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Orrindal, help, "--help")->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();
