// A private home folder for player tests, with an empty folder setting so that nothing outside
// the test (a real music folder) is detected.
#pragma once
#include <optional>
#include <string>

#include "player/player_state.h"
#include "tests/support/test_support.h"

namespace orrindal::test {

struct PlayerHome {
  TempDir dir;
  ScopedEnv profile{"USERPROFILE", std::nullopt};
  ScopedEnv home{"HOME", dir.path()};
  PlayerHome() { setPlayerFolders(PlayerFolders{dir.file("no-default-root"), {}, {}}); }
  ~PlayerHome() { setPlayerFolders(PlayerFolders{}); }
  std::string stateFile() const { return dir.file(".orrindal/player_playlist.m3u"); }
  void writeState(const std::string& text) const {
    dir.write(".orrindal/player_playlist.m3u", text);
  }
};

}  // namespace orrindal::test
