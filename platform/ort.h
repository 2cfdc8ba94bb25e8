// ONNX Runtime's C API at version 20, with owning handles: every OrtEnv, OrtSession, OrtValue,
// ... lives in a unique_ptr whose deleter calls the matching Release function.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include <onnxruntime_c_api.h>

namespace orrindal {

inline constexpr uint32_t kOrtApiVersion = 20;

// The API table, or nullptr when the loaded runtime cannot serve version 20.
const OrtApi* ortApi();

struct OrtReleaser {
  void operator()(OrtEnv* p) const;
  void operator()(OrtSessionOptions* p) const;
  void operator()(OrtSession* p) const;
  void operator()(OrtMemoryInfo* p) const;
  void operator()(OrtValue* p) const;
  void operator()(OrtTensorTypeAndShapeInfo* p) const;
  void operator()(OrtStatus* p) const;
  void operator()(OrtCUDAProviderOptionsV2* p) const;
  void operator()(OrtROCMProviderOptions* p) const;
};

using OrtEnvPtr = std::unique_ptr<OrtEnv, OrtReleaser>;
using OrtSessionOptionsPtr = std::unique_ptr<OrtSessionOptions, OrtReleaser>;
using OrtSessionPtr = std::unique_ptr<OrtSession, OrtReleaser>;
using OrtMemoryInfoPtr = std::unique_ptr<OrtMemoryInfo, OrtReleaser>;
using OrtValuePtr = std::unique_ptr<OrtValue, OrtReleaser>;
using OrtTensorInfoPtr = std::unique_ptr<OrtTensorTypeAndShapeInfo, OrtReleaser>;
using OrtStatusPtr = std::unique_ptr<OrtStatus, OrtReleaser>;
using OrtCudaOptionsPtr = std::unique_ptr<OrtCUDAProviderOptionsV2, OrtReleaser>;
using OrtRocmOptionsPtr = std::unique_ptr<OrtROCMProviderOptions, OrtReleaser>;

// Takes ownership of a status returned by an API call: nullopt for success, else the runtime's
// message (the status is released either way).
std::optional<std::string> ortFailure(OrtStatus* status);

}  // namespace orrindal
