// The data loader's pieces: the editor draft (cut, missing, empty, a folder, no home) and the
// Recent list's failure warning.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "workspace/gui_loaders.h"

namespace orrindal {
namespace {

TEST(EditorDraft, LoadsAtMostTheFirst65535BytesAndWarnsOnlyForRealFailures) {
  struct Case {
    const char* name;
    std::optional<std::string> draft;  // nothing: no file
    bool draftIsFolder;
    bool noHome;
    std::size_t loaded;
    std::string log;
  };
  std::string big(70'000, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::vector<Case> cases{
      {"70,000 bytes", big, false, false, 65'535, ""},
      {"short", std::string("notes\n"), false, false, 6, ""},
      {"empty", std::string(), false, false, 0, ""},
      {"missing", std::nullopt, false, false, 0, ""},
      {"a folder", std::nullopt, true, false, 0,
       "warning: editor draft load failed: error.IsDir\n"},
      {"no home", std::nullopt, false, true, 0,
       "warning: editor draft load failed: error.NoHomeDir\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    test::ScopedEnv h("HOME", c.noHome ? std::nullopt : std::optional(home.path()));
    test::ScopedEnv u("USERPROFILE", std::nullopt);
    if (c.draft) home.write(".orrindal/editor-draft.txt", *c.draft);
    if (c.draftIsFolder) home.write(".orrindal/editor-draft.txt/inside", "x");
    std::vector<char> doc(65'535, '\0');
    test::StderrCapture err;
    std::size_t n = loadEditorDraft(doc);
    EXPECT_EQ(err.text(), c.log);
    EXPECT_EQ(n, c.loaded);
    if (c.draft) EXPECT_EQ(std::string(doc.data(), n), c.draft->substr(0, c.loaded));
  }
}

TEST(EditorDraft, PathFollowsUserprofileThenHome) {
  test::ScopedEnv h("HOME", "/home/h");
  {
    test::ScopedEnv u("USERPROFILE", "/profile");
    EXPECT_EQ(editorDraftPath().value(), "/profile/.orrindal/editor-draft.txt");
  }
  test::ScopedEnv u("USERPROFILE", std::nullopt);
  EXPECT_EQ(editorDraftPath().value(), "/home/h/.orrindal/editor-draft.txt");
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
