// The local recogniser: a model path turned into a loaded LocalAsrEngine (an ONNX CTC speech model
// with its vocabulary, or a VibeVoice model folder served by the process-wide server), and the
// transcription of recorded samples with it.
//
// Calling order: localModelReady / localModelDirReady / defaultModelDir to pick a path,
// initLocalAsr, transcribeLocal any number of times, deinitLocalAsr. An engine belongs to the
// thread that made it; only the VibeVoice server behind `vibe` engines is shared (and locked).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/ort.h"

namespace orrindal {

enum class LocalAsrKind : std::uint8_t { onnx = 0, vibe = 1 };

// One loaded recogniser, owned by the caller from initLocalAsr to deinitLocalAsr (RAII releases
// it too). Handles are declared so that destruction releases session, options, environment.
struct LocalAsrEngine {
  LocalAsrKind kind = LocalAsrKind::onnx;
  std::string model_dir;                 // vibe: the model folder as given
  const OrtApi* api = nullptr;           // onnx: the runtime's function table (version 20)
  OrtEnvPtr env;                         // onnx
  OrtSessionOptionsPtr session_options;  // onnx
  OrtSessionPtr session;                 // onnx
  std::vector<std::string> vocab;        // onnx: token texts, indexed by token id
};

// A transcript handed to the caller, who owns it.
struct TranscriptText {
  std::string text;
};

inline constexpr std::string_view kVocabFileName = "vocab.txt";
inline constexpr std::size_t kVocabReadCap = 1'048'576;

// Loads the recogniser named by `model_path`:
// - a folder holding both VibeVoice GGUF files: a `vibe` engine; the server is started (or kept)
//   for that folder under the server lock;
// - a folder holding a complete ONNX model (localModelDirReady): its "model.onnx";
// - anything else: an ONNX model file, with "vocab.txt" read from the file's folder.
// `use_gpu` lets ORRINDAL_LOCAL_ACCELERATOR pick a GPU execution provider. Errors: the server's
// start errors, InvalidUtf8, OrtFailure (reported with printOrtError), VocabNotFound, the file
// errors of reading the vocabulary. A failure releases everything it created.
Result<LocalAsrEngine> initLocalAsr(const std::string& model_path, bool use_gpu);

// Releases what the engine owns (session, options, environment, vocabulary, folder copy). The
// VibeVoice server keeps running for later engines.
void deinitLocalAsr(LocalAsrEngine& engine);

// Turns samples (mono floats at `sample_rate` Hz) into text. An ONNX engine converts other rates
// to 16 kHz first, computes the log-mel features, runs the model and decodes its scores; a `vibe`
// engine sends the samples to the server, restarting it once after a failed request. Errors:
// NoSession, AudioTooShort, DegenerateTranscript (nothing was made out: from the model no ASCII
// letter or digit and no visible non-ASCII character, see isDegenerateTranscript; or a server
// that answered with no text also after its restart), OrtFailure (also
// for a model output that is not a float [1, frames, vocab] tensor with vocab > 0),
// OutOfMemory; the server's other errors.
Result<TranscriptText> transcribeLocal(LocalAsrEngine& engine, std::span<const float> samples,
                                       std::uint32_t sample_rate);

// True when a configured model path is usable: a non-empty file, or a folder passing
// localModelDirReady. An empty path is not.
bool localModelReady(const std::string& path);
// True when "vocab.txt", "model.onnx" and "model.onnx.data" in `dir` are non-empty files.
bool localModelDirReady(const std::string& dir);
// dir + "/model.onnx".
std::string localModelOnnxPath(std::string_view dir);
// "<home>/.orrindal/models/parakeet-ctc-0.6b" (home: USERPROFILE, else HOME), or NoHomeDir.
Result<std::string> defaultModelDir();

// The one line shown when no local model is installed.
void printNoLocalModel();
// "error: ONNX Runtime error: " + the runtime's message.
void printOrtError(std::string_view message);

// Append one GPU execution provider (default options) to `options`; true when it was appended.
// Success is always reported; failures only when `verbose`.
bool enableCudaProvider(const OrtApi* api, OrtSessionOptions* options, bool verbose);
bool enableRocmProvider(const OrtApi* api, OrtSessionOptions* options, bool verbose);

// The vocabulary file's tokens in id order: one token per non-empty line, the text before the
// line's last space (the whole line when it has no space or only a leading one).
std::vector<std::string> parseVocab(std::string_view content);

}  // namespace orrindal
