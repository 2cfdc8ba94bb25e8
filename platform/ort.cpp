#include "platform/ort.h"

#include <cstdlib>

namespace orrindal {

const OrtApi* ortApi() {
  static const OrtApi* api = [] {
    // The runtime build we ship carries a telemetry module that leaves session and debug files
    // in the temporary folder; a dictation tool sends nothing about its users anywhere.
    ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    const OrtApiBase* base = OrtGetApiBase();
    return base ? base->GetApi(kOrtApiVersion) : nullptr;
  }();
  return api;
}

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

}  // namespace orrindal
