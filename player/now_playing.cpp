// The now-playing card: the current item, the transport and queue buttons, the speed menu, the
// large volume slider and the waveform box with click-to-seek.
#include <algorithm>
#include <cstdio>

#include "player/playback.h"
#include "player/player_layout.h"
#include "player/player_tab_input.h"
#include "player/player_tab_view.h"
#include "player/player_widgets.h"
#include "ui/text_fit.h"

namespace orrindal::ptab {

namespace {

// Formats a speed table entry with two decimals, so 1.5 reads "1.50x". Indices above 4 read entry
// 4, the same clamp the speed menu uses to mark its current chip.
std::string speedText(std::uint64_t index) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.2fx", kPlaybackSpeeds[std::min<std::uint64_t>(index, 4)]);
  return buf;
}

// The tag prefers playing over paused. The duration comes from the library's duration table at the
// path's position, and once the player knows the real duration (durationKnown) that value replaces
// it.
void drawItemTexts(PlayerState& s, std::string_view path, const CardLayout& c) {
  drawTagPill(s.playing  ? "NOW PLAYING"
              : s.paused ? "PAUSED"
                         : "READY",
              int(c.tag.x), int(c.tag.y), s.playing ? kRose : kPeach);
  drawPTextFit(displayName(path), c.title.x, c.title.y, c.titleRight - c.title.x, c.titleSize,
               kNight);
  const bool video = isVideoPath(path);
  double duration = 0;
  // The size check covers a duration table shorter than the path list; the duration then stays 0
  // and shows as "--:--".
  if (auto i = indexOfPath(s.libraryPaths, path); i && *i < s.libraryDurations.size()) {
    duration = s.libraryDurations[*i];
  }
  if (s.durationKnown) duration = s.currentDuration;
  std::string details = std::string(video ? "Video" : "Electronic") + "  -  " +
                        (duration > 0 ? formatClock(duration) : std::string("--:--")) + "  -  " +
                        (video ? "H.264 / AAC" : "320 kbps") + "  -  Stereo";
  // A details line of 160 bytes or more is replaced outright, not shortened.
  if (details.size() >= 160) details = "Local media";
  drawPTextFit(details, c.details.x, c.details.y, c.detailsRight - c.details.x, c.detailsSize,
               kDark);
  drawPTextFit("File: " + std::string(path), c.path.x, c.path.y, c.detailsRight - c.path.x, 12,
               kSlate);
}

void drawWaveformBox(PlayerState& s, int BX, int BY, int BW) {
  Rectangle box{float(BX), float(BY), float(BW), 100};
  DrawRectangleRec({box.x + 5, box.y + 5, box.width, box.height}, kBlack);
  DrawRectangleRec(box, kWhite);
  DrawRectangleLinesEx(box, 3, kInk);
  DrawRectangleLinesEx(box, 2, kInk);
  drawPText("Waveform", BX + 12, BY + 8, 11, kSlate);
  drawPText(speedText(s.speedIndex), BX + BW - 58, BY + 8, 11, s.speedIndex != 0 ? kEmber : kSlate);
  const double pos = playbackPosition(s);
  double F = 0;
  // F is the played fraction, capped at 1, and stays 0 while the duration is unknown; a zero
  // duration divides by 1.0 instead. Example: 45 s into 180 s gives 0.25.
  if (s.durationKnown) F = std::min(1.0, pos / (s.currentDuration > 0 ? s.currentDuration : 1.0));
  Rectangle IR{float(BX + 10), float(BY + 24), float(BW - 20), 58};
  DrawRectangleRounded(IR, 0.14f, 12, kPeach);
  if (s.durationKnown && F > 0) {
    // At least 2 px wide, so a tiny fraction still shows.
    DrawRectangleRounded({IR.x, IR.y, std::max(IR.width * float(F), 2.0f), 58}, 0.14f, 12,
                         Color{255, 214, 76, 110});
  }
  if (s.waveReady) {
    DrawLineEx({IR.x, IR.y + 29}, {IR.x + IR.width, IR.y + 29}, 1, Color{20, 24, 29, 85});
    const float step = IR.width / float(kWaveformBars);
    for (std::size_t i = 0; i < kWaveformBars; ++i) {
      // The level is floored at 0.08 and scaled to 0.94 * 58 = 54.52 px, and the bar is at least 8
      // px tall. A level of 0.5 gives 27.26 px; 0.05 gives 4.36 px, raised to 8.
      const float h = std::max(8.0f, 0.94f * 58 * std::max(s.waveform[i], 0.08f));
      // One pixel narrower than the step leaves a gap between bars, but never less than 2 px.
      const int bw = std::max(static_cast<int>(step - 1), 2);
      const int x = static_cast<int>(IR.x + step * float(i));
      const int y = static_cast<int>(IR.y + 29 - h / 2);
      // A bar counts as played when its start fraction is at most F, so bar 0 is drawn played even
      // at F = 0.
      const bool played = double(i) / double(kWaveformBars) <= F;
      DrawRectangle(x, y, bw, static_cast<int>(h), played ? kEmber : Color{31, 36, 43, 205});
      if (played)
        DrawRectangle(x, y, bw, std::max(static_cast<int>(h) / 5, 2), Color{255, 194, 72, 170});
    }
  } else {
    // Without waveform data, a plain line inset 8 px each side stands in, and its progress part is
    // at least 8 px long.
    DrawLineEx({IR.x + 8, IR.y + 29}, {IR.x + IR.width - 8, IR.y + 29}, 3, Color{31, 36, 43, 140});
    if (s.durationKnown && F > 0) {
      DrawLineEx({IR.x + 8, IR.y + 29},
                 {IR.x + std::max((IR.width - 16) * float(F), 8.0f), IR.y + 29}, 5, kEmber);
    }
  }
  // Quarter ticks and their clock labels appear only for durations over 10 s; the labels sit
  // centred just under the inner box.
  if (s.durationKnown && s.currentDuration > 10) {
    const Color tick{80, 80, 80, 120};
    for (double share : {0.25, 0.5, 0.75}) {
      const float x = IR.x + IR.width * float(share);
      DrawLineEx({x, IR.y + IR.height - 6}, {x, IR.y + IR.height}, 1, tick);
      const std::string label = formatClock(share * s.currentDuration);
      drawPText(label, x - measurePText(label, 9) / 2, IR.y + IR.height + 1, 9, tick);
    }
  }
  // The playhead shows only while something is playing or paused with a known duration.
  if (s.durationKnown && (s.playing || s.paused)) {
    const float x = IR.x + IR.width * float(F);
    DrawRectangleRec({x - 2, IR.y - 4, 5, 66}, kRose);
    DrawCircleV({x, IR.y + 29}, 7, kRose);
    DrawRing({x, IR.y + 29}, 11, 12, 0, 360, 36, Color{255, 82, 149, 110});
  }
  // White patches cover the bottom 4 px of the inner box (it ends at BY + 82), so the corner
  // clocks stay readable over the bars.
  DrawRectangle(BX + 8, BY + 78, 68, 19, kWhite);
  DrawRectangle(BX + BW - 78, BY + 78, 68, 19, kWhite);
  const std::string posText = formatClock(pos);
  const std::string durText =
      s.durationKnown ? formatClock(s.currentDuration) : std::string("--:--");
  drawPText(posText, BX + 14, BY + 82, 13, kNight);
  drawPText(durText, BX + BW - 72, BY + 82, 13, kNight);
  if (s.durationKnown) {
    const std::string both = posText + " / " + durText;
    drawPText(both, BX + (BW - measurePText(both, 13)) / 2, BY + 7, 13, kNight);
  }
  // A click anywhere in the box seeks, margins included. The fraction is measured against the
  // inner box and clamped, so a click left of it seeks to 0. Example: IR.x 110, width 400, click
  // at x 210 gives 0.25, so 45 s of 180.
  if (s.durationKnown && s.currentDuration > 0 && clickedIn(box)) {
    const float share = std::clamp((ui::clickPoint().x - IR.x) / IR.width, 0.0f, 1.0f);
    seekTo(s, share * s.currentDuration);
  }
}

// Chips sit in two columns of 96 px and rows 40 px apart: chip 0 at (mx + 8, my + 24), chip 3 at
// (mx + 112, my + 64).
void drawSpeedMenu(PlayerState& s, const CardLayout& c) {
  const Rectangle& panel = c.speedMenu;
  const int mx = int(panel.x), my = int(panel.y);
  DrawRectangleRec({panel.x + 5, panel.y + 5, panel.width, panel.height}, kBlack);
  DrawRectangleRec(panel, kWhite);
  DrawRectangleLinesEx(panel, 3, kInk);
  drawPText("SPEED", mx + 8, my + 7, 11, kSlate);
  for (std::uint64_t i = 0; i < kPlaybackSpeeds.size(); ++i) {
    const bool current = std::min<std::uint64_t>(s.speedIndex, 4) == i;
    const int x = i % 2 == 0 ? mx + 8 : mx + 112;
    const int y = my + 24 + 40 * static_cast<int>(i / 2);
    if (drawChipButton(speedText(i), {float(x), float(y), 96, 34}, current ? kMint : kWhite,
                       current)) {
      // The position is read before any state changes and handed to launchCurrent, so a playing
      // item resumes from where it was.
      const double pos = playbackPosition(s);
      s.speedIndex = i;
      s.speedMenuOpen = false;
      setSpeedStatus(s, kPlaybackSpeeds[i]);
      if (s.playing) {
        launchCurrent(s, pos);
        // The status is set again after the relaunch, so the speed status is the last one set.
        setSpeedStatus(s, kPlaybackSpeeds[i]);
      }
      // Returning skips the remaining chips and the outside-click check for this frame.
      return;
    }
  }
  // The gauge icon and the speed box toggle the menu themselves.
  const Rectangle toggles{c.speedIcon.x, c.speedIcon.y,
                          c.speedBox.x + c.speedBox.width - c.speedIcon.x, c.speedBox.height};
  if (ui::clicked() && !clickedIn(panel) && !clickedIn(toggles)) {
    s.speedMenuOpen = false;
  }
}

}  // namespace

// Draws the art and texts, then the buttons and the speed box, the volume slider and the waveform
// box. The speed menu comes last, so it lies over everything else.
void drawNowPlayingCard(PlayerState& s, const CardLayout& c) {
  DrawRectangleRec(c.card, kWhite);
  DrawRectangleLinesEx(c.card, 2, kInk);

  // The path is copied into an owned string, so its text does not depend on the storage
  // currentTrackPath points into while the buttons below act.
  const std::optional<std::string> path =
      currentTrackPath(s) ? std::optional<std::string>(std::string(*currentTrackPath(s)))
                          : std::nullopt;
  if (path) {
    std::string_view title = *path;
    drawArtTile(s, &title, c.art);
    drawItemTexts(s, *path, c);
  } else {
    drawArtTile(s, nullptr, c.art);
    drawTagPill("READY", int(c.tag.x), int(c.tag.y), kPeach);
    drawPTextFit("Select a track to play", c.placeholder.x, c.placeholder.y,
                 c.titleRight - c.placeholder.x, 28, kDark);
  }

  if (drawIconButton(Icon::previous, c.prev, kWhite, false)) playPreviousItem(s);
  if (drawIconButton(s.playing ? Icon::pause : Icon::play, c.play, kMint, s.playing))
    togglePause(s);
  if (drawIconButton(Icon::next, c.next, kWhite, false)) advanceTrack(s);

  const bool video = path && isVideoPath(*path);
  // The fullscreen button is still clickable for non-video items; only its colour changes.
  if (drawIconButton(Icon::fullscreen, c.fullscreen, video ? kWhite : kPeach,
                     s.videoFullscreen && video)) {
    toggleVideoFullscreen(s);
  }
  const bool addIcon = drawIconButton(Icon::plus, c.plus, kWhite, false);
  const bool addChip = drawChipButton("ADD TO QUEUE", c.addQueue, kWhite, false);
  // The icon and the chip share one action, which runs once even if both report a click.
  if (addIcon || addChip) addSelectionToPlaylist(s);
  if (drawChipButton("Mix", c.mix, kRose, s.shuffle)) s.shuffle = !s.shuffle;
  if (drawIconButton(Icon::speed, c.speedIcon, s.speedMenuOpen ? kMint : kWhite, s.speedMenuOpen)) {
    s.speedMenuOpen = !s.speedMenuOpen;
  }
  const Rectangle& speedBox = c.speedBox;
  const bool overSpeed = mouseIn(speedBox);
  // The shadow and the text centre (x + 35) assume a 70 px wide box; neither reads speedBox.width.
  DrawRectangleRec({speedBox.x + 4, speedBox.y + 4, 70, 48}, kBlack);
  DrawRectangleRec(speedBox, s.speedMenuOpen ? kSun
                             : overSpeed     ? Color{255, 255, 255, 210}
                                             : kPaper);
  DrawRectangleLinesEx(speedBox, 3, kInk);
  const std::string speed = speedText(s.speedIndex);
  drawPText(speed, speedBox.x + 35 - measurePText(speed, 13) / 2, speedBox.y + 17, 13,
            s.speedMenuOpen ? kWhite : kDark);
  // Both this box and the gauge icon flip the menu flag, which is why the menu's outside-click
  // check leaves both alone.
  if (clickedIn(speedBox)) s.speedMenuOpen = !s.speedMenuOpen;

  drawVolumeSlider(s, 1, c.volumeX, c.volumeY, c.volumeW, kDark, false);
  drawWaveformBox(s, int(c.wave.x), int(c.wave.y), int(c.wave.width));
  if (s.speedMenuOpen) drawSpeedMenu(s, c);
}

}  // namespace orrindal::ptab
