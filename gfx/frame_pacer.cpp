// The frame rate of windows that rest when nothing happens (see gfx_ext.h).
#include "gfx/core.h"
#include "gfx/gfx_ext.h"

using namespace orrindal::gfx::detail;

bool FrameHasInput() { return core().input.hadInput; }

void PaceFrame(FramePace& pace, bool quiet, int activeFps, int idleFps) {
  int fps = pace.fps;
  if (quiet) {
    if (pace.quietFrames >= kQuietFramesBeforeIdle) fps = idleFps;
    ++pace.quietFrames;
  } else {
    pace.quietFrames = 0;
    fps = activeFps;
  }
  if (fps != pace.fps) {
    SetTargetFPS(fps);
    pace.fps = fps;
  }
}

FramePacer::FramePacer(int activeFps, int idleFps)
    : pace_{activeFps, 0}, activeFps_(activeFps), idleFps_(idleFps) {
  SetTargetFPS(activeFps);
}

void FramePacer::beforeFrame(bool moving) {
  PaceFrame(pace_, !moving && !FrameHasInput(), activeFps_, idleFps_);
}
