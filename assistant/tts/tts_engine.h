// The speech-synthesis engine: the settings and character table of an assets folder, the four
// model sessions on ONNX Runtime, and the voice style tensors read for each synthesis.
//
// Assets folder layout: "onnx/tts.json" (settings), "onnx/unicode_indexer.json" (character
// table), "onnx/{duration_predictor,text_encoder,vector_estimator,vocoder}.onnx" and
// "voice_styles/<voice>.json".
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/ort.h"

namespace orrindal {

inline constexpr std::size_t kTtsConfigCap = 1'048'576;
inline constexpr std::size_t kTtsIndexerCap = 8'388'608;
inline constexpr std::size_t kTtsVoiceCap = 8'388'608;

// The numbers of "onnx/tts.json".
struct TtsSettings {
  std::int32_t sample_rate = 44100;        // "ae"."sample_rate": output samples per second
  std::int32_t base_chunk_size = 512;      // "ae"."base_chunk_size": samples per latent frame
  std::int32_t chunk_compress_factor = 6;  // "ttl"."chunk_compress_factor"
  std::int32_t latent_dim = 24;            // "ttl"."latent_dim": channels per compressed step
};

// One style tensor of a voice.
struct VoiceStyle {
  std::vector<float> data;             // values flattened depth-first
  std::array<std::int64_t, 4> dims{};  // the shape; entries past dims_count are 0
  unsigned dims_count = 0;             // 0 to 4
};

// One loaded engine; it owns every handle it holds. Move-only. Destroying it (or
// releaseTtsEngine) releases the sessions, then the options, then the environment.
struct TtsEngine {
  std::string assets_dir;  // the folder it was loaded from
  const OrtApi* api = nullptr;
  OrtEnvPtr env;
  OrtSessionOptionsPtr session_options;  // shared by the four sessions
  OrtSessionPtr duration_predictor;
  OrtSessionPtr text_encoder;
  OrtSessionPtr vector_estimator;
  OrtSessionPtr vocoder;
  std::vector<std::int32_t> unicode_indexer;  // element i: token of code point i (<= 0: none)
  TtsSettings settings;
  bool gpu = false;  // the CUDA provider is attached to the options
};

// Reads the first min(size, cap) bytes of a file. AssetsNotFound when it cannot be opened (a
// folder included); the system error's name when its size or content cannot be read.
Result<std::string> readAssetFile(const std::string& path, std::size_t cap);

// "error: supertonic ort: " + the runtime's message, as one line.
void logTtsOrtError(std::string_view message);

// The settings of a "tts.json" text. Only integer values count (their low 32 bits, signed);
// a missing group or key, or a value of another kind, keeps the default. BadConfig when the
// text is not one JSON object, or when a size is 0 or below or the latent sizes overflow.
Result<TtsSettings> parseTtsSettings(std::string_view json);

// The character table of a "unicode_indexer.json" text: one array of whole numbers within the
// signed 32-bit range (65.0 counts as 65). BadConfig otherwise.
Result<std::vector<std::int32_t>> parseUnicodeIndexer(std::string_view json);

// The style tensor `key` of a voice file's text: "dims" (up to four sizes; integers as given,
// fractions truncated, other kinds 0) and "data" (every number, flattened depth-first; other
// kinds skipped). BadConfig when the text is not a JSON object, or the entry or its "data" is
// missing.
Result<VoiceStyle> parseVoiceStyle(std::string_view json, std::string_view key);

// Loads an engine from `assets_dir`; `use_gpu` asks for the CUDA provider (the processor is
// used when it cannot be attached). Errors: AssetsNotFound, BadConfig, the system's names for
// unreadable files, OrtFailure (logged) when the runtime fails.
Result<TtsEngine> loadTtsEngine(const std::string& assets_dir, bool use_gpu);

// True for "1", "true" or "yes" (any case), blanks, tabs, CR and LF around it ignored.
bool ttsGpuRequested(std::string_view value);

// loadTtsEngine with the GPU when ORRINDAL_SUPERTONIC_CUDA asks for it; a failed GPU load is
// reported as "warning: supertonic: GPU init failed (error.<Name>), falling back to CPU" and
// retried on the processor.
Result<TtsEngine> loadTtsEngineWithFallback(const std::string& assets_dir);

// Releases every handle and buffer; the engine is empty afterwards.
void releaseTtsEngine(TtsEngine& engine);

// Reads "voice_styles/<voice>.json" of the engine's folder afresh and takes the tensor `key`
// ("style_ttl" or "style_dp"). AssetsNotFound for a voice without a file.
Result<VoiceStyle> loadVoiceStyle(const TtsEngine& engine, std::string_view voice,
                                  std::string_view key);

}  // namespace orrindal
