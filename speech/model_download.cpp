// The local model download: the worker, curl runs per file with resume, the progress figure and
// the `--download-model` front end.
#include "speech/model_download.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "app/data_dir.h"
#include "platform/clock.h"
#include "platform/curl.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "speech/local_asr.h"

namespace orrindal {

namespace {

constexpr std::int64_t kProgressPollMs = 2000;

std::string capped(std::string text, std::size_t cap) {
  text.resize(cutBytes(text, cap).size());
  return text;
}

// Creates `dir` and every missing parent (new levels 0700).
Result<> makeDirs(const std::string& dir) {
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i != dir.size() && dir[i] != '/') continue;
    std::string level = dir.substr(0, i);
    if (level.empty() || level.back() == '/') continue;
    auto made = makeDir(level, 0700);
    if (!made) return made;
  }
  return {};
}

void setPart(const std::string& part, std::uint64_t share) {
  auto& st = modelDownloadStatus();
  std::lock_guard guard(st.lock);
  st.part_path = capped(part, kDownloadPathCap);
  st.part_share = share;
}

// One curl run into `part`; a copy that curl calls complete but that is still shorter than the
// file's minimum size counts as a failed fetch (an error page or a cut transfer).
Result<> fetchInto(std::string_view url, const std::string& part, bool resume,
                   std::uint64_t minBytes) {
  auto run = curlDownload(url, part, resume);
  if (!run) return run;
  const std::uint64_t got = fileSize(part).value_or(0);
  if (got < minBytes) {
    logError("downloaded file too small: ", part, " (", got, " bytes)");
    return Unexpected(Error::DownloadFailed);
  }
  return {};
}

Result<> downloadAll() {
  auto& st = modelDownloadStatus();
  auto folder = defaultModelDir();
  if (!folder) return Unexpected(folder.error());
  if (auto made = makeDirs(*folder); !made) return made;

  for (const ModelFileSpec& spec : kModelFiles) {
    const std::string path = joinDirAndName(*folder, spec.name);
    auto have = fileSize(path);
    if (have && *have >= spec.min_bytes) {
      st.bytes_done.fetch_add(spec.min_bytes, std::memory_order_acq_rel);
      continue;
    }
    const std::string part = path + ".part";
    const std::string url = modelDownloadUrl(spec.name);
    setPart(part, spec.min_bytes);

    bool fetched = false;
    if (fileSize(part).value_or(0) > 0) {
      fetched = fetchInto(url, part, true, spec.min_bytes).has_value();
      if (!fetched) (void)removeFile(part);
    }
    if (!fetched) {
      auto fresh = fetchInto(url, part, false, spec.min_bytes);
      if (!fresh) return fresh;
    }
    (void)removeFile(path);
    {
      // The part file's move to its name and the finished file's share change together, and the
      // figure reads the part file's size under the same lock, so a reader never sees the file
      // counted twice or not at all.
      std::lock_guard guard(st.lock);
      if (std::rename(part.c_str(), path.c_str()) != 0) return Unexpected(errorFromErrno(errno));
      st.part_path.clear();
      st.part_share = 0;
      st.bytes_done.fetch_add(spec.min_bytes, std::memory_order_acq_rel);
    }
  }

  {
    std::lock_guard guard(st.lock);
    modelReadyMailbox().path = capped(localModelOnnxPath(*folder), kDownloadPathCap);
  }
  // The path is posted before the state says done: whoever sees done takes it at once.
  modelReadyMailbox().ready.store(1, std::memory_order_release);
  st.state.store(ModelDownloadState::done, std::memory_order_release);
  return {};
}

void failDownload(std::string_view prefix, Error e) {
  auto& st = modelDownloadStatus();
  {
    std::lock_guard guard(st.lock);
    st.message = capped(strCat(prefix, errorName(e)), kDownloadMessageCap);
    st.part_path.clear();
    st.part_share = 0;
  }
  st.state.store(ModelDownloadState::failed, std::memory_order_release);
}

// Saves the settings with the downloaded model chosen; the in-memory record keeps its values.
Result<> saveWithModel(Config& config, const std::string& modelPath) {
  auto oldPath = std::move(config.model_path);
  const TranscriptionMode oldMode = config.mode;
  config.model_path = modelPath;
  config.mode = TranscriptionMode::local;
  auto saved = saveConfig(config);
  config.model_path = std::move(oldPath);
  config.mode = oldMode;
  return saved;
}

}  // namespace

std::string modelDownloadUrl(std::string_view fileName) {
  return strCat(kModelRepoUrl, "/resolve/main/", fileName, "?download=true");
}

ModelDownloadStatus& modelDownloadStatus() {
  static ModelDownloadStatus status;
  return status;
}

ModelReadyMailbox& modelReadyMailbox() {
  static ModelReadyMailbox mailbox;
  return mailbox;
}

void startModelDownload() {
  auto& st = modelDownloadStatus();
  {
    std::lock_guard guard(st.lock);
    if (st.state.load(std::memory_order_acquire) == ModelDownloadState::running) return;
    st.state.store(ModelDownloadState::running, std::memory_order_release);
    st.bytes_done.store(0, std::memory_order_release);
    st.message.clear();
    st.part_path.clear();
    st.part_share = 0;
  }
  if (!startDetachedThread(modelDownloadMain))
    failDownload("could not start downloader: ", Error::Unexpected);
}

ModelDownloadState modelDownloadState() {
  return modelDownloadStatus().state.load(std::memory_order_acquire);
}

std::string modelDownloadMessage() {
  auto& st = modelDownloadStatus();
  std::lock_guard guard(st.lock);
  return st.message;
}

unsigned modelDownloadPercent() {
  auto& st = modelDownloadStatus();
  std::uint64_t done = 0, size = 0;
  {
    std::lock_guard guard(st.lock);
    done = st.bytes_done.load(std::memory_order_acquire);
    if (!st.part_path.empty()) size = std::min(fileSize(st.part_path).value_or(0), st.part_share);
  }
  return static_cast<unsigned>(
      std::min<std::uint64_t>(100, (done + size) * 100 / kModelTotalBytes));
}

std::optional<std::string> takeReadyModelPath() {
  auto& box = modelReadyMailbox();
  if (box.ready.exchange(0, std::memory_order_acq_rel) != 1) return std::nullopt;
  std::lock_guard guard(modelDownloadStatus().lock);
  return box.path;
}

void modelDownloadMain() {
  if (auto r = downloadAll(); !r) failDownload("download failed: ", r.error());
}

Result<> curlDownload(std::string_view url, const std::string& outputPath, bool resume) {
  // Redirects are followed to https addresses only, so a redirect cannot turn the transfer into
  // plain text or another protocol.
  CurlRequest request{
      .url = std::string(url),
      .options = {"-fL", "--proto-redir", "=https", "--retry", "3", "--retry-delay", "2"},
      .output_file = outputPath};
  if (resume) request.options.insert(request.options.end(), {"-C", "-"});
  auto run = curlQuiet(request);
  if (!run) return Unexpected(run.error().error);
  if (run->terminated) return Unexpected(Error::DownloadFailed);
  if (run->exit_code != 0) {
    logError("curl exit ", run->exit_code, " for ", url);
    return Unexpected(Error::DownloadFailed);
  }
  return {};
}

Result<> runModelDownload(Config& config) {
  auto dir = defaultModelDir();
  if (dir && localModelDirReady(*dir)) {
    const std::string model = localModelOnnxPath(*dir);
    logInfo("model already installed: ", model);
    return saveWithModel(config, model);
  }
  if (!dir) return Unexpected(dir.error());
  logInfo("downloading local model (~", kModelTotalBytes / 1'048'576, " MB) to ", *dir);

  startModelDownload();
  std::optional<unsigned> shown;
  while (modelDownloadState() == ModelDownloadState::running) {
    const unsigned percent = modelDownloadPercent();
    if (percent != shown) {
      logInfo("  ", percent, "%");
      shown = percent;
    }
    sleepMillis(kProgressPollMs);
  }
  if (modelDownloadState() == ModelDownloadState::failed) {
    logErrorText(modelDownloadMessage());
    return Unexpected(Error::DownloadFailed);
  }
  if (!localModelDirReady(*dir)) return Unexpected(Error::DownloadFailed);
  const std::string model = localModelOnnxPath(*dir);
  if (auto saved = saveWithModel(config, model); !saved) return saved;
  logInfo("local model ready: ", model);
  return {};
}

}  // namespace orrindal
