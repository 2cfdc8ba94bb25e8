// The stand-alone player window: playlist operations, ffplay launches and the frame loop with
// its layout.
#include "player/player_window.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "app/tool_path.h"
#include "gfx/gfx_ext.h"
#include "gfx/utf8.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "player/player_agents.h"
#include "player/random_draw.h"
#include "player/track_end.h"
#include "ui/font_cache.h"
#include "ui/layout.h"
#include "ui/list_cursor.h"
#include "ui/text_edit.h"
#include "ui/text_fit.h"
#include "ui/widgets.h"

namespace orrindal {

namespace {

// Frames after a launch during which the child's end is not looked at.
constexpr std::uint32_t kEndCheckAfterFrames = 15;
constexpr std::size_t kRowNameBytes = 35;
// How close a resting bar's level must come to its target to take it: a tenth of a pixel at the
// tallest band (200 pixels, bars 0.9 of it).
constexpr float kLevelRestSnap = 0.0005f;

constexpr Color kDim{255, 255, 255, 80};
constexpr Color kAccent{35, 193, 118, 255};
constexpr Color kVideo{144, 168, 255, 255};
constexpr Color kPanel{15, 30, 52, 255};
constexpr Color kOrange{255, 92, 0, 255};

const ui::ButtonStyle kButtonStyle{
    .text = playerWindowText(14),
    .labelSize = 14,
    .labelTop = -1,
    .roundness = 0.2f,
    .segments = 4,
    .border = 2,
    .idleFill = kPanel,
    .disabledFill = kPanel,
    .hoverAlpha = 180,
    .idleBorder = kDim,
    .accentBorder = false,
    .hotBorder = WHITE,
    .label = WHITE,
    .activeLabel = BLACK,
    .disabledLabel = WHITE,
};

void drawWindowText(std::string_view text, int x, int y, int size, Color color) {
  const ui::TextStyle style = playerWindowText(size);
  ui::loadFont(style);  // once per size and window; later calls find it in the cache
  ui::drawText(text, static_cast<float>(x), static_cast<float>(y), static_cast<float>(size), color,
               style);
}

double currentSpeed(const PlayerWindowState& s) { return kPlayerWindowSpeeds[s.speedIndex]; }

void stopPlayer(PlayerWindowState& s) {
  s.player.stop();
  // An end not yet judged is dropped with it: the track was stopped, not failed.
  s.ended.reset();
}

void drawBars(const PlayerWindowState& s, float L, float M) {
  // A window narrower than the bars' gaps draws them without width rather than backwards.
  const float w = ui::atLeast0((L - 141.0f) / 32.0f);
  for (std::size_t i = 0; i < kPlayerWindowBars; ++i) {
    float h = std::max(s.levels[i] * M * 0.9f, 3.0f);
    Rectangle r{24.0f + static_cast<float>(i) * (w + 3.0f), 180.0f + (M - h) / 2.0f, w, h};
    DrawRectangleRounded(r, 0.5f, 2, s.playing ? kAccent : kVideo);
  }
}

// Where bar `i` rests while nothing plays.
float restLevel(std::size_t i) {
  return 0.02f * std::fabs(std::sin(0.4f * static_cast<float>(i))) + 0.03f;
}

void updateLevels(PlayerWindowState& s, std::uint32_t t) {
  const float tf = static_cast<float>(t);
  for (std::size_t i = 0; i < kPlayerWindowBars; ++i) {
    const float fi = static_cast<float>(i);
    float& level = s.levels[i];
    if (s.playing) {
      float target =
          std::fabs(std::sin(0.5f * fi + 0.07f * tf) * std::cos(0.25f * fi + 0.04f * tf)) *
              std::sin((fi + 0.5f) * std::numbers::pi_v<float> / 32.0f) * 0.8f +
          0.05f;
      level += (target - level) * 0.25f;
    } else {
      // At rest the bars settle on a still shape and then keep it, so that a paused or stopped
      // window shows one unchanged picture (which the kit does not draw again).
      const float target = restLevel(i);
      level += (target - level) * 0.15f;
      if (std::fabs(target - level) < kLevelRestSnap) level = target;
    }
  }
}

// The frame rate (the kit's FramePacer): 30 frames a second while anything moves or the user
// acts; once 30 frames in a row had neither (paused, stopped, after a failed track, nothing
// touched), 8, the workspace's idle rate. The kit does not draw an unchanged picture again, and
// the lower rate spares building it too. Input ends an idle frame's wait and brings the rate back
// to 30; a playing track's bars move at 30.
bool somethingMoves(const PlayerWindowState& s) {
  if (s.playing || s.statusFrames != 0) return true;
  for (std::size_t i = 0; i < kPlayerWindowBars; ++i)
    if (s.levels[i] != restLevel(i)) return true;
  return false;
}

// A key of the window while the query does not have the keyboard.
void windowKey(PlayerWindowState& s, int key) {
  switch (key) {
    case KEY_SPACE: playerWindowTogglePlay(s); break;
    case KEY_N: playerWindowNext(s); break;
    case KEY_P: playerWindowPrevious(s); break;
    case KEY_S: s.shuffle = !s.shuffle; break;
    case KEY_Q:
    case KEY_ESCAPE: s.quit = true; break;
    case KEY_F: ToggleFullscreen(); break;
    case KEY_SLASH:
      s.queryActive = true;
      s.query.clear();
      break;
    case KEY_X:
    case KEY_DELETE:
      if (!s.entries.empty()) playerWindowRemove(s, s.current);
      break;
    case KEY_PERIOD: playerWindowCycleSpeed(s); break;
    case KEY_U: startSubtitleAgent(s); break;
    case KEY_D: startDownloadAgent(s); break;
    default: break;
  }
}

// The frame's keys and characters in arrival order. A character is typed into the query only
// when its key was pressed while the query had the keyboard (the "/" that opens it is not);
// Q or Esc ends the frame's input, as the window closes before another frame.
void handleKeys(PlayerWindowState& s) {
  bool typing = s.queryActive;
  for (const InputEvent& e : GetInputEvents()) {
    if (e.kind == INPUT_EVENT_CHAR) {
      char bytes[4];
      const std::size_t n = ui::typedBytes(e, bytes);
      if (typing && s.queryActive && n > 0 && s.query.size() + n <= kPlayerWindowQueryMax)
        s.query.append(bytes, n);
      continue;
    }
    typing = s.queryActive;
    if (s.queryActive) {
      if (e.key == KEY_BACKSPACE && !s.query.empty())
        s.query.resize(gfx::prevCharBoundary(s.query, s.query.size()));
      if (e.key == KEY_ESCAPE || e.key == KEY_ENTER) s.queryActive = false;
    } else if (!e.repeat) {
      windowKey(s, e.key);
      if (s.quit) return;
    }
  }
}

void collectProbe(PlayerWindowState& s) {
  if (!s.probing || !s.probe.tryWait()) return;
  s.duration = probedDuration(s.probe).value_or(0.0);
  s.probe = Child{};
  s.probing = false;
}

// The end of the track, judged by ffplay's report and by the time it played against its duration
// (not by frames, which a busy machine draws fewer of). The time ends when ffplay ended (its run's
// watch's note, looked at from the first frame); acting on it waits for the first frames after the
// launch, and judging it for the probe's answer unless ffplay reported the failure itself.
void checkTrackEnd(PlayerWindowState& s) {
  collectProbe(s);
  const std::optional<std::int64_t> end = s.player.endedAt();
  if (end && s.framesSinceLaunch > kEndCheckAfterFrames) {
    const double seconds = static_cast<double>(*end - s.player.launchNs()) / 1e9;
    std::optional<std::string> report = s.player.takeFailure();
    stopPlayer(s);
    s.playing = false;
    s.ended.emplace(0.0, seconds * s.launchSpeed, std::move(report));
  }
  if (!s.ended || (s.probing && !s.ended->report)) return;
  const EndedPlay ended = *std::exchange(s.ended, std::nullopt);
  if (endedPlayFailed(ended, s.duration)) {
    if (ended.report) {
      logWarn("player: ffplay: ", *ended.report);
      logWarn("player: track died quickly (", Fixed{ended.reached, 1}, "s), not advancing");
    } else if (s.duration > 0) {
      logWarn("player: track died quickly (", Fixed{ended.reached, 1}, "s of ",
              Fixed{s.duration, 1}, "s), not advancing");
    } else {
      logWarn("player: track died quickly (", Fixed{ended.reached, 1}, "s), not advancing");
    }
    setPlayerWindowStatus(s, "playback failed - check file/codec");
  } else if (s.entries.size() >= 2 && !s.quit) {
    logInfo("player: track ended, advancing");
    playerWindowNext(s);
  }
}

// The playlist rows a window `H` pixels high shows: from y = 45, 26 apart, while a row's top is at
// most H - 40.
std::size_t playlistRowsShown(float H) {
  if (H < 85.0f) return 0;
  return static_cast<std::size_t>(std::floor((H - 85.0f) / 26.0f)) + 1;
}

void drawPlaylist(PlayerWindowState& s, float L, float P, float H) {
  // A list that would show empty rows below hidden ones (a taller window, entries removed)
  // scrolls back first.
  s.scroll = ui::clampScroll(s.scroll, s.entries.size(), playlistRowsShown(H));
  DrawRectangleRec({L, 0, P, H}, kPanel);
  DrawLineEx({L, 0}, {L, H}, 2.0f, {255, 255, 255, 30});
  drawWindowText("PLAYLIST", static_cast<int>(L + 16), 20, 14, kDim);
  float y = 45;
  for (std::size_t i = s.scroll; i < s.entries.size() && y <= H - 40; ++i, y += 26) {
    Rectangle row{L + 4, y, ui::atLeast0(P - 8), 24};
    const bool hover = ui::mouseIn(row);
    const bool isCurrent = i == s.current;
    if (isCurrent)
      DrawRectangleRounded(row, 0.2f, 4, {35, 193, 118, 30});
    else if (hover)
      DrawRectangleRounded(row, 0.2f, 4, {255, 255, 255, 10});
    const bool video = playerWindowIsVideo(s.entries[i]);
    drawWindowText(video ? "V" : "A", static_cast<int>(L + 10), static_cast<int>(y + 5), 10,
                   video ? kVideo : kDim);
    const std::string_view name = ui::cutBytes(baseName(s.entries[i]), kRowNameBytes);
    drawWindowText(name, static_cast<int>(L + 24), static_cast<int>(y + 4), 12,
                   isCurrent ? kAccent : WHITE);
    const Rectangle mark{L + P - 28, y + 2, 20, 20};
    if (hover) {
      drawWindowText("x", static_cast<int>(L + P - 24), static_cast<int>(y + 4), 12,
                     ui::mouseIn(mark) ? Color{248, 113, 113, 255} : kDim);
    }
    if (!ui::clickedIn(row)) continue;
    if (ui::clickedIn(mark)) {
      playerWindowRemove(s, i);
    } else {
      s.current = i;
      playerWindowLaunch(s);
    }
    break;  // the list or the current entry changed under the loop
  }
}

// The layout of every size the window system gives, down to 1 x 1: what would be negative is
// clamped to nothing, and the rest lies outside the window.
void drawFrame(PlayerWindowState& s) {
  const float W = static_cast<float>(std::max(GetScreenWidth(), 0));
  const float H = static_cast<float>(std::max(GetScreenHeight(), 0));
  const float P = std::min(0.4f * W, 360.0f);
  const float L = W - P;
  BeginDrawing();
  ClearBackground({10, 22, 40, 255});
  drawWindowText("ORRINDAL", 24, 20, 16, kDim);
  drawWindowText("PLAYER", 164, 20, 16, kAccent);
  if (s.queryActive) {
    Rectangle box{24, 50, ui::atLeast0(L - 48), 32};
    DrawRectangleRounded(box, 0.3f, 4, {255, 255, 255, 15});
    DrawRectangleRoundedLinesEx(box, 0.3f, 4, 1.0f, kAccent);
    if (s.query.empty())
      drawWindowText("type to search...", 32, 56, 14, kDim);
    else
      drawWindowText(s.query, 32, 56, 14, WHITE);
  } else if (!s.query.empty()) {
    drawWindowText("Query:", 24, 54, 12, kDim);
    drawWindowText(s.query, 80, 54, 14, kAccent);
  }
  drawWindowText(s.playing ? "NOW PLAYING" : (s.paused ? "PAUSED" : "STOPPED"), 24, 100, 12,
                 s.playing ? kAccent : kDim);
  const bool hasCurrent = s.current < s.entries.size();
  std::string title =
      hasCurrent ? std::string(baseName(s.entries[s.current])) : std::string("(no tracks)");
  drawWindowText(title, 24, 120, 20, WHITE);
  const bool video = hasCurrent && playerWindowIsVideo(s.entries[s.current]);
  std::string info = strCat(s.entries.empty() ? 0 : s.current + 1, "/", s.entries.size(), "  ",
                            video ? "VIDEO" : "AUDIO", "  ", Fixed{currentSpeed(s), 2}, "x");
  drawWindowText(info, 24, 150, 12, video ? kVideo : kDim);

  const float M = std::min(H - 380.0f, 200.0f);
  drawBars(s, L, M);

  const int y1 = static_cast<int>(180.0f + M + 20.0f);
  const int y2 = y1 + 50;
  const int c = static_cast<int>(L / 2.0f);
  // A button `dx` from the centre line, in whole pixels.
  auto at = [c](int dx, int y, int w, int h) {
    return Rectangle{float(c + dx), float(y), float(w), float(h)};
  };
  if (playerWindowButton("|<<", at(-150, y1, 50, 40), kPanel, false)) playerWindowPrevious(s);
  if (playerWindowButton(s.playing ? "||" : ">", at(-60, y1, 80, 40), kAccent, s.playing))
    playerWindowTogglePlay(s);
  if (playerWindowButton(">>|", at(60, y1, 50, 40), kPanel, false)) playerWindowNext(s);
  if (playerWindowButton("SHF", at(140, y1, 50, 40), {255, 216, 0, 255}, s.shuffle))
    s.shuffle = !s.shuffle;
  std::string speedLabel = strCat(Fixed{currentSpeed(s), 1}, "x");
  if (playerWindowButton(speedLabel, at(-150, y2, 50, 32), kVideo, s.speedIndex != 0))
    playerWindowCycleSpeed(s);
  if (playerWindowButton("SUBS", at(-80, y2, 60, 32), kOrange, s.subtitleAgent.running()))
    startSubtitleAgent(s);
  if (playerWindowButton("GET", at(0, y2, 50, 32), kOrange, s.downloadAgent.running()))
    startDownloadAgent(s);
  if (s.statusFrames > 0 && !s.statusText.empty())
    drawWindowText(s.statusText, 24, y1 + 92, 12, kOrange);

  drawPlaylist(s, L, P, H);

  // The wheel anywhere in the window scrolls the playlist by rows, no further than the last entry
  // in the last row shown.
  s.scroll = ui::wheelScrollOver({0, 0, W, H}, s.scroll, s.entries.size(), playlistRowsShown(H));
  drawWindowText("SPC:play N/P:trk S:shf /:srch X:rm .:spd U:subs D:dl Q:quit F:full", 24,
                 static_cast<int>(H - 22), 10, {255, 255, 255, 35});
  EndDrawing();
}

}  // namespace

bool playerChildEnded(Child& child) {
  auto exit = child.pollExit();
  if (exit && !*exit) return false;
  if (!exit) child.release();
  return true;
}

void setPlayerWindowStatus(PlayerWindowState& state, std::string_view text) {
  state.statusText = std::string(ui::cutBytes(text, kPlayerWindowStatusMax));
  state.statusFrames = kPlayerWindowStatusFrames;
}

bool playerWindowIsVideo(std::string_view path) {
  static constexpr std::string_view kVideoExtensions[] = {".mp4", ".mkv", ".avi", ".webm",
                                                          ".mov", ".flv", ".wmv"};
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || path.size() - dot > 8) return false;
  std::string ext = toLowerAscii(path.substr(dot));
  for (auto v : kVideoExtensions)
    if (ext == v) return true;
  return false;
}

std::optional<std::string> playerWindowSidecar(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string srt = strCat(path.substr(0, dot), ".srt");
  if (!pathExists(srt)) return std::nullopt;
  return srt;
}

std::string subtitlesFilter(std::string_view path) {
  // First level: the option value inside the filter's arguments.
  std::string value;
  for (char ch : path) {
    if (ch == '\\' || ch == '\'' || ch == ':') value.push_back('\\');
    value.push_back(ch);
  }
  // Second level: the filter graph, where commas, semicolons and brackets separate filters.
  std::string out = "subtitles=";
  for (char ch : value) {
    if (ch == '\\' || ch == '\'' || ch == '[' || ch == ']' || ch == ',' || ch == ';')
      out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

std::vector<std::string> playerWindowArgs(const std::string& ffplay, const std::string& path,
                                          double speed, const std::optional<std::string>& sidecar,
                                          bool hwaccel) {
  const bool changed = std::fabs(speed - 1.0) > 0.001;
  const bool video = playerWindowIsVideo(path);
  std::vector<std::string> args{ffplay};
  if (video) {
    if (hwaccel) args.insert(args.end(), {"-hwaccel", "auto"});
    args.insert(args.end(), {"-threads", "0", "-framedrop", "-sync", "audio", "-fast"});
    // ffplay applies only one -vf: subtitles and the timestamp change go into the same one.
    std::string vf;
    if (sidecar) vf = subtitlesFilter(*sidecar);
    if (changed) vf += strCat(vf.empty() ? "" : ",", "setpts=", Fixed{1.0 / speed, 3}, "*PTS");
    if (!vf.empty()) args.insert(args.end(), {"-vf", vf});
  } else {
    args.emplace_back("-nodisp");
  }
  if (changed) args.insert(args.end(), {"-af", strCat("atempo=", Fixed{speed, 2})});
  args.insert(args.end(), {"-autoexit", "-loglevel", "error", "-window_title",
                           std::string(baseName(path)), path});
  return args;
}

bool ffplayAcceptsHwaccel(const std::string& ffplay) {
  // "-version" ends the run at once; an ffplay that does not know the option fails before it.
  auto run =
      runQuiet({ffplay, "-hide_banner", "-hwaccel", "auto", "-version"}, {.timeout_seconds = 10});
  return run && *run == 0;
}

std::size_t playerWindowShuffleIndex(std::uint64_t seed, std::size_t count) {
  return static_cast<std::size_t>(drawBelow(seed, static_cast<std::uint64_t>(count)));
}

void playerWindowLaunch(PlayerWindowState& s) {
  stopPlayer(s);
  s.playing = false;
  if (s.entries.empty()) return;
  if (s.current >= s.entries.size()) s.current = 0;
  const std::string& path = s.entries[s.current];
  logInfo("play: ", singleLine(path));
  const bool video = playerWindowIsVideo(path);
  std::optional<std::string> sidecar = video ? playerWindowSidecar(path) : std::nullopt;
  std::string ffplay = resolveToolPath("ORRINDAL_FFPLAY_BIN", "ffplay");
  if (ffplay.empty()) {
    setPlayerWindowStatus(s, "ffplay resolve failed");
    return;
  }
  // As in the Player tab: a file that is not there is not handed to ffplay, and the list stops
  // on it as on any track that failed.
  if (!pathExists(path)) {
    logError("player: file not found: ", singleLine(path));
    setPlayerWindowStatus(s, "file not found");
    return;
  }
  if (video && !s.hwaccel) s.hwaccel = ffplayAcceptsHwaccel(ffplay);
  auto args = playerWindowArgs(ffplay, path, currentSpeed(s), sidecar, video && *s.hwaccel);
  if (auto started = s.player.start(args); !started) {
    logFfplayError(started.error());
    return;
  }
  s.playing = true;
  s.paused = false;
  s.framesSinceLaunch = 0;
  s.launchSpeed = currentSpeed(s);
  if (sidecar) setPlayerWindowStatus(s, "subtitles loaded");
  // The duration the end of the track is judged against; the last track's probe is ended.
  s.probe = Child{};
  s.probing = false;
  s.duration = 0;
  if (auto probe = startDurationProbe(path)) {
    s.probe = std::move(*probe);
    s.probing = true;
  } else {
    logWarn("player: probe spawn failed: ", probe.error());
  }
}

void playerWindowTogglePlay(PlayerWindowState& s) {
  if (s.playing) {
    stopPlayer(s);
    s.playing = false;
    s.paused = true;
  } else if (s.paused || !s.entries.empty()) {
    playerWindowLaunch(s);
  }
}

void playerWindowNext(PlayerWindowState& s) {
  if (s.entries.empty()) return;
  if (s.shuffle)
    s.current = playerWindowShuffleIndex(static_cast<std::uint64_t>(nowMillis()), s.entries.size());
  else
    s.current = (s.current + 1) % s.entries.size();
  playerWindowLaunch(s);
}

void playerWindowPrevious(PlayerWindowState& s) {
  if (s.entries.empty()) return;
  s.current = s.current == 0 ? s.entries.size() - 1 : s.current - 1;
  playerWindowLaunch(s);
}

void playerWindowRemove(PlayerWindowState& s, std::size_t index) {
  if (index >= s.entries.size()) return;
  s.entries.erase(s.entries.begin() + static_cast<std::ptrdiff_t>(index));
  if (s.entries.empty()) {
    stopPlayer(s);
    s.playing = false;
    s.current = 0;
  } else if (index == s.current) {
    if (s.current >= s.entries.size()) s.current = 0;
    playerWindowLaunch(s);
  } else if (index < s.current) {
    --s.current;
  }
}

void playerWindowCycleSpeed(PlayerWindowState& s) {
  s.speedIndex = (s.speedIndex + 1) % kPlayerWindowSpeeds.size();
  setPlayerWindowStatus(s, strCat("speed: ", Fixed{currentSpeed(s), 2}, "x (next track)"));
}

bool playerWindowButton(std::string_view label, Rectangle r, Color accent, bool active) {
  ui::loadFont(kButtonStyle.text);
  return ui::drawButton(label, r, accent, active, true, kButtonStyle);
}

void logFfplayError(Error e) { logError("ffplay: ", e); }

Result<> runPlayerWindow(const std::vector<std::string>& operands) {
  SetConfigFlags(FLAG_WINDOW_RESIZABLE | FLAG_MSAA_4X_HINT);
  InitWindow(1100, 700, "Orrindal Player");
  if (!IsWindowReady()) return Unexpected(Error::WindowInitFailed);
  FramePacer pacer(kPlayerWindowFps, kPlayerWindowIdleFps);
  // Esc is ours: it ends the query's typing and only otherwise closes the window.
  SetExitKey(KEY_NULL);

  // On the heap: GCC 12 cannot follow the nested optionals of a state on the stack and warns.
  const auto owned = std::make_unique<PlayerWindowState>();
  PlayerWindowState& s = *owned;
  for (const auto& arg : operands)
    if (!arg.starts_with('-')) s.entries.push_back(arg);
  if (!s.entries.empty()) playerWindowLaunch(s);

  while (!WindowShouldClose() && !s.quit) {
    pacer.beforeFrame(somethingMoves(s));
    handleKeys(s);
    checkTrackEnd(s);
    const bool announced = pollPlayerWindowAgents(s);
    if (s.statusFrames > 0 && !announced) --s.statusFrames;
    const std::uint32_t t = ++s.framesSinceLaunch;
    updateLevels(s, t);
    drawFrame(s);
  }
  stopPlayer(s);
  s.playing = false;
  s.entries.clear();
  // The agents keep running on their own; they are neither stopped nor waited for.
  s.subtitleAgent.release();
  s.downloadAgent.release();
  for (auto& a : s.formerAgents) a.release();
  ui::releaseFonts();  // the atlases go while the window is still open
  CloseWindow();
  return {};
}

}  // namespace orrindal
