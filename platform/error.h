// The program-wide set of named errors, returned through std::expected.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace orrindal {

// Every name a failure can carry. Messages show one as "error." + name; the closing line of a
// failed mode shows the bare name. Keep the list alphabetical; append new names in place.
// clang-format off
#define ORRINDAL_ERRORS(X)                                                                     \
  X(AbsolutePath) X(AccessDenied) X(AllocFailed) X(AssetsNotFound) X(AudioTooLarge)             \
  X(AudioTooShort) X(BackslashSeparator) X(BadConfig) X(BrokenPipe) X(CaptureBusy)            \
  X(ClipboardEmpty) X(ClipboardFailed) X(ClipboardLockFailed) X(ClipboardOpenFailed)            \
  X(DegenerateTranscript) X(DownloadFailed) X(DuplicateField) X(EmptyAudio) X(EmptyText)        \
  X(EmptyTranscript) X(EnvironmentVariableNotFound) X(FfmpegFailed) X(FileBusy)                 \
  X(FileNotFound) X(FileTooLarge) X(HttpError) X(InputOutput) X(InvalidChannelCount)           \
  X(InvalidConversationId) X(InvalidJson) X(InvalidPairingCode) X(InvalidPath) X(InvalidPcm)    \
  X(InvalidResearchTool) X(InvalidText) X(InvalidUtf8) X(IsDir) X(LockFailed)                  \
  X(MalformedResponse) X(MissingArg) X(MissingField) X(MissingText) X(NameTooLong)              \
  X(NestingTooDeep) X(NoApiKey) X(NoAudioFile) X(NoFfmpeg) X(NoHomeDir) X(NoModelPath)          \
  X(NoSession) X(NoSpaceLeft) X(NoTrigger) X(NotAvailable) X(NotDir) X(NotPaired)               \
  X(NotRegularFile) X(NulByte)                                                                 \
  X(OrtFailure) X(OutOfMemory) X(PairingRejected) X(PasteFailed) X(PathAlreadyExists)           \
  X(ProcessFailed) X(StderrStreamTooLong) X(StdoutStreamTooLong) X(StreamTooLong)              \
  X(SyntaxError) X(SystemResources) X(ThreadSpawnFailed) X(Timeout) X(TooLong)                 \
  X(TooManyParentDirs) X(TranscriptMismatch) X(TranscriptionUnavailable) X(TtsCommandFailed)   \
  X(Unexpected) X(UnexpectedEndOfInput) X(UnexpectedToken) X(Unseekable)                       \
  X(UnsupportedPlatform) X(UpwardTraversal) X(VibeAsrInferenceFailed) X(VibeAsrMissingStdin)   \
  X(VibeAsrMissingStdout) X(VibeAsrNotReady) X(VibeAsrResponseTooLong) X(VibeAsrServerExited)  \
  X(VocabNotFound) X(WasapiActivateFailed) X(WasapiCaptureFailed) X(WasapiDeviceFailed)        \
  X(WasapiEnumFailed) X(WasapiInitFailed) X(WasapiStartFailed) X(WindowInitFailed)
// clang-format on

enum class Error {
#define ORRINDAL_ERROR_ENUM(name) name,
  ORRINDAL_ERRORS(ORRINDAL_ERROR_ENUM)
#undef ORRINDAL_ERROR_ENUM
};

template <typename T = void>
using Result = std::expected<T, Error>;

using Unexpected = std::unexpected<Error>;

// The bare name, e.g. "MissingArg".
std::string_view errorName(Error e);
// The in-message form, e.g. "error.MissingArg".
std::string errorText(Error e);
// Maps an errno value onto the names the rest of the program reports.
Error errorFromErrno(int err);

}  // namespace orrindal
