// Installing the built program with CMake's own install step into a private prefix: the copy
// finds the runtime library it loads in its private folder, from any working folder, and neither
// the built nor the installed program searches the current folder for libraries.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::TempDir;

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
  auto installed = runCollect({"cmake", "--install", test::buildDir(), "--prefix", prefix.path()},
                              {.max_output = 1 << 20, .timeout_seconds = 240});
  ASSERT_TRUE(installed);
  ASSERT_EQ(installed->exit_code, 0) << installed->out << installed->err;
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

}  // namespace
}  // namespace orrindal
