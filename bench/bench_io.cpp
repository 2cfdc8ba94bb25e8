// Reading raw float input (--test-local, --conversation-e2e) of 60 and 600 s at 16 kHz, beside the
// anchor: open, fstat, one vector of the file's size and read() straight into it, in the same run.
// Also a 38-byte transcript read under a 1 MiB cap, with the memory its buffer keeps.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/fs.h"
#include "platform/temp.h"

namespace orrindal {
namespace {

std::string samplesFile(std::size_t seconds) {
  auto path = makeTempPath("bench-io", "f32");
  if (!path) std::abort();
  std::vector<float> x(seconds * 16'000, 0.25f);
  (void)writeFile(*path, std::string_view(reinterpret_cast<const char*>(x.data()), x.size() * 4),
                  0600);
  return *path;
}

void BM_ReadFloatFile(benchmark::State& state) {
  const std::string path = samplesFile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto samples = readFloatFile(path);
    benchmark::DoNotOptimize(samples->data());
  }
  (void)removeFile(path);
}

void BM_AnchorReadIntoVector(benchmark::State& state) {
  const std::string path = samplesFile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    std::vector<float> samples(static_cast<std::size_t>(st.st_size) / 4);
    std::size_t got = 0;
    const std::size_t want = samples.size() * 4;
    while (got < want) {
      ssize_t n = ::read(fd, reinterpret_cast<char*>(samples.data()) + got, want - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(samples.data());
  }
  (void)removeFile(path);
}

void BM_SmallFileCapped(benchmark::State& state) {
  auto path = makeTempPath("bench-io-small", "txt");
  if (!path) std::abort();
  (void)writeFile(*path, "a short transcript of thirty-eight b.\n", 0600);
  std::size_t kept = 0;
  for (auto _ : state) {
    auto text = readFileCapped(*path, 1 << 20);
    kept = text->capacity();
    benchmark::DoNotOptimize(text->data());
  }
  state.counters["bytes_kept"] = static_cast<double>(kept);
  (void)removeFile(*path);
}

BENCHMARK(BM_ReadFloatFile)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorReadIntoVector)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFileCapped)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();
