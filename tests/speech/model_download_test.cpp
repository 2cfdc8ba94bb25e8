// The local model download against a stub curl on PATH that records its arguments and writes
// sparse files of the model files' minimum sizes (or sizes and failures a test asks for).
#include "speech/model_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace orrindal {
namespace {

using test::ScopedEnv;
using test::StderrCapture;

// Minimum sizes in bytes of the three model files, the same figures the stub's case statement
// writes by default. Together they make 2,476,850,475 bytes, the total the percent checks below
// divide by.
constexpr std::uint64_t kVocab = 10'374, kOnnx = 41'837'729, kData = 2'435'002'372;

// Control files in the stub's folder: "size_<file>" replaces the written size, "hold_<file>"
// (holding a size) writes that size and waits until the control file is removed, "fail_<file>"
// writes 100 bytes and exits 22, "failresume" makes every "-C" run exit 33.
const char* kCurlStub = R"SH(d=$(dirname "$0")
out=; url=; resume=0; prev=
for a in "$@"; do
  [ "$prev" = "-o" ] && out=$a
  [ "$a" = "-C" ] && resume=1
  prev=$a; url=$a
done
{ printf '%s\n' "$@"; echo --; } >> "$d/calls"
name=${url##*/}; name=${name%%\?*}
case $name in vocab.txt) size=10374;; model.onnx) size=41837729;; model.onnx.data) size=2435002372;; esac
[ -f "$d/size_$name" ] && size=$(cat "$d/size_$name")
if [ -f "$d/hold_$name" ]; then
  truncate -s "$(cat "$d/hold_$name")" "$out"; touch "$d/held"
  while [ -f "$d/hold_$name" ]; do sleep 0.02; done
fi
[ $resume = 1 ] && [ -f "$d/failresume" ] && exit 33
if [ -f "$d/fail_$name" ]; then truncate -s 100 "$out"; exit 22; fi
truncate -s "$size" "$out"
)SH";

// A temporary folder holding the stub script under the name curl. path() puts that folder ahead of
// /usr/bin:/bin, so the download runs the stub while the stub's own dirname, printf, truncate and
// sleep still resolve.
struct CurlStub {
  test::TempDir dir;
  CurlStub() { test::writeStub(dir.path(), "curl", kCurlStub); }
  std::string path() const { return dir.path() + ":/usr/bin:/bin"; }
  // Control files only need to exist for fail_ and failresume, so the value defaults to empty.
  // size_ and hold_ read a byte count from the file.
  void set(const std::string& name, const std::string& value = "") const {
    test::writeFile(dir.file(name), value);
  }
  // One argument list per run.
  std::vector<std::vector<std::string>> calls() const {
    // Starts with one empty list, and every "--" the stub appends after a run opens the next. The
    // last run therefore always leaves a trailing empty list, which pop_back removes. For example,
    // runs [a] and [b] give [a],[b],[] and then [a],[b].
    std::vector<std::vector<std::string>> out(1);
    std::istringstream in(test::readFile(dir.file("calls")));
    for (std::string line; std::getline(in, line);) {
      if (line == "--")
        out.emplace_back();
      else
        out.back().push_back(line);
    }
    out.pop_back();
    return out;
  }
};

std::string modelDir(const test::TempDir& home) {
  return home.path() + "/.orrindal/models/parakeet-ctc-0.6b";
}

// Creates the parent folders and an empty file, then extends it to the wanted size with
// resize_file, so gigabyte sizes need no written data.
void sizedFile(const std::string& path, std::uint64_t size) {
  fs::create_directories(fs::path(path).parent_path());
  test::writeFile(path, "");
  fs::resize_file(path, size);
}

// Yields nullopt when the file cannot be sized, which the tests use as "absent".
std::optional<std::uint64_t> sizeOf(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return n;
}

// Lists the unfinished downloads (names ending in ".part"). After a successful download none
// should remain.
std::vector<std::string> partFiles(const std::string& dir) {
  std::vector<std::string> parts;
  for (auto& name : test::listDir(dir))
    if (name.ends_with(".part")) parts.push_back(name);
  return parts;
}

// Polls until the shared state leaves running and fails after kStartSeconds. An ASSERT here
// returns only from this helper, not from the calling test.
void waitForEnd() {
  ASSERT_TRUE(test::waitFor([] { return modelDownloadState() != ModelDownloadState::running; },
                            test::kStartSeconds))
      << "the download never ended";
}

// The exact curl arguments: fail on HTTP errors, follow redirects, allow only https redirects, and
// make three retries two seconds apart. "-C -" resumes from the part file's size only when
// resuming. The output goes to name.part, and the URL comes last, which is where the stub looks
// for it.
std::vector<std::string> expectedArgs(const std::string& dir, const std::string& name,
                                      bool resume) {
  std::vector<std::string> a{"-fL", "--proto-redir", "=https", "--retry",
                             "3",   "--retry-delay", "2"};
  if (resume) a.insert(a.end(), {"-C", "-"});
  a.insert(a.end(), {"-o", dir + "/" + name + ".part", modelDownloadUrl(name)});
  return a;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs the real binary in its own process. stderr must open with the target line and close with
// the ready line, and every line between must be a progress figure that strictly rises and stays
// at most 100.
TEST(DownloadModelBinary, FetchesEveryFileAndSavesTheModelInTheSettings) {
  CurlStub curl;
  test::TempDir home;
  auto r = test::runBinary({"--download-model"}, {{"HOME", home.path()}, {"PATH", curl.path()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string dir = modelDir(home);
  auto out = lines(r.err);
  ASSERT_GE(out.size(), 3u) << r.err;
  EXPECT_EQ(out.front(), "info: downloading local model (~2362 MB) to " + dir);
  EXPECT_EQ(out.back(), "info: local model ready: " + dir + "/model.onnx");
  int last = -1;
  // Skips the first and last lines. substr(8) drops the 8-character prefix "info:" plus three
  // spaces before std::stoi.
  for (std::size_t i = 1; i + 1 < out.size(); ++i) {
    ASSERT_TRUE(out[i].starts_with("info:   ") && out[i].ends_with("%")) << out[i];
    int percent = std::stoi(out[i].substr(8));
    EXPECT_GT(percent, last) << "only changes are printed, and the figure only grows";
    EXPECT_LE(percent, 100);
    last = percent;
  }
  EXPECT_EQ(curl.calls(),
            (std::vector<std::vector<std::string>>{expectedArgs(dir, "vocab.txt", false),
                                                   expectedArgs(dir, "model.onnx", false),
                                                   expectedArgs(dir, "model.onnx.data", false)}));
  EXPECT_EQ(sizeOf(dir + "/vocab.txt"), kVocab);
  EXPECT_EQ(sizeOf(dir + "/model.onnx"), kOnnx);
  EXPECT_EQ(sizeOf(dir + "/model.onnx.data"), kData);
  EXPECT_EQ(partFiles(dir), std::vector<std::string>{});
  auto saved = loadConfig(home.path() + "/.orrindal/config.json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->model_path, dir + "/model.onnx");
  EXPECT_EQ(saved->mode, TranscriptionMode::local);
}

// model.onnx is 1 byte and model.onnx.data is one byte under its minimum, yet the folder counts as
// installed. The absent calls file proves curl never ran, and the config still records the model.
TEST(DownloadModelBinary, InstalledModelAndMissingCurl) {
  {
    // Complete enough for the folder check (non-empty files), so nothing is fetched.
    CurlStub curl;
    test::TempDir home;
    const std::string dir = modelDir(home);
    sizedFile(dir + "/vocab.txt", kVocab);
    sizedFile(dir + "/model.onnx", 1);
    sizedFile(dir + "/model.onnx.data", kData - 1);
    auto r = test::runBinary({"--download-model"}, {{"HOME", home.path()}, {"PATH", curl.path()}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "info: model already installed: " + dir + "/model.onnx\n");
    EXPECT_FALSE(test::fileExists(curl.dir.file("calls")));
    auto saved = loadConfig(home.path() + "/.orrindal/config.json");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->model_path, dir + "/model.onnx");
    EXPECT_EQ(saved->mode, TranscriptionMode::local);
  }
  {
    // PATH names an empty folder, so no curl can be found. The run fails, and no config file is
    // written.
    test::TempDir home, emptyPath;
    auto r =
        test::runBinary({"--download-model"}, {{"HOME", home.path()}, {"PATH", emptyPath.path()}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.ends_with("error: download failed: FileNotFound\nerror: DownloadFailed\n"))
        << r.err;
    EXPECT_FALSE(test::fileExists(home.path() + "/.orrindal/config.json"));
  }
  {
    // With both home variables removed, the run stops with NoHomeDir after falling back to default
    // settings.
    auto r = test::runBinary({"--download-model"},
                             {{"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.ends_with(", using defaults\nerror: NoHomeDir\n")) << r.err;
  }
}

TEST(ModelDownload, SkipResumeRefetchAndFailures) {
  struct File {
    std::string name;
    std::uint64_t size;
  };
  // Each row gives the files present beforehand, the stub controls, the curl runs expected in
  // order with their resume flag, the final message (empty on success) and the sizes left on disk.
  struct Case {
    std::string what;
    std::vector<File> present;
    std::vector<std::string> controls;                  // stub control files (name or name=value)
    std::vector<std::pair<std::string, bool>> fetches;  // file, resumed
    std::string message;                                // empty: the download succeeds
    std::vector<File> after;                            // sizes on disk afterwards (0: absent)
  };
  // The rows cover five situations. A short vocab with no part is fetched fresh, while a complete
  // model.onnx is skipped. A 0-byte part is fetched without -C. failresume makes the -C run exit
  // 33, after which a single fresh run follows. fail_model.onnx leaves a 100-byte part and stops
  // before model.onnx.data. A 9000-byte vocab is below the minimum, so the older kVocab-1 file
  // stays in place.
  const std::vector<Case> cases{
      {"short vocab refetched, complete model skipped, 1-byte part resumed",
       {{"vocab.txt", kVocab - 1}, {"model.onnx", kOnnx}, {"model.onnx.data.part", 1}},
       {},
       {{"vocab.txt", false}, {"model.onnx.data", true}},
       "",
       {{"vocab.txt", kVocab}, {"model.onnx", kOnnx}, {"model.onnx.data", kData}}},
      {"empty part fetched from the start",
       {{"vocab.txt", kVocab}, {"model.onnx", kOnnx}, {"model.onnx.data.part", 0}},
       {},
       {{"model.onnx.data", false}},
       "",
       {{"model.onnx.data", kData}, {"model.onnx.data.part", 0}}},
      {"failed resume drops the part and starts over once",
       {{"vocab.txt", kVocab}, {"model.onnx", kOnnx}, {"model.onnx.data.part", 5}},
       {"failresume"},
       {{"model.onnx.data", true}, {"model.onnx.data", false}},
       "",
       {{"model.onnx.data", kData}}},
      {"curl failure keeps the part for the next run",
       {},
       {"fail_model.onnx"},
       {{"vocab.txt", false}, {"model.onnx", false}},
       "download failed: DownloadFailed",
       {{"vocab.txt", kVocab},
        {"model.onnx.part", 100},
        {"model.onnx", 0},
        {"model.onnx.data", 0}}},
      {"a file shorter than its minimum never replaces anything",
       {{"vocab.txt", kVocab - 1}},
       {"size_vocab.txt=9000"},
       {{"vocab.txt", false}},
       "download failed: DownloadFailed",
       {{"vocab.txt", kVocab - 1}, {"model.onnx", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurlStub curl;
    test::TempDir home;
    // USERPROFILE is cleared so that HOME is the only home variable set, and PATH leads to the
    // stub.
    ScopedEnv h("HOME", home.path()), up("USERPROFILE", std::nullopt), p("PATH", curl.path());
    const std::string dir = modelDir(home);
    for (auto& f : c.present) sizedFile(dir + "/" + f.name, f.size);
    // "size_vocab.txt=9000" becomes the file size_vocab.txt holding 9000. Without '=', find gives
    // npos, substr(0, npos) is the whole string, and the value is empty.
    for (auto& ctl : c.controls) {
      auto eq = ctl.find('=');
      curl.set(ctl.substr(0, eq), eq == std::string::npos ? "" : ctl.substr(eq + 1));
    }
    StderrCapture err;
    startModelDownload();
    // Read as the Settings tab reads it, as often as it can: the figure never drops, also not
    // while a finished part file takes its name.
    std::atomic<unsigned> drops{0};
    std::atomic<bool> stop{false};  // the download never ended: the test fails, the reader stops
    // last keeps the highest figure seen so far, and any later reading below it counts as a drop.
    // stop ends the loop when waitForEnd gave up while the download still runs, so join cannot
    // hang.
    std::thread reader([&] {
      for (unsigned last = 0; !stop && modelDownloadState() == ModelDownloadState::running;) {
        const unsigned now = modelDownloadPercent();
        if (now < last) ++drops;
        last = std::max(last, now);
      }
    });
    waitForEnd();
    stop = true;
    reader.join();
    // Drops are judged only on runs that succeed.
    if (c.message.empty()) {
      EXPECT_EQ(drops, 0u) << "the progress figure dropped";
    }
    const std::string log = err.text();

    // Failing cases list only the runs made before the failure. Later files are never requested.
    std::vector<std::vector<std::string>> want;
    for (auto& [name, resume] : c.fetches) want.push_back(expectedArgs(dir, name, resume));
    EXPECT_EQ(curl.calls(), want);
    if (c.message.empty()) {
      EXPECT_EQ(modelDownloadState(), ModelDownloadState::done);
      EXPECT_EQ(modelDownloadPercent(), 100u);
      EXPECT_EQ(partFiles(dir), std::vector<std::string>{});
      EXPECT_EQ(takeReadyModelPath(), dir + "/model.onnx");
    } else {
      EXPECT_EQ(modelDownloadState(), ModelDownloadState::failed);
      EXPECT_EQ(takeReadyModelPath(), std::nullopt);
    }
    EXPECT_EQ(modelDownloadMessage(), c.message);
    // A size of 0 in the table means the file must not exist.
    for (auto& f : c.after)
      EXPECT_EQ(sizeOf(dir + "/" + f.name), f.size ? std::optional(f.size) : std::nullopt)
          << f.name;
    // Only the fail_model.onnx case expects the curl exit code to reach the log.
    if (std::find(c.controls.begin(), c.controls.end(), "fail_model.onnx") != c.controls.end()) {
      EXPECT_NE(log.find("error: curl exit 22 for " + modelDownloadUrl("model.onnx") + "\n"),
                std::string::npos)
          << log;
    }
  }
}

TEST(ModelDownload, ProgressOneWorkerAndTheMailbox) {
  CurlStub curl;
  test::TempDir home;
  ScopedEnv h("HOME", home.path()), up("USERPROFILE", std::nullopt), p("PATH", curl.path());
  const std::string dir = modelDir(home);
  sizedFile(dir + "/vocab.txt", kVocab);
  // The two smaller files are complete, so each download here runs curl only for model.onnx.data.
  sizedFile(dir + "/model.onnx", kOnnx + 5);  // larger than its minimum: counted by the minimum

  // Clears the "held" marker left by a previous round, makes the stub pause at partSize, starts
  // the download and reads the figure once the part has that size.
  auto heldPercent = [&](std::uint64_t partSize) {
    std::error_code ec;
    fs::remove(curl.dir.file("held"), ec);
    curl.set("hold_model.onnx.data", std::to_string(partSize));
    startModelDownload();
    // The stub notes "held" once the part file has its size: the figure counts it from then on.
    EXPECT_TRUE(
        test::waitFor([&] { return test::fileExists(curl.dir.file("held")); }, test::kStartSeconds))
        << "the stub curl never began holding model.onnx.data";
    return modelDownloadPercent();
  };
  // Removing the hold file lets the stub truncate the part to its full size and exit.
  auto release = [&] {
    fs::remove(curl.dir.file("hold_model.onnx.data"));
    waitForEnd();
  };

  // (41,837,729 + 10,374 + 1,217,501,186) * 100 / 2,476,850,475 = 50.8
  EXPECT_EQ(heldPercent(kData / 2), 50u);
  // While the first worker is still held, the call must neither start a second worker nor reset
  // the figure.
  startModelDownload();  // a second start while one runs changes nothing
  EXPECT_EQ(modelDownloadState(), ModelDownloadState::running);
  EXPECT_EQ(modelDownloadPercent(), 50u);
  release();
  // A single curl run overall confirms the second start launched nothing.
  EXPECT_EQ(curl.calls().size(), 1u);
  EXPECT_EQ(modelDownloadState(), ModelDownloadState::done);
  // The ready path is handed out once, and the next take finds the mailbox empty.
  EXPECT_EQ(takeReadyModelPath(), dir + "/model.onnx");
  EXPECT_EQ(takeReadyModelPath(), std::nullopt);

  // A part file larger than the file's minimum neither passes 100 nor drops when it is renamed.
  fs::remove(dir + "/model.onnx.data");
  // The part is counted only up to kData, so the figure is (kVocab + kOnnx + kData) * 100 / total
  // = 100 and never above.
  EXPECT_EQ(heldPercent(kData + 1'000'000'000), 100u);
  release();
  // After the stub shrinks the part to kData and it is renamed, the figure stays at 100.
  EXPECT_EQ(modelDownloadPercent(), 100u);
  EXPECT_EQ(sizeOf(dir + "/model.onnx.data"), kData);
  EXPECT_EQ(takeReadyModelPath(), dir + "/model.onnx");
}

}  // namespace
}  // namespace orrindal
