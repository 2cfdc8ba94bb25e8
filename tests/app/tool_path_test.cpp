// Outside-tool lookup with stub tools laid out in temporary folders.
#include "app/tool_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_support.h"

namespace orrindal {
namespace {

// Runs the lookup from `dir` as the working folder, restoring the old one afterwards.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) {
    char buf[4096];
    old_ = ::getcwd(buf, sizeof buf) ? buf : "/";
    EXPECT_EQ(::chdir(dir.c_str()), 0);
  }
  ~InFolder() { (void)::chdir(old_.c_str()); }

 private:
  std::string old_;
};

std::string stub(const std::string& dir, const std::string& name) {
  std::filesystem::create_directories(dir);
  return test::writeStub(dir, name, "exit 0\n");
}

TEST(ToolPath, EnvironmentVariable) {
  test::TempDir t;
  std::string tool = stub(t.path(), "myffmpeg");
  InFolder cwd(t.path());  // no tool folders here
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
      {"  " + tool + "\r\n", tool},       // stripped at both ends
      {"\t" + t.path() + " ", t.path()},  // a folder counts as existing
      {t.file("missing"), "ffmpeg"},      // ignored: names nothing
      {" \t\r\n", "ffmpeg"},              // only blanks
      {"", "ffmpeg"},
      {std::nullopt, "ffmpeg"},
      {"myffmpeg", "myffmpeg"},  // relative to the working folder
  };
  for (auto& [value, want] : cases) {
    if (value)
      ::setenv("ORRINDAL_FFMPEG_BIN", value->c_str(), 1);
    else
      ::unsetenv("ORRINDAL_FFMPEG_BIN");
    EXPECT_EQ(resolveToolPathFrom("ORRINDAL_FFMPEG_BIN", "ffmpeg", ""), want)
        << "value: " << value.value_or("(unset)");
  }
  // The variable wins over a tool folder that also holds the tool.
  stub(t.path() + "/libs/ffmpeg/bin", "ffmpeg");
  ::setenv("ORRINDAL_FFMPEG_BIN", tool.c_str(), 1);
  EXPECT_EQ(resolveToolPath("ORRINDAL_FFMPEG_BIN", "ffmpeg"), tool);
  ::unsetenv("ORRINDAL_FFMPEG_BIN");
}

TEST(ToolPath, FolderOrder) {
  // <root>/app/bin plays the executable's folder; <root>/work is the working folder.
  test::TempDir t;
  std::string exeDir = t.path() + "/app/bin";
  std::string work = t.path() + "/work";
  ::unsetenv("ORRINDAL_FFPROBE_BIN");
  // In the order they are tried, as the lookup spells them.
  const std::vector<std::pair<std::string, std::string>> folders{
      {exeDir + "/ffmpeg", exeDir + "/ffmpeg/ffprobe"},
      {t.path() + "/app/libs/ffmpeg/bin", exeDir + "/../libs/ffmpeg/bin/ffprobe"},
      {t.path() + "/app/lib/ffmpeg", exeDir + "/../lib/ffmpeg/ffprobe"},
      {work + "/libs/ffmpeg/bin", "libs/ffmpeg/bin/ffprobe"},
      {work + "/sarnwickapp/libs/ffmpeg/bin", "sarnwickapp/libs/ffmpeg/bin/ffprobe"},
  };
  for (auto& [dir, _] : folders) stub(dir, "ffprobe");
  std::filesystem::create_directories(work);
  InFolder cwd(work);
  // Take the tools away front to back: each time the next folder is chosen.
  for (auto& [dir, want] : folders) {
    EXPECT_EQ(resolveToolPathFrom("ORRINDAL_FFPROBE_BIN", "ffprobe", exeDir), want);
    ASSERT_EQ(::unlink((dir + "/ffprobe").c_str()), 0);
  }
  EXPECT_EQ(resolveToolPathFrom("ORRINDAL_FFPROBE_BIN", "ffprobe", exeDir), "ffprobe");

  // A folder holding the tool only with an extension is passed over: none is ever added.
  stub(exeDir + "/ffmpeg", "ffprobe.exe");
  EXPECT_EQ(resolveToolPathFrom("ORRINDAL_FFPROBE_BIN", "ffprobe", exeDir), "ffprobe");
  // Without a known executable folder only the working-folder candidates are tried.
  stub(work + "/libs/ffmpeg/bin", "ffplay");
  stub(exeDir + "/ffmpeg", "ffplay");
  EXPECT_EQ(resolveToolPathFrom("ORRINDAL_FFPLAY_BIN", "ffplay", ""), "libs/ffmpeg/bin/ffplay");
}

}  // namespace
}  // namespace orrindal
