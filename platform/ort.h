// ONNX Runtime's C API at version 20, with owning handles: every OrtEnv, OrtSession, OrtValue,
// ... lives in a unique_ptr whose deleter calls the matching Release function. OrtRunner holds
// the calls of one inference (tensors over caller memory, runs, typed outputs) for every model.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <onnxruntime_c_api.h>

#include "platform/error.h"

namespace orrindal {

inline constexpr uint32_t kOrtApiVersion = 20;

inline constexpr const char* kOrtLibraryName = "libonnxruntime.so.1";

// The API table, opening the runtime library on the first call; nullptr when the library cannot
// be opened or cannot serve version 20 (ortLoadError says which).
const OrtApi* ortApi();
// Why ortApi() gave nullptr; empty when it did not.
const std::string& ortLoadError();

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

// What an output tensor holds; `data` points into the value and lives as long as it.
struct OrtTensorView {
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::vector<std::int64_t> dims;
  std::size_t count = 0;  // elements (the product of dims)
  void* data = nullptr;   // null when count is 0

  // The elements as T; check `type` first.
  template <typename T>
  std::span<T> as() const {
    return {static_cast<T*>(data), count};
  }
};

// The runtime calls of one inference over one CPU memory description: tensors over the
// caller's memory, session runs, and reads of their outputs. Every failed call is handed to the
// caller's reporter (its own message prefix) and becomes OrtFailure.
class OrtRunner {
 public:
  using Reporter = void (*)(std::string_view message);
  OrtRunner(const OrtApi& api, Reporter report) : api_(api), report_(report) {}

  // Creates the CPU memory description; call once before tensor().
  Result<> init();

  // A tensor lying over `data` (not copied: the buffer must outlive the value).
  template <typename T>
  Result<OrtValuePtr> tensor(std::span<T> data, std::span<const std::int64_t> shape,
                             ONNXTensorElementDataType type) {
    // An empty buffer still needs a valid address for the runtime's checks.
    static T none{};
    return tensorOver(data.empty() ? static_cast<void*>(&none) : static_cast<void*>(data.data()),
                      data.size_bytes(), shape, type);
  }

  // Runs `session` on the named inputs and returns its one named output.
  template <std::size_t N>
  Result<OrtValuePtr> run(OrtSession* session, const char* const (&names)[N],
                          const OrtValue* const (&inputs)[N], const char* output) {
    return runNamed(session, names, inputs, N, output);
  }

  // The element type, dimensions and elements of a tensor value.
  Result<OrtTensorView> view(OrtValue* value);

 private:
  Result<OrtValuePtr> tensorOver(void* data, std::size_t bytes, std::span<const std::int64_t> shape,
                                 ONNXTensorElementDataType type);
  Result<OrtValuePtr> runNamed(OrtSession* session, const char* const* names,
                               const OrtValue* const* inputs, std::size_t count,
                               const char* output);
  bool failed(OrtStatus* status);

  const OrtApi& api_;
  Reporter report_;
  OrtMemoryInfoPtr mem_;
};

}  // namespace orrindal
