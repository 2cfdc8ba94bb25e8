// Loading and releasing the speech-synthesis engine, and reading its JSON assets.
#include "assistant/tts/tts_engine.h"

#include <unistd.h>
#include <cmath>
#include <limits>
#include <new>
#include <span>

#include "assistant/tts/tts_assets.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/text.h"

namespace orrindal {

namespace {

// One whole JSON document; nullopt when the text is not valid JSON (empty, cut off, followed by
// anything but white space, a key given twice, or nested beyond the reader's limit).
std::optional<JsonValue> parseAsset(std::string_view text) {
  auto doc = parseJsonDocument(text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

void takeInt(const JsonValue& group, std::string_view key, std::int32_t& field) {
  const JsonValue* v = group.find(key);
  if (v == nullptr || !v->isInteger()) return;
  // Integers beyond 64 bits cannot be held as integers and count as another kind.
  if (auto i = v->getInt())
    field = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*i)));
}

// Appends every number of `value` as a 32-bit float; arrays are flattened depth-first. Other
// kinds, and integers beyond 64 bits, are skipped. Walks with its own stack.
void appendJsonNumbers(std::vector<float>& out, const JsonValue& value) {
  struct Frame {
    std::span<const JsonValue> items;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto visit = [&](const JsonValue& v) {
    if (v.isInteger()) {
      if (auto i = v.getInt()) out.push_back(static_cast<float>(*i));
    } else if (v.isNumber()) {
      // A number a float cannot hold (1e400, 1e39) is skipped like an integer too large to hold;
      // as infinity it would poison every value the models compute from the style.
      const double d = *v.getNumber();
      if (std::isfinite(d) && std::fabs(d) <= std::numeric_limits<float>::max())
        out.push_back(static_cast<float>(d));
    } else if (v.isArray()) {
      stack.push_back({v.items(), 0});
    }
  };
  visit(value);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.items.size()) {
      stack.pop_back();
      continue;
    }
    visit(top.items[top.next++]);  // may grow the stack; `top` is not used afterwards
  }
}

std::int64_t dimFromJson(const JsonValue& v) {
  if (v.isInteger()) return v.getInt().value_or(0);
  if (v.isNumber()) {
    double d = std::trunc(*v.getNumber());
    // Beyond +/-2^63 a size cannot be held and counts as none.
    if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18)) return 0;
    return static_cast<std::int64_t>(d);
  }
  return 0;
}

std::string modelPath(const std::string& assets_dir, const char* file) {
  return assets_dir + "/onnx/" + file;
}

// One model session from "<assets>/onnx/<file>". Model paths are kept to valid UTF-8, the
// encoding of every path the program handles.
Result<OrtSessionPtr> createTtsSession(const TtsEngine& engine, const char* file) {
  std::string path = modelPath(engine.assets_dir, file);
  if (!isValidUtf8(path)) return Unexpected(Error::InvalidUtf8);
  OrtSession* raw = nullptr;
  if (auto failure = ortFailure(engine.api->CreateSession(engine.env.get(), path.c_str(),
                                                          engine.session_options.get(), &raw))) {
    logTtsOrtError(*failure);
    return Unexpected(Error::OrtFailure);
  }
  return OrtSessionPtr(raw);
}

int logicalProcessors() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : static_cast<int>(std::min<long>(n, std::numeric_limits<int>::max()));
}

}  // namespace

Result<std::string> readAssetFile(const std::string& path, std::size_t cap) try {
  auto f = openForReading(path);
  if (!f) return Unexpected(Error::AssetsNotFound);
  auto text = readWholeFd(f->get(), cap);
  if (!text && text.error() == Error::IsDir) return Unexpected(Error::AssetsNotFound);
  return text;
} catch (const std::bad_alloc&) {
  return Unexpected(Error::OutOfMemory);
}

void logTtsOrtError(std::string_view message) { logError("supertonic ort: ", singleLine(message)); }

Result<TtsSettings> parseTtsSettings(std::string_view json) try {
  auto doc = parseAsset(json);
  if (!doc || !doc->isObject()) return Unexpected(Error::BadConfig);
  TtsSettings s;
  if (const JsonValue* ae = doc->find("ae"); ae && ae->isObject()) {
    takeInt(*ae, "sample_rate", s.sample_rate);
    takeInt(*ae, "base_chunk_size", s.base_chunk_size);
  }
  if (const JsonValue* ttl = doc->find("ttl"); ttl && ttl->isObject()) {
    takeInt(*ttl, "chunk_compress_factor", s.chunk_compress_factor);
    takeInt(*ttl, "latent_dim", s.latent_dim);
  }
  // Every size divides or multiplies the latent shape: zero or negative values, or products
  // beyond 32 bits, would give a division by zero or a nonsensical tensor.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (s.sample_rate <= 0 || s.base_chunk_size <= 0 || s.chunk_compress_factor <= 0 ||
      s.latent_dim <= 0 || std::int64_t{s.base_chunk_size} * s.chunk_compress_factor > kMax ||
      std::int64_t{s.chunk_compress_factor} * s.latent_dim > kMax)
    return Unexpected(Error::BadConfig);
  return s;
} catch (const std::bad_alloc&) {
  return Unexpected(Error::OutOfMemory);
}

Result<std::vector<std::int32_t>> parseUnicodeIndexer(std::string_view json) try {
  auto doc = parseAsset(json);
  if (!doc || !doc->isArray()) return Unexpected(Error::BadConfig);
  std::vector<std::int32_t> table;
  table.reserve(doc->items().size());
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  for (const JsonValue& v : doc->items()) {
    // Whole values only: 65.0 and 1e2 count, 65.5 does not.
    if (!v.isNumber()) return Unexpected(Error::BadConfig);
    double d = *v.getNumber();
    if (d != std::trunc(d) || d < kMin || d > kMax) return Unexpected(Error::BadConfig);
    table.push_back(static_cast<std::int32_t>(d));
  }
  return table;
} catch (const std::bad_alloc&) {
  return Unexpected(Error::OutOfMemory);
}

Result<VoiceStyle> parseVoiceStyle(std::string_view json, std::string_view key) try {
  auto doc = parseAsset(json);
  if (!doc || !doc->isObject()) return Unexpected(Error::BadConfig);
  const JsonValue* entry = doc->find(key);
  if (entry == nullptr || !entry->isObject()) return Unexpected(Error::BadConfig);
  VoiceStyle style;
  if (const JsonValue* dims = entry->find("dims");
      dims && dims->isArray() && !dims->items().empty()) {
    style.dims_count = static_cast<unsigned>(std::min<std::size_t>(dims->items().size(), 4));
    for (unsigned i = 0; i < style.dims_count; ++i) style.dims[i] = dimFromJson(dims->items()[i]);
  }
  const JsonValue* data = entry->find("data");
  if (data == nullptr) return Unexpected(Error::BadConfig);
  appendJsonNumbers(style.data, *data);
  style.data.shrink_to_fit();
  return style;
} catch (const std::bad_alloc&) {
  return Unexpected(Error::OutOfMemory);
}

Result<TtsEngine> loadTtsEngine(const std::string& assets_dir, bool use_gpu) try {
  TtsEngine engine;
  engine.assets_dir = assets_dir;

  auto config = readAssetFile(ttsConfigPath(assets_dir), kTtsConfigCap);
  if (!config) return Unexpected(config.error());
  auto settings = parseTtsSettings(*config);
  if (!settings) return Unexpected(settings.error());
  engine.settings = *settings;

  auto indexerText = readAssetFile(assets_dir + "/onnx/unicode_indexer.json", kTtsIndexerCap);
  if (!indexerText) return Unexpected(indexerText.error());
  auto indexer = parseUnicodeIndexer(*indexerText);
  if (!indexer) return Unexpected(indexer.error());
  engine.unicode_indexer = std::move(*indexer);

  engine.api = ortApi();
  if (engine.api == nullptr) {
    logTtsOrtError(ortLoadError());
    return Unexpected(Error::OrtFailure);
  }
  const OrtApi& api = *engine.api;

  OrtEnv* env = nullptr;
  if (auto failure = ortFailure(api.CreateEnv(ORT_LOGGING_LEVEL_ERROR, "supertonic", &env))) {
    logTtsOrtError(*failure);
    return Unexpected(Error::OrtFailure);
  }
  engine.env.reset(env);

  OrtSessionOptions* options = nullptr;
  if (auto failure = ortFailure(api.CreateSessionOptions(&options))) {
    logTtsOrtError(*failure);
    return Unexpected(Error::OrtFailure);
  }
  engine.session_options.reset(options);
  // Failures here change nothing the program relies on; the runtime keeps its defaults.
  (void)ortFailure(api.SetIntraOpNumThreads(options, logicalProcessors()));
  (void)ortFailure(api.SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));

  if (use_gpu) {
    OrtCUDAProviderOptions cuda;  // device 0, exhaustive search, unlimited memory
    cuda.arena_extend_strategy = 1;
    cuda.do_copy_in_default_stream = 0;
    engine.gpu = !ortFailure(api.SessionOptionsAppendExecutionProvider_CUDA(options, &cuda));
  }

  struct Slot {
    OrtSessionPtr TtsEngine::*session;
    const char* file;
  };
  for (Slot slot : {Slot{&TtsEngine::duration_predictor, "duration_predictor.onnx"},
                    Slot{&TtsEngine::text_encoder, "text_encoder.onnx"},
                    Slot{&TtsEngine::vector_estimator, "vector_estimator.onnx"},
                    Slot{&TtsEngine::vocoder, "vocoder.onnx"}}) {
    auto session = createTtsSession(engine, slot.file);
    if (!session) return Unexpected(session.error());
    engine.*slot.session = std::move(*session);
  }
  return engine;
} catch (const std::bad_alloc&) {
  return Unexpected(Error::OutOfMemory);
}

bool ttsGpuRequested(std::string_view value) {
  std::string_view v = trim(value);
  return v == "1" || equalsIgnoreCaseAscii(v, "true") || equalsIgnoreCaseAscii(v, "yes");
}

Result<TtsEngine> loadTtsEngineWithFallback(const std::string& assets_dir) {
  auto value = getEnv("ORRINDAL_SUPERTONIC_CUDA");
  if (!value || !ttsGpuRequested(*value)) return loadTtsEngine(assets_dir, false);
  auto gpu = loadTtsEngine(assets_dir, true);
  if (gpu) return gpu;
  logWarn("supertonic: GPU init failed (", gpu.error(), "), falling back to CPU");
  return loadTtsEngine(assets_dir, false);
}

void releaseTtsEngine(TtsEngine& engine) {
  engine.vocoder.reset();
  engine.vector_estimator.reset();
  engine.text_encoder.reset();
  engine.duration_predictor.reset();
  engine.session_options.reset();
  engine.env.reset();
  engine.unicode_indexer = {};
  engine.assets_dir = {};
  engine.gpu = false;
}

Result<VoiceStyle> loadVoiceStyle(const TtsEngine& engine, std::string_view voice,
                                  std::string_view key) {
  std::string path = engine.assets_dir + "/voice_styles/";
  path.append(voice).append(".json");
  auto text = readAssetFile(path, kTtsVoiceCap);
  if (!text) return Unexpected(text.error());
  return parseVoiceStyle(*text, key);
}

}  // namespace orrindal
