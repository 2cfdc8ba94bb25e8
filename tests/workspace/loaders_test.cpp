// The data loader: the Recent list, the browser's first listing and the draft in document 0
// (cut, or a folder or FIFO that warns), and the Recent list's failure warning.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "workspace/gui_loaders.h"
#include "workspace/gui_state.h"

namespace orrindal {
namespace {

TEST(DataLoader, FillsRecentBrowserAndDraftThenSetsItsFlag) {
  struct Case {
    const char* name;
    std::optional<std::string> draft;  // nothing: the draft path is a folder, or a FIFO
    std::size_t loaded;
    std::string log;
    bool fifo = false;
  };
  std::string big(70'000, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::vector<Case> cases{
      {"70,000 bytes", big, 65'535, ""},
      {"a folder", std::nullopt, 0, "warning: editor draft load failed: error.IsDir\n"},
      // Nothing ever writes into it: the loader must not wait, or the window never opens.
      {"a FIFO", std::nullopt, 0, "warning: editor draft load failed: error.NotRegularFile\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    test::ScopedEnv h("HOME", home.path());
    test::ScopedEnv u("USERPROFILE", std::nullopt);
    const std::string draftPath = home.file(".orrindal/editor-draft.txt");
    if (c.draft) {
      home.write(".orrindal/editor-draft.txt", *c.draft);
    } else if (c.fifo) {
      ::mkdir(home.file(".orrindal").c_str(), 0700);
      ASSERT_EQ(::mkfifo(draftPath.c_str(), 0600), 0);
    } else {
      home.write(".orrindal/editor-draft.txt/inside", "x");
    }
    home.write(".orrindal/audio-history/1700-cloud.txt", "hello");
    home.write(".orrindal/notes.md", "n");
    Config config = defaultConfig();
    auto state = std::make_unique<GuiState>();
    resetEditorState(state->editor);
    ASSERT_TRUE(pointBrowserAt(state->editor.browser, home.path() + "/.orrindal"));
    GuiInitParams params{&config, &state->recent, &state->editor, &state->data_ready, {}};
    test::StderrCapture err;
    EXPECT_TRUE(test::endsWhileFifoIsIdle(draftPath, [&] { loadGuiInitialState(params); }));
    EXPECT_EQ(err.text(), c.log);
    EXPECT_TRUE(state->data_ready.load());
    ASSERT_EQ(state->recent.size(), 1u);
    EXPECT_EQ(state->recent[0].transcript, "hello");
    const EditorDoc& doc = state->editor.docs[0];
    EXPECT_EQ(doc.text.size(), c.loaded);
    EXPECT_EQ(doc.cursor, c.loaded);
    EXPECT_FALSE(doc.dirty);
    if (c.draft) {
      EXPECT_EQ(doc.textView(), c.draft->substr(0, c.loaded));
    }
    bool listed = false;
    for (const auto& e : state->editor.browser.entries) listed |= e.nameView() == "notes.md";
    EXPECT_TRUE(listed);
  }
}

TEST(RecentList, AFailedListingWarnsAndGivesNothing) {
  test::TempDir home;
  Config config = defaultConfig();
  config.audio_history_dir = home.write("not-a-folder", "x");
  test::StderrCapture err;
  EXPECT_TRUE(loadRecentList(config).empty());
  EXPECT_EQ(err.text(), "warning: history load failed: error.NotDir\n");
}

TEST(RecentList, TakesTheNewest24) {
  test::TempDir home;
  Config config = defaultConfig();
  config.audio_history_dir = home.path() + "/h";
  for (int i = 0; i < 30; ++i) {
    home.write("h/" + std::to_string(1000 + i) + "-cloud.txt", "t" + std::to_string(i));
  }
  auto list = loadRecentList(config);
  ASSERT_EQ(list.size(), 24u);
  EXPECT_EQ(list.front().name, "1029-cloud");
  EXPECT_EQ(list.back().name, "1006-cloud");
}

}  // namespace
}  // namespace orrindal
