// Loading the local recogniser (ONNX session + vocabulary, or a VibeVoice folder), the model
// readiness checks, and transcribeLocal for both kinds of engine.
#include "speech/local_asr.h"

#include <mutex>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "speech/speech_features.h"
#include "speech/vibe_asr.h"

namespace orrindal {

namespace {

constexpr int kIntraOpThreads = 4;
// localModelDirReady refuses a folder whose longest built path would exceed this; see the example
// there.
constexpr std::size_t kModelPathBuffer = 1024;  // longest file path the folder check builds

// Reports a failed runtime call; true when it failed.
bool ortCallFailed(OrtStatus* status) {
  if (auto msg = ortFailure(status)) {
    printOrtError(*msg);
    return true;
  }
  return false;
}

// "vocab.txt" in the model file's folder ("." when the path names no folder).
std::string vocabPathFor(std::string_view model_file) {
  // Both separators count, so "m/a.onnx" gives "m/vocab.txt", "a.onnx" gives "./vocab.txt", and
  // "/a.onnx" (separator at 0) gives "/vocab.txt".
  const auto sep = model_file.find_last_of("/\\");
  std::string dir =
      sep == std::string_view::npos ? std::string(".") : std::string(model_file.substr(0, sep));
  return strCat(dir, "/", kVocabFileName);
}

Result<std::vector<std::string>> loadVocab(const std::string& path) {
  auto f = openForReading(path);
  if (!f) {
    logWarn("could not open vocab at ", path, ": ", f.error());
    return Unexpected(Error::VocabNotFound);
  }
  auto content = readWholeFd(f->get(), kVocabReadCap);
  if (!content) return Unexpected(content.error());
  std::vector<std::string> vocab = parseVocab(*content);
  logInfo("loaded ", vocab.size(), " vocab tokens from ", path);
  return vocab;
}

void chooseAccelerator(const OrtApi* api, OrtSessionOptions* options) {
  auto raw = getEnv("ORRINDAL_LOCAL_ACCELERATOR");
  // Unset means "auto". The value is trimmed and lowercased, so " CUDA\n" selects CUDA. A named
  // provider that cannot be added is logged, the session stays on CPU, and this is not an error.
  const std::string choice = raw ? toLowerAscii(trim(*raw, " \t\r\n")) : std::string("auto");
  if (choice == "cuda" || choice == "nvidia") {
    if (!enableCudaProvider(api, options, true)) logInfo("CUDA unavailable, using CPU");
  } else if (choice == "rocm" || choice == "amd") {
    if (!enableRocmProvider(api, options, true)) logInfo("ROCm unavailable, using CPU");
  } else if (choice == "cpu" || choice == "none") {
    logInfo("local ONNX model forced to CPU");
  } else if (!enableCudaProvider(api, options, false) && !enableRocmProvider(api, options, false)) {
    logInfo("no ONNX GPU provider available, using CPU");
  }
}

Result<LocalAsrEngine> initOnnxEngine(const std::string& model_file, bool use_gpu) {
  // Each runtime object is moved into the engine as soon as it exists, so any early return below
  // releases everything built so far through the engine's handles.
  LocalAsrEngine engine;
  engine.kind = LocalAsrKind::onnx;
  engine.api = ortApi();
  const OrtApi* api = engine.api;
  if (api == nullptr) {
    printOrtError(ortLoadError());
    return Unexpected(Error::OrtFailure);
  }
  OrtEnv* env = nullptr;
  if (ortCallFailed(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "sarnwick", &env)))
    return Unexpected(Error::OrtFailure);
  engine.env.reset(env);
  OrtSessionOptions* options = nullptr;
  if (ortCallFailed(api->CreateSessionOptions(&options))) return Unexpected(Error::OrtFailure);
  engine.session_options.reset(options);
  if (ortCallFailed(api->SetIntraOpNumThreads(options, kIntraOpThreads)) ||
      ortCallFailed(api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL)))
    return Unexpected(Error::OrtFailure);
  // Providers have to be appended before CreateSession, which takes the options as they are at
  // that point.
  if (use_gpu) chooseAccelerator(api, options);

  if (!isValidUtf8(model_file)) return Unexpected(Error::InvalidUtf8);
  OrtSession* session = nullptr;
  if (ortCallFailed(api->CreateSession(env, model_file.c_str(), options, &session)))
    return Unexpected(Error::OrtFailure);
  engine.session.reset(session);

  // The vocabulary is read only after the model has loaded, so a missing vocab.txt still costs a
  // full model load before VocabNotFound.
  auto vocab = loadVocab(vocabPathFor(model_file));
  if (!vocab) return Unexpected(vocab.error());
  engine.vocab = std::move(*vocab);
  logInfo("inference engine initialized (model + native mel preprocessor)");
  return engine;
}

Result<TranscriptText> transcribeVibe(LocalAsrEngine& engine, std::span<const float> samples,
                                      std::uint32_t sample_rate) {
  // The lock is held across the request and the restart, so only one thread drives the shared
  // server at a time. startVibeAsrServer is called before every request with this engine's folder.
  std::lock_guard lock(vibeAsrServerLock());
  if (auto started = startVibeAsrServer(engine.model_dir); !started)
    return Unexpected(started.error());
  auto text = transcribeVibeAsr(samples, sample_rate);
  if (!text) {
    // Any failure of the first request, whatever its kind, earns one stop and restart, and the
    // second request's result is final.
    logWarn("VibeVoice server failed (", text.error(), "), restarting once");
    stopVibeAsrServer();
    if (auto started = startVibeAsrServer(engine.model_dir); !started)
      return Unexpected(started.error());
    text = transcribeVibeAsr(samples, sample_rate);
    // A server that answers with no text again heard nothing, as a model that makes out no
    // letter: every mode ends that as it ends a silent recording.
    if (!text && text.error() == Error::EmptyTranscript)
      return Unexpected(Error::DegenerateTranscript);
    if (!text) return Unexpected(text.error());
  }
  return TranscriptText{std::move(*text)};
}

Result<TranscriptText> transcribeOnnx(LocalAsrEngine& engine, std::span<const float> samples,
                                      std::uint32_t sample_rate) {
  // A released engine ends here, because deinitLocalAsr resets the session.
  if (!engine.session || engine.api == nullptr) return Unexpected(Error::NoSession);
  OrtRunner runner(*engine.api, printOrtError);
  if (!runner.init()) return Unexpected(Error::OrtFailure);
  // This is checked after the runner is set up, so a runtime that fails to initialise reports
  // OrtFailure even for empty audio.
  if (samples.empty()) return Unexpected(Error::AudioTooShort);

  // The features are defined on 16 kHz audio; other capture rates are converted first (a rate
  // no microphone gives is taken as 16 kHz).
  std::vector<float> converted;
  if (resamplesFrom(sample_rate)) {
    converted = resampleTo16k(samples, sample_rate);
    // From here on, samples views `converted`, which must outlive every use below.
    samples = converted;
  }
  const std::size_t n = samples.size();
  // frames sizes the feature tensor. valid is the count the model is told to read, and it goes in
  // the separate length input.
  const auto frames = static_cast<std::int64_t>(featureFrames(n));
  std::int64_t valid = static_cast<std::int64_t>(validFeatureFrames(n));
  std::vector<float> features = computeSpeechFeatures(samples);

  // The feature tensor is [batch 1, kMelBands, frames]. features is passed whole, so its element
  // count has to match that shape.
  const std::int64_t audioShape[3] = {1, static_cast<std::int64_t>(kMelBands), frames};
  const std::int64_t lengthShape[1] = {1};
  auto audio = runner.tensor(std::span(features), audioShape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  if (!audio) return Unexpected(audio.error());
  // The length input is a single int64 that points at valid, so valid has to stay alive until the
  // run finishes.
  auto length =
      runner.tensor(std::span(&valid, 1), lengthShape, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
  if (!length) return Unexpected(length.error());
  logInfo("preprocessor: [1,", kMelBands, ",", frames, "] native mel features, ", valid,
          " valid frames from ", n, " samples");

  // The input names "audio_signal" and "length" and the output name "logprobs" have to match the
  // names in the model file.
  auto output = runner.run(engine.session.get(), {"audio_signal", "length"},
                           {audio->get(), length->get()}, "logprobs");
  if (!output) return Unexpected(output.error());
  auto out = runner.view(output->get());
  if (!out) return Unexpected(out.error());
  const std::vector<std::int64_t>& dims = out->dims;
  // The check below lets zero output frames through but refuses a zero vocab dimension.
  const std::size_t rank = dims.size();
  // Anything but float scores [1, frames, vocab] cannot be decoded; reading it would overrun.
  if (out->type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || rank != 3 || dims[0] != 1 ||
      dims[1] < 0 || dims[2] <= 0) {
    std::string shown;
    for (std::size_t i = 0; i < rank; ++i) shown += strCat(i ? "," : "", dims[i]);
    logError("model output is not a float tensor [1, frames, vocab]: element type ",
             static_cast<int>(out->type), ", shape [", shown, "]");
    return Unexpected(Error::OrtFailure);
  }
  const auto outFrames = static_cast<std::size_t>(dims[1]);
  const auto vocabSize = static_cast<std::size_t>(dims[2]);
  logInfo("model output: ", outFrames, " frames x ", vocabSize, " vocab");
  std::span<const float> scores = out->as<const float>();
  // The decoder receives the score rows and engine.vocab, which is indexed by token id.
  auto text = decodeCtcTranscript(scores, outFrames, vocabSize, engine.vocab);
  if (!text) return Unexpected(text.error());
  return TranscriptText{std::move(*text)};
}

}  // namespace

bool enableCudaProvider(const OrtApi* api, OrtSessionOptions* options, bool verbose) {
  OrtCUDAProviderOptionsV2* raw = nullptr;
  if (auto msg = ortFailure(api->CreateCUDAProviderOptions(&raw))) {
    if (verbose) logWarn("CUDA provider options unavailable");
    return false;
  }
  // The options are wrapped before the append, so this handle holds them on both returns below.
  OrtCudaOptionsPtr cuda(raw);
  if (auto msg =
          ortFailure(api->SessionOptionsAppendExecutionProvider_CUDA_V2(options, cuda.get()))) {
    if (verbose) logWarn("CUDA provider init failed: ", *msg);
    return false;
  }
  logInfo("CUDA GPU provider enabled");
  return true;
}

bool enableRocmProvider(const OrtApi* api, OrtSessionOptions* options, bool verbose) {
  OrtROCMProviderOptions* raw = nullptr;
  if (auto msg = ortFailure(api->CreateROCMProviderOptions(&raw))) {
    if (verbose) logWarn("ROCm provider options unavailable");
    return false;
  }
  // These are the same steps as in enableCudaProvider, using the ROCm calls.
  OrtRocmOptionsPtr rocm(raw);
  if (auto msg = ortFailure(api->SessionOptionsAppendExecutionProvider_ROCM(options, rocm.get()))) {
    if (verbose) logWarn("ROCm provider init failed: ", *msg);
    return false;
  }
  logInfo("ROCm AMD GPU provider enabled");
  return true;
}

std::vector<std::string> parseVocab(std::string_view content) {
  std::vector<std::string> vocab;
  vocab.reserve(2048);
  while (!content.empty()) {
    const auto nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    content = nl == std::string_view::npos ? std::string_view() : content.substr(nl + 1);
    // Blank lines are skipped without taking an id, so ids count non-empty lines only. Example:
    // "ab 5\n\nc\n 7\n" gives ids 0 "ab", 1 "c" and 2 " 7".
    if (line.empty()) continue;
    const auto space = line.rfind(' ');
    // A CRLF line's '\r' falls after the last space and is dropped along with the number, but a
    // line with no space keeps it.
    vocab.emplace_back(space == std::string_view::npos || space == 0 ? line
                                                                     : line.substr(0, space));
  }
  return vocab;
}

Result<LocalAsrEngine> initLocalAsr(const std::string& model_path, bool use_gpu) {
  const bool isFolder = isDirectory(model_path);
  // A folder holding both GGUF files is taken as VibeVoice even when it also holds a complete ONNX
  // model.
  if (isFolder && pathExists(strCat(model_path, "/", kVibeVaeModelFile)) &&
      pathExists(strCat(model_path, "/", kVibeLmModelFile))) {
    if (use_gpu)
      logInfo(
          "VibeVoice BitNet uses its optimized CPU kernels; GPU remains available to ONNX models");
    {
      // The inner scope releases the server lock before the engine is returned.
      std::lock_guard lock(vibeAsrServerLock());
      if (auto started = startVibeAsrServer(model_path); !started)
        return Unexpected(started.error());
    }
    LocalAsrEngine engine;
    engine.kind = LocalAsrKind::vibe;
    engine.model_dir = model_path;
    return engine;
  }
  // A complete ONNX model folder stands for the model file inside it.
  if (isFolder && localModelDirReady(model_path))
    return initOnnxEngine(localModelOnnxPath(model_path), use_gpu);
  // Anything else, an incomplete folder included, is handed to the runtime as a model file path.
  return initOnnxEngine(model_path, use_gpu);
}

// The session is released before its options and before the environment it was made in. After this
// call, transcribeOnnx on this engine returns NoSession.
void deinitLocalAsr(LocalAsrEngine& engine) {
  engine.vocab.clear();
  engine.vocab.shrink_to_fit();
  engine.session.reset();
  engine.session_options.reset();
  engine.env.reset();
  engine.model_dir.clear();
}

Result<TranscriptText> transcribeLocal(LocalAsrEngine& engine, std::span<const float> samples,
                                       std::uint32_t sample_rate) {
  if (engine.kind == LocalAsrKind::vibe) return transcribeVibe(engine, samples, sample_rate);
  return transcribeOnnx(engine, samples, sample_rate);
}

bool localModelReady(const std::string& path) {
  if (path.empty()) return false;
  // A readable file is judged by its size alone, so an empty file is not ready and is never tried
  // as a folder. A path whose size cannot be read is tried as a model folder.
  if (auto size = readableFileSize(path)) return *size != 0;
  return localModelDirReady(path);
}

bool localModelDirReady(const std::string& dir) {
  // The longest path built is dir + "/model.onnx.data" (16 bytes). With the 1024 limit, a
  // 1008-byte dir passes and a 1009-byte one is refused.
  if (dir.size() + std::string_view("/model.onnx.data").size() > kModelPathBuffer) return false;
  for (std::string_view name : {"/vocab.txt", "/model.onnx", "/model.onnx.data"}) {
    auto size = readableFileSize(strCat(dir, name));
    if (!size || *size == 0) return false;
  }
  return true;
}

std::string localModelOnnxPath(std::string_view dir) { return strCat(dir, "/model.onnx"); }

Result<std::string> defaultModelDir() {
  auto home = getEnv("USERPROFILE");
  // USERPROFILE comes first, and HOME is read only when it is unset. Example: HOME=/home/u gives
  // "/home/u/.orrindal/models/parakeet-ctc-0.6b".
  if (!home) home = getEnv("HOME");
  if (!home) return Unexpected(Error::NoHomeDir);
  return strCat(*home, "/.orrindal/models/parakeet-ctc-0.6b");
}

void printNoLocalModel() {
  logError(
      "no local model installed. run: orrindal --download-model (or click Download Model in "
      "--gui)");
}

void printOrtError(std::string_view message) { logError("ONNX Runtime error: ", message); }

}  // namespace orrindal
