#include "platform/ort.h"

#include <cstdlib>

#include "platform/shared_library.h"

namespace orrindal {

namespace {

// The runtime build we ship carries a telemetry module that leaves session and debug files in
// the temporary folder; a dictation tool sends nothing about its users anywhere. The runtime reads
// the switch from the environment, which is set here, before main and any thread of ours: set
// later, on the first model's load, it would change the environment under threads reading it.
[[maybe_unused]] const bool kTelemetryOff = ::setenv("ORT_DISABLE_TELEMETRY", "1", 1) == 0;

struct LoadedRuntime {
  const OrtApi* api = nullptr;
  std::string error;
};

// The runtime library is large and most modes never run a model: it is opened on first use,
// through its one exported entry point. The program's run path finds it as the loader would.
const LoadedRuntime& loadedRuntime() {
  static const LoadedRuntime loaded = [] {
    LoadedRuntime r;
    SharedLibrary lib(kOrtLibraryName);
    decltype(&::OrtGetApiBase) entry = nullptr;
    lib.bind(entry, "OrtGetApiBase");
    if (!lib.ok()) {
      r.error = lib.error();
      return r;
    }
    const OrtApiBase* base = entry();
    r.api = base ? base->GetApi(kOrtApiVersion) : nullptr;
    if (r.api == nullptr)
      r.error = "this ONNX Runtime does not offer API version " + std::to_string(kOrtApiVersion);
    return r;
  }();
  return loaded;
}

}  // namespace

const OrtApi* ortApi() { return loadedRuntime().api; }

const std::string& ortLoadError() { return loadedRuntime().error; }

void OrtReleaser::operator()(OrtEnv* p) const { ortApi()->ReleaseEnv(p); }
void OrtReleaser::operator()(OrtSessionOptions* p) const { ortApi()->ReleaseSessionOptions(p); }
void OrtReleaser::operator()(OrtSession* p) const { ortApi()->ReleaseSession(p); }
void OrtReleaser::operator()(OrtMemoryInfo* p) const { ortApi()->ReleaseMemoryInfo(p); }
void OrtReleaser::operator()(OrtValue* p) const { ortApi()->ReleaseValue(p); }
void OrtReleaser::operator()(OrtTensorTypeAndShapeInfo* p) const {
  ortApi()->ReleaseTensorTypeAndShapeInfo(p);
}
void OrtReleaser::operator()(OrtStatus* p) const { ortApi()->ReleaseStatus(p); }
void OrtReleaser::operator()(OrtCUDAProviderOptionsV2* p) const {
  ortApi()->ReleaseCUDAProviderOptions(p);
}
void OrtReleaser::operator()(OrtROCMProviderOptions* p) const {
  ortApi()->ReleaseROCMProviderOptions(p);
}

std::optional<std::string> ortFailure(OrtStatus* status) {
  if (status == nullptr) return std::nullopt;
  OrtStatusPtr owned(status);
  const char* msg = ortApi()->GetErrorMessage(status);
  return std::string(msg ? msg : "");
}

bool OrtRunner::failed(OrtStatus* status) {
  if (auto message = ortFailure(status)) {
    report_(*message);
    return true;
  }
  return false;
}

Result<> OrtRunner::init() {
  OrtMemoryInfo* mem = nullptr;
  if (failed(api_.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem)))
    return Unexpected(Error::OrtFailure);
  mem_.reset(mem);
  return {};
}

Result<OrtValuePtr> OrtRunner::tensorOver(void* data, std::size_t bytes,
                                          std::span<const std::int64_t> shape,
                                          ONNXTensorElementDataType type) {
  OrtValue* v = nullptr;
  if (failed(api_.CreateTensorWithDataAsOrtValue(mem_.get(), data, bytes, shape.data(),
                                                 shape.size(), type, &v)))
    return Unexpected(Error::OrtFailure);
  return OrtValuePtr(v);
}

Result<OrtValuePtr> OrtRunner::runNamed(OrtSession* session, const char* const* names,
                                        const OrtValue* const* inputs, std::size_t count,
                                        const char* output) {
  OrtValue* out = nullptr;
  if (failed(api_.Run(session, nullptr, names, inputs, count, &output, 1, &out)))
    return Unexpected(Error::OrtFailure);
  return OrtValuePtr(out);
}

Result<OrtTensorView> OrtRunner::view(OrtValue* value) {
  OrtTensorTypeAndShapeInfo* rawInfo = nullptr;
  if (failed(api_.GetTensorTypeAndShape(value, &rawInfo))) return Unexpected(Error::OrtFailure);
  OrtTensorInfoPtr info(rawInfo);
  OrtTensorView v;
  std::size_t rank = 0;
  if (failed(api_.GetTensorElementType(info.get(), &v.type)) ||
      failed(api_.GetDimensionsCount(info.get(), &rank)))
    return Unexpected(Error::OrtFailure);
  v.dims.resize(rank);
  if ((rank > 0 && failed(api_.GetDimensions(info.get(), v.dims.data(), rank))) ||
      failed(api_.GetTensorShapeElementCount(info.get(), &v.count)))
    return Unexpected(Error::OrtFailure);
  if (v.count > 0 && failed(api_.GetTensorMutableData(value, &v.data)))
    return Unexpected(Error::OrtFailure);
  return v;
}

}  // namespace orrindal
