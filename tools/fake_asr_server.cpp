// A stand-in for the VibeVoice recognition server, speaking its line protocol for tests.
//
// Behaviour comes from files in the folder named by FAKE_ASR_DIR:
//   ready        bytes written at start instead of "---READY---\n"
//   reply.N      bytes answering request N (counted from 1 across restarts), else
//   reply        bytes answering every request, else "hello\n---END---\n"
//                (in ready and replies a trailing "@exit" ends the server, status 3, after
//                writing what comes before; a trailing "@hang" leaves it silent for good)
//   ignore_exit  when present, "EXIT" is ignored and the server hangs instead of ending
// and it records what happened there:
//   log          "start <pid> <program> <arg1> <arg2> ...", "request <N> <path>", "exit", "eof"
//   wav.N        a copy of request N's file
//   count        the number of requests so far
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string gDir;

std::string slurp(const std::string& path, bool* found = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (found) *found = static_cast<bool>(in);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void logLine(const std::string& line) {
  std::ofstream(gDir + "/log", std::ios::app) << line << "\n";
}

[[noreturn]] void hang() {
  for (;;) ::pause();
}

// Writes bytes to stdout; a trailing "@exit" or "@hang" is not written but done afterwards.
void act(std::string bytes) {
  std::string then;
  if (bytes.size() >= 5 && (bytes.ends_with("@exit") || bytes.ends_with("@hang"))) {
    then = bytes.substr(bytes.size() - 5);
    bytes.resize(bytes.size() - 5);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
  if (then == "@exit") std::exit(3);
  if (then == "@hang") hang();
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("FAKE_ASR_DIR");
  if (dir == nullptr) return 2;
  gDir = dir;
  std::string start = "start " + std::to_string(::getpid());
  for (int i = 0; i < argc; ++i) start += std::string(" ") + argv[i];
  logLine(start);

  bool found = false;
  std::string ready = slurp(gDir + "/ready", &found);
  act(found ? ready : "---READY---\n");

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "EXIT") {
      logLine("exit");
      slurp(gDir + "/ignore_exit", &found);
      if (found) hang();
      return 0;
    }
    int n = std::atoi(slurp(gDir + "/count").c_str()) + 1;
    std::ofstream(gDir + "/count", std::ios::trunc) << n;
    logLine("request " + std::to_string(n) + " " + line);
    std::ofstream(gDir + "/wav." + std::to_string(n), std::ios::binary) << slurp(line);
    std::string reply = slurp(gDir + "/reply." + std::to_string(n), &found);
    if (!found) reply = slurp(gDir + "/reply", &found);
    act(found ? reply : "hello\n---END---\n");
  }
  logLine("eof");
  return 0;
}
