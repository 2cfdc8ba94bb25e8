// The audio history folder: saving recordings as float WAV, transcripts, Opus compression through
// ffmpeg, and the grouped listing.
#include "speech/audio_history.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "app/data_dir.h"
#include "app/tool_path.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process.h"

namespace orrindal {

namespace {

// History WAV files are little-endian; the samples are written from memory as they are.
static_assert(std::endian::native == std::endian::little);

void putU16(char* at, std::uint16_t v) {
  at[0] = static_cast<char>(v & 0xff);
  at[1] = static_cast<char>(v >> 8);
}

void putU32(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

bool isAbsoluteFolder(std::string_view dir) {
  if (!dir.empty() && (dir[0] == '/' || dir[0] == '\\')) return true;
  return dir.size() >= 3 && dir[1] == ':' && (dir[2] == '/' || dir[2] == '\\');
}

// An absolute folder is created as one level (its parent must exist); a relative one with every
// missing parent. An existing entry of that name is left to the file creation to judge.
Result<> ensureHistoryDir(const std::string& dir) {
  auto made = [](const std::string& path) -> Result<> {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return {};
    return Unexpected(errorFromErrno(errno));
  };
  if (isAbsoluteFolder(dir)) return made(dir);
  for (std::size_t pos = dir.find('/'); pos != std::string::npos; pos = dir.find('/', pos + 1)) {
    if (pos == 0) continue;
    if (auto r = made(dir.substr(0, pos)); !r) return r;
  }
  return made(dir);
}

// Listing state of one base name.
struct Group {
  bool has_audio = false;
  bool has_transcript = false;
};

// Groups the history files of `dir` (regular .wav, .opus and .txt files) by base name. The
// temporary file of a save cut short ("." + name + ".tmp-<pid>-<ns>") ends in no such extension.
Result<> groupHistoryFiles(const std::string& dir, std::unordered_map<std::string, Group>& groups) {
  auto d = DirHandle::open(dir);
  if (!d) return Unexpected(d.error());
  while (const dirent* e = d->next()) {
    std::string_view name(e->d_name);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) continue;
    std::string_view ext = name.substr(dot + 1);
    const bool audio = ext == "wav" || ext == "opus";
    if (!audio && ext != "txt") continue;
    if (d->typeOf(*e) != DT_REG) continue;
    Group& g = groups[std::string(name.substr(0, dot))];
    if (audio)
      g.has_audio = true;
    else
      g.has_transcript = true;
  }
  if (auto err = d->error()) return Unexpected(*err);
  return {};
}

}  // namespace

Result<std::string> historyDirPath(const Config& config) {
  if (config.audio_history_dir) {
    const std::string& dir = *config.audio_history_dir;
    if (dir.size() >= 2 && dir[0] == '~' && dir[1] == '/') {
      auto home = getEnv("HOME");
      if (!home) return Unexpected(Error::NoHomeDir);
      return joinDirAndName(*home, std::string_view(dir).substr(2));
    }
    return dir;
  }
  auto home = getEnv("HOME");
  if (!home) return Unexpected(Error::NoHomeDir);
  return strCat(*home, "/.orrindal/audio-history");
}

std::string joinStemExt(std::string_view stem, std::string_view ext) {
  return strCat(stem, ".", ext);
}

std::string_view historyModeOf(std::string_view name) {
  auto dash = name.rfind('-');
  if (dash == std::string_view::npos || dash + 1 == name.size()) return name;
  return name.substr(dash + 1);
}

Result<SavedAudioEntry> saveAudioHistory(const Config& config, const AudioClip& clip,
                                         std::string_view mode) {
  if (clip.count == 0) return Unexpected(Error::EmptyAudio);
  auto dir = historyDirPath(config);
  if (!dir) return Unexpected(dir.error());
  if (auto made = ensureHistoryDir(*dir); !made) return Unexpected(made.error());

  if (clip.channels == 0) return Unexpected(Error::InvalidChannelCount);
  if (clip.count > kHistoryMaxSamples) return Unexpected(Error::FileTooLarge);

  std::string stem = strCat(*dir, "/", nowNanos(), "-", mode);
  std::string wav = joinStemExt(stem, "wav");
  const auto dataBytes = static_cast<std::uint32_t>(clip.count * 4);
  char header[44];
  std::memcpy(header, "RIFF", 4);
  putU32(header + 4, dataBytes + 36);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  putU32(header + 16, 16);
  putU16(header + 20, 3);  // IEEE float
  putU16(header + 22, clip.channels);
  putU32(header + 24, clip.sample_rate);
  putU32(header + 28, static_cast<std::uint32_t>(clip.channels) * clip.sample_rate * 4);
  putU16(header + 32, static_cast<std::uint16_t>(clip.channels * 4));
  putU16(header + 34, 32);
  std::memcpy(header + 36, "data", 4);
  putU32(header + 40, dataBytes);
  // Straight from the caller's buffer: the file holds the floats in native (little-endian) order.
  // Written under a hidden temporary name and renamed into place, so a run killed mid-save
  // leaves no cut WAV, only a temporary file the listing skips and a later start sweeps.
  const std::string_view parts[] = {
      std::string_view(header, sizeof header),
      std::string_view(reinterpret_cast<const char*>(clip.samples), clip.count * 4)};
  if (auto r = writeFileAtomic(wav, parts, 0600); !r) return Unexpected(r.error());
  logInfo("saved audio history: ", wav);
  return SavedAudioEntry{std::move(stem), std::string(mode)};
}

Result<> saveHistoryTranscript(std::string_view stem, std::string_view text) {
  // Replaced whole, so a run killed mid-write leaves the earlier transcript or the new one.
  return writeFileAtomic(joinStemExt(stem, "txt"), text, 0600);
}

void finalizeAudioHistory(std::string_view stem) {
  std::string wav = joinStemExt(stem, "wav");
  if (!pathExists(wav)) return;
  std::string opus = joinStemExt(stem, "opus");
  // The lookup itself cannot fail: a missing tool shows as a start failure below.
  std::string ffmpeg = resolveToolPath("ORRINDAL_FFMPEG_BIN", "ffmpeg");
  // The recording is the user's voice: the Opus file is private like the WAV. ffmpeg keeps the
  // mode of a file it overwrites, so it is made 0600 before ffmpeg writes into it.
  if (auto made = writeFile(opus, "", 0600); made) (void)::chmod(opus.c_str(), 0600);
  auto run = runCollect(
      {ffmpeg, "-y", "-loglevel", "error", "-i", wav, "-c:a", "libopus", "-b:a", "32k", opus});
  if (!run) {
    (void)removeFile(opus);
    logWarn("audio history opus encode skipped: ", run.error());
    return;
  }
  if (run->terminated) {
    (void)removeFile(opus);
    logWarn("audio history opus encode terminated unexpectedly, keeping wav");
    return;
  }
  if (run->exit_code != 0) {
    (void)removeFile(opus);
    logWarn("audio history opus encode failed with exit code ", static_cast<int>(run->exit_code),
            ", keeping wav");
    return;
  }
  (void)removeFile(wav);
  logInfo("compressed audio history: ", opus);
}

Result<std::vector<HistoryEntry>> loadHistoryEntries(const Config& config, std::uint64_t limit) {
  auto dir = historyDirPath(config);
  if (!dir) return Unexpected(dir.error());
  std::vector<HistoryEntry> entries;
  std::unordered_map<std::string, Group> groups;
  if (auto listed = groupHistoryFiles(*dir, groups); !listed) {
    if (listed.error() == Error::FileNotFound) return entries;
    return Unexpected(listed.error());
  }

  std::vector<std::pair<const std::string*, const Group*>> order;
  order.reserve(groups.size());
  for (auto& [name, g] : groups) order.emplace_back(&name, &g);
  // Descending bytes: newest stamp first while stamps have the same number of digits.
  std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return *a.first > *b.first; });
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(limit, order.size()));
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    HistoryEntry entry;
    entry.name = *order[i].first;
    entry.mode = std::string(historyModeOf(entry.name));
    entry.has_audio = order[i].second->has_audio;
    // Only the entries handed back have their transcript read.
    if (order[i].second->has_transcript) {
      // The listing saw a regular file; one swapped for a FIFO since is refused, not waited on.
      auto text =
          readRegularFileCapped(joinDirAndName(*dir, entry.name + ".txt"), kHistoryTranscriptCap);
      if (text) entry.transcript = std::move(*text);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<SavedAudioEntry> saveRecordingToHistory(const Config& config,
                                                      std::span<const float> samples,
                                                      std::uint32_t sample_rate,
                                                      std::string_view mode) {
  auto saved =
      saveAudioHistory(config, AudioClip{samples.data(), samples.size(), sample_rate, 1}, mode);
  if (!saved) {
    printAudioHistorySaveFailed(saved.error());
    return std::nullopt;
  }
  return std::move(*saved);
}

void printAudioHistorySaveFailed(Error e) { logWarn("audio history save failed: ", e); }

void printTranscriptSaveFailed(Error e) { logWarn("audio history transcript save failed: ", e); }

}  // namespace orrindal
