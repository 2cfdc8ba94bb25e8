// The system capture backend: a PulseAudio record stream of float32 mono at the requested rate
// (PipeWire desktops serve it through their PulseAudio service). PulseAudio's own thread copies
// each fragment into a CaptureRing of a minute as it arrives, so the per-frame drain only reads
// memory: it never waits on the server, and a frame that comes late finds its audio still there.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "platform/clock.h"
#include "platform/shared_library.h"
#include "speech/pulse_capture.h"

namespace orrindal {

// Set by tests: the loop's timers cannot be created (as when the loop is out of memory).
std::atomic<bool> gPulseTimersUnavailable{false};

namespace {

// clang-format off
#define ORRINDAL_PULSE_FUNCTIONS(X) \
  X(pa_channel_map_init_mono) X(pa_context_connect) X(pa_context_disconnect) \
  X(pa_context_get_source_info_by_name) X(pa_context_get_state) X(pa_context_new) \
  X(pa_context_set_state_callback) X(pa_context_unref) X(pa_gettimeofday) \
  X(pa_operation_cancel) X(pa_operation_get_state) X(pa_operation_unref) \
  X(pa_sample_spec_equal) X(pa_sample_spec_valid) X(pa_stream_connect_record) X(pa_stream_cork) \
  X(pa_stream_disconnect) X(pa_stream_drop) X(pa_stream_get_sample_spec) X(pa_stream_get_state) \
  X(pa_stream_new) X(pa_stream_peek) X(pa_stream_set_read_callback) \
  X(pa_stream_set_state_callback) X(pa_stream_unref) X(pa_threaded_mainloop_free) \
  X(pa_threaded_mainloop_get_api) X(pa_threaded_mainloop_lock) X(pa_threaded_mainloop_new) \
  X(pa_threaded_mainloop_signal) X(pa_threaded_mainloop_start) X(pa_threaded_mainloop_stop) \
  X(pa_threaded_mainloop_unlock) X(pa_threaded_mainloop_wait) X(pa_timeval_add) \
  X(pa_usec_to_bytes)
// clang-format on
ORRINDAL_PULSE_FUNCTIONS(ORRINDAL_LAZY_POINTER)

// The sound server's library loads with the first capture: most modes never record.
bool pulseLibraryReady() {
  static const bool ready = [] {
    SharedLibrary lib("libpulse.so.0");
    ORRINDAL_PULSE_FUNCTIONS(ORRINDAL_LAZY_BIND)
    return lib.ok();
  }();
  return ready;
}

constexpr int kOpenWaitMs = 5000;  // per stage; a server that does not answer is no server
constexpr int kCorkWaitMs = 2000;
constexpr unsigned kFragmentMs = 20;  // how often the server hands us audio
// Room for the audio of a window that stalls for a while: the capture starts before the window
// opens, and on a loaded machine opening it took more than ten seconds. The window catches up
// on its next frame and the stop takes the rest. (3.8 MB at 16 kHz.)
constexpr std::size_t kRingSeconds = 60;

class PulseCapture final : public CaptureBackend {
 public:
  PulseCapture() = default;
  ~PulseCapture() override;
  PulseCapture(const PulseCapture&) = delete;
  PulseCapture& operator=(const PulseCapture&) = delete;

  Result<> open(std::uint32_t rate);
  Result<> start() override {
    return cork(false) ? Result<>{} : Unexpected(Error::WasapiStartFailed);
  }
  void stop() override { cork(true); }
  // The ring exists once open() has succeeded.
  std::size_t readyFrames() override { return ring_->readyFrames(); }
  std::size_t read(std::span<float> out) override { return ring_->read(out); }
  std::uint64_t lostFrames() const override { return ring_->lostFrames(); }

 private:
  // Under the loop lock: waits until done() or `ms` have passed; returns done().
  template <typename Done>
  bool waitUntil(Done done, int ms);
  // Under the loop lock: waits for an operation to finish and releases it.
  bool finish(pa_operation* op, int ms);
  bool cork(bool paused);

  static void onSignal(pa_context*, void* self);
  static void onStreamSignal(pa_stream*, void* self);
  static void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self);
  static void onSuccess(pa_stream*, int success, void* self);
  static void onRead(pa_stream* s, std::size_t, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::unique_ptr<CaptureRing> ring_;  // sized once the rate is known to be valid
  // The fields below are touched only under the loop lock.
  bool timed_out_ = false;
  bool source_found_ = false;
  bool op_ok_ = false;
};

void PulseCapture::onSignal(pa_context*, void* self) {
  pa_threaded_mainloop_signal(static_cast<PulseCapture*>(self)->loop_, 0);
}

void PulseCapture::onStreamSignal(pa_stream*, void* self) {
  pa_threaded_mainloop_signal(static_cast<PulseCapture*>(self)->loop_, 0);
}

void PulseCapture::onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto* p = static_cast<PulseCapture*>(self);
  p->timed_out_ = true;
  pa_threaded_mainloop_signal(p->loop_, 0);
}

void PulseCapture::onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self) {
  auto* p = static_cast<PulseCapture*>(self);
  if (eol == 0 && info != nullptr) p->source_found_ = true;
  pa_threaded_mainloop_signal(p->loop_, 0);
}

void PulseCapture::onSuccess(pa_stream*, int success, void* self) {
  auto* p = static_cast<PulseCapture*>(self);
  p->op_ok_ = success != 0;
  pa_threaded_mainloop_signal(p->loop_, 0);
}

// Runs on PulseAudio's thread with the loop lock held.
void PulseCapture::onRead(pa_stream* s, std::size_t, void* self) {
  auto* p = static_cast<PulseCapture*>(self);
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;  // (null, 0): nothing left
    // A null pointer with a length is a hole in the stream: it becomes silence.
    p->ring_->write(static_cast<const float*>(data), bytes / sizeof(float));
    pa_stream_drop(s);
  }
}

template <typename Done>
bool PulseCapture::waitUntil(Done done, int ms) {
  if (done()) return true;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  struct timeval tv;
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, static_cast<pa_usec_t>(ms) * PA_USEC_PER_MSEC);
  timed_out_ = false;
  pa_time_event* timer =
      gPulseTimersUnavailable.load() ? nullptr : api->time_new(api, &tv, &onTimeout, this);
  if (!timer) {
    // Nothing would end a wait for a server that never answers: look again every few
    // milliseconds until the same limit instead.
    const double deadline = monotonicSeconds() + ms / 1000.0;
    while (!done() && monotonicSeconds() < deadline) {
      pa_threaded_mainloop_unlock(loop_);
      sleepMillis(5);
      pa_threaded_mainloop_lock(loop_);
    }
    return done();
  }
  while (!done() && !timed_out_) pa_threaded_mainloop_wait(loop_);
  api->time_free(timer);
  return done();
}

bool PulseCapture::finish(pa_operation* op, int ms) {
  if (!op) return false;
  bool done = waitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, ms);
  if (!done) pa_operation_cancel(op);
  pa_operation_unref(op);
  return done;
}

Result<> PulseCapture::open(std::uint32_t rate) {
  // Stage 1: the sound server.
  if (!pulseLibraryReady()) return Unexpected(Error::WasapiEnumFailed);
  loop_ = pa_threaded_mainloop_new();
  if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) return Unexpected(Error::WasapiEnumFailed);
  pa_threaded_mainloop_lock(loop_);
  struct Unlock {
    pa_threaded_mainloop* l;
    ~Unlock() { pa_threaded_mainloop_unlock(l); }
  } unlock{loop_};

  ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Orrindal");
  if (!ctx_) return Unexpected(Error::WasapiEnumFailed);
  pa_context_set_state_callback(ctx_, &onSignal, this);
  // No autospawn: opening the microphone must not start a sound server as a side effect.
  if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return Unexpected(Error::WasapiEnumFailed);
  auto settled = [this] {
    return PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_)) == 0 ||
           pa_context_get_state(ctx_) == PA_CONTEXT_READY;
  };
  if (!waitUntil(settled, kOpenWaitMs) || pa_context_get_state(ctx_) != PA_CONTEXT_READY)
    return Unexpected(Error::WasapiEnumFailed);

  // Stage 2: a default source to record from.
  source_found_ = false;
  if (!finish(pa_context_get_source_info_by_name(ctx_, "@DEFAULT_SOURCE@", &onSourceInfo, this),
              kOpenWaitMs) ||
      !source_found_)
    return Unexpected(Error::WasapiDeviceFailed);

  // Stage 3: the stream object in our format; the server converts rate and channels itself.
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 1};
  if (pa_sample_spec_valid(&spec) == 0) return Unexpected(Error::WasapiInitFailed);
  try {
    ring_ = std::make_unique<CaptureRing>(kRingSeconds * rate);
  } catch (const std::bad_alloc&) {
    return Unexpected(Error::OutOfMemory);
  }
  pa_channel_map map;
  pa_channel_map_init_mono(&map);
  stream_ = pa_stream_new(ctx_, "Microphone", &spec, &map);
  if (!stream_) return Unexpected(Error::WasapiActivateFailed);
  pa_stream_set_state_callback(stream_, &onStreamSignal, this);
  pa_stream_set_read_callback(stream_, &onRead, this);

  // Stage 4: connect to the default source (null), paused until start.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = std::max<std::uint32_t>(
      static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMs * PA_USEC_PER_MSEC, &spec)),
      sizeof(float));
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_record(stream_, nullptr, &attr, flags) < 0)
    return Unexpected(Error::WasapiInitFailed);
  auto ready = [this] {
    return PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) == 0 ||
           pa_stream_get_state(stream_) == PA_STREAM_READY;
  };
  if (!waitUntil(ready, kOpenWaitMs) || pa_stream_get_state(stream_) != PA_STREAM_READY)
    return Unexpected(Error::WasapiInitFailed);

  // Stage 5: the stream must deliver exactly what the drain hands on.
  const pa_sample_spec* got = pa_stream_get_sample_spec(stream_);
  if (!got || pa_sample_spec_equal(got, &spec) == 0) return Unexpected(Error::WasapiCaptureFailed);
  return {};
}

bool PulseCapture::cork(bool paused) {
  if (!loop_ || !stream_) return false;
  pa_threaded_mainloop_lock(loop_);
  bool ok = false;
  if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
    op_ok_ = false;
    ok = finish(pa_stream_cork(stream_, paused ? 1 : 0, &onSuccess, this), kCorkWaitMs) && op_ok_;
  }
  pa_threaded_mainloop_unlock(loop_);
  return ok;
}

// Releases whatever exists, also after a failed open. Does not stop (cork) the stream first.
PulseCapture::~PulseCapture() {
  if (!loop_) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_) {
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (ctx_) {
    pa_context_set_state_callback(ctx_, nullptr, nullptr);
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

}  // namespace

Result<std::unique_ptr<CaptureBackend>> openSystemCaptureBackend(std::uint32_t sample_rate) {
  auto capture = std::make_unique<PulseCapture>();
  if (auto r = capture->open(sample_rate); !r) return Unexpected(r.error());
  return std::unique_ptr<CaptureBackend>(std::move(capture));
}

}  // namespace orrindal
