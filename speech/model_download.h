// The local speech model download: a detached worker fetches the model files with curl into the
// default model folder, publishes its progress in the process-wide ModelDownloadStatus and hands
// the finished model path over through ModelReadyMailbox.
//
// Calling order: startModelDownload, then poll modelDownloadState / modelDownloadPercent until the
// state is done or failed; on failure read modelDownloadMessage, on success take the path with
// takeReadyModelPath. `--download-model` (runModelDownload) does all of that on standard error.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

// One model file and the size below which a copy on disk does not count as present.
struct ModelFileSpec {
  std::string_view name;
  std::uint64_t min_bytes;
};

// Fetched in this order.
inline constexpr std::array<ModelFileSpec, 3> kModelFiles{{
    {"vocab.txt", 10'374},
    {"model.onnx", 41'837'729},
    {"model.onnx.data", 2'435'002'372},
}};
// The sum of the minimum sizes: the 100 % mark of the progress.
inline constexpr std::uint64_t kModelTotalBytes = 2'476'850'475;
inline constexpr std::size_t kDownloadMessageCap = 160;
inline constexpr std::size_t kDownloadPathCap = 1024;

// Where the export is published; each file lives at <base>/resolve/main/<name>?download=true.
inline constexpr std::string_view kModelRepoUrl =
    "https://huggingface.co/istupakov/parakeet-ctc-0.6b-onnx";
std::string modelDownloadUrl(std::string_view fileName);

enum class ModelDownloadState : std::uint8_t { idle = 0, running = 1, done = 2, failed = 3 };

// The process-wide progress record. `state` and `bytes_done` may be read without the lock; the
// texts (and the byte count when it must agree with part_path) only under it.
struct ModelDownloadStatus {
  std::mutex lock;
  std::atomic<ModelDownloadState> state{ModelDownloadState::idle};
  // Minimum sizes of the files finished or found present in this run.
  std::atomic<std::uint64_t> bytes_done{0};
  // Empty while running and after success; "could not start downloader: <Name>" or
  // "download failed: <Name>" after a failure. At most 160 bytes.
  std::string message;
  // The ".part" file being fetched now (cut to 1024 bytes), empty when none.
  std::string part_path;
  // Minimum size of the file being fetched: its share of the progress never exceeds it, so the
  // figure does not drop when the finished file is counted by its minimum instead.
  std::uint64_t part_share = 0;
};

// The hand-over of a finished download: `ready` is set once per success and taken with an
// atomic exchange; `path` (guarded by the status lock) is "<folder>/model.onnx".
struct ModelReadyMailbox {
  std::atomic<std::uint8_t> ready{0};
  std::string path;
};

ModelDownloadStatus& modelDownloadStatus();
ModelReadyMailbox& modelReadyMailbox();

// Starts the worker on a detached thread unless one is running (then nothing changes).
void startModelDownload();
ModelDownloadState modelDownloadState();
// A copy of the status message, taken under the lock.
std::string modelDownloadMessage();
// 0..100: the finished files' minimum sizes plus the size of the ".part" file in progress, out of
// the total. Never goes backwards within one download.
unsigned modelDownloadPercent();
// The finished model's path when a download has finished since the last take; each finished
// download is handed out once.
std::optional<std::string> takeReadyModelPath();

// The worker's body (run by startModelDownload; exposed for tests).
void modelDownloadMain();

// Runs curl for one file with null standard streams and waits. A start error is returned as it
// is (FileNotFound when curl is missing); a child ended by a signal gives DownloadFailed; any
// other exit code than 0 prints "error: curl exit <code> for <url>" and gives DownloadFailed.
Result<> curlDownload(std::string_view url, const std::string& outputPath, bool resume);

// The `--download-model` mode: downloads the model into the default folder (unless it is already
// complete), printing the progress, and saves `model_path` and mode local in the settings file.
// The in-memory record keeps its values.
Result<> runModelDownload(Config& config);

}  // namespace orrindal
