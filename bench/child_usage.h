// Runs a program to its end and reports what it cost: wall time, CPU time (user + system of the
// process and of every child it waited for, all threads included) and peak resident memory, as
// the kernel accounts them (wait4). For benchmarks that compare a program with its anchors.
#pragma once
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace orrindal::bench {

struct ChildUsage {
  double wallSeconds = 0;
  double cpuSeconds = 0;  // user + system
  double peakRssMiB = 0;  // the largest resident set of the process or a waited-for child
  int exitCode = -1;      // -1 when it did not end by exiting
};

// The environment of this process with `set` added ("NAME=value" entries replace their name)
// and the variables named in `unset` removed.
inline std::vector<std::string> environWith(const std::vector<std::string>& set,
                                            const std::vector<std::string>& unset = {}) {
  std::vector<std::string> env(set);
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const std::string& s : set) drop = drop || s.substr(0, s.find('=')) == name;
    for (const std::string& u : unset) drop = drop || u == name;
    if (!drop) env.emplace_back(entry);
  }
  return env;
}

// Starts `argv` (a path, not searched on PATH) with standard output and error on the null device
// and waits for it. Nothing when it cannot start.
inline std::optional<ChildUsage> runMeasured(const std::vector<std::string>& argv,
                                             const std::vector<std::string>& env) {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", 0, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 1, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  struct rusage ru {};
  while (::wait4(pid, &status, 0, &ru) < 0)
    if (errno != EINTR) return std::nullopt;
  ChildUsage u;
  u.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  u.cpuSeconds = seconds(ru.ru_utime) + seconds(ru.ru_stime);
  u.peakRssMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
  if (WIFEXITED(status)) u.exitCode = WEXITSTATUS(status);
  return u;
}

// The first program of that name in the folders of PATH, or nothing.
inline std::optional<std::string> findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace orrindal::bench
