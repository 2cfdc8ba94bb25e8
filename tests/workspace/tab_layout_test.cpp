// The workspace tabs' layouts as pure functions at the window sizes that matter (the minimum
// 800 x 600, a 1366 x 768 laptop, the 1440 x 980 start size and 1920 x 1080): no control over a
// sibling, none outside its parent, every one reachable by scrolling the tab; where the Parts'
// layout fits the panel, the tab is laid out at the panel's own height (nothing moves). Then the
// document tab row, and the texts of crowded tabs drawn at the minimum size stay in their boxes.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "tests/support/draw_trace.h"
#include "tests/support/layout_check.h"
#include "tests/support/test_support.h"
#include "workspace/editor.h"
#include "workspace/editor_layout.h"
#include "workspace/gui.h"
#include "workspace/recent_layout.h"
#include "workspace/recent_tab.h"
#include "workspace/settings_layout.h"
#include "workspace/talk_layout.h"
#include "workspace/talk_tab.h"

namespace orrindal {
namespace {

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{800, 600}, {1366, 768}, {1440, 980}, {1920, 1080}};

std::string faultsText(const std::vector<std::string>& faults) {
  std::string out;
  for (const auto& f : faults) out += "\n  " + f;
  return out;
}

Rectangle withHeight(Rectangle r, float h) { return {r.x, r.y, r.width, h}; }

TEST(TabLayouts, SettingsHoldsTogetherAtEverySize) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    const Rectangle panel = computeLayout(size.w, size.h).panel;
    const float content = settingsContentHeight(panel);
    const SettingsLayout l = settingsLayout(withHeight(panel, content));
    const auto faults =
        test::layoutFaults(settingsControls(l), withHeight(panel, content), panel.height);
    EXPECT_TRUE(faults.empty()) << faultsText(faults);
    // The bottom line sits below every field, inside the panel.
    for (const FieldSlot& f : l.fields) EXPECT_LT(f.box().y + f.box().height + 4, l.hint.y);
    EXPECT_LE(l.hint.y + 14, panel.y + content);
  }
  // A panel tall enough for the whole form is not stretched: the Parts' positions stay.
  const Rectangle tall{20, 90, 1400, 1400};
  EXPECT_EQ(settingsContentHeight(tall), 1400);
  EXPECT_EQ(settingsLayout(tall).hint.y, 90 + 1400 - 34);
}

TEST(TabLayouts, TalkHoldsTogetherAtEverySize) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    const Rectangle panel = computeLayout(size.w, size.h).panel;
    const float content = talkContentHeight(panel);
    const TalkLayout l = talkLayout(withHeight(panel, content));
    const auto faults =
        test::layoutFaults(talkControls(l, 24, 40), withHeight(panel, content), panel.height);
    EXPECT_TRUE(faults.empty()) << faultsText(faults);
    EXPECT_GE(l.bubbles, 1u);
    // The subtitle ends before the buttons it shares a row with.
    EXPECT_LT(l.subtitleRight, l.add.x);
    if (size.w >= 1366) {
      EXPECT_EQ(content, panel.height) << "fits: nothing moves";
    }
  }
}

TEST(TabLayouts, RecentHoldsTogetherAtEverySize) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    const Rectangle panel = computeLayout(size.w, size.h).panel;
    const float content = recentContentHeight(panel);
    const RecentLayout l = recentLayout(withHeight(panel, content));
    const auto faults =
        test::layoutFaults(recentControls(l, 24), withHeight(panel, content), panel.height);
    EXPECT_TRUE(faults.empty()) << faultsText(faults);
    // Three lines of transcript (size 16, 22 apart) fit the text area's insets.
    EXPECT_GE(l.area.height - 28, 3 * 22);
    EXPECT_LT(l.subtitleRight, l.refresh.x);
    if (size.w >= 1366) {
      EXPECT_EQ(content, panel.height) << "fits: nothing moves";
    }
  }
}

TEST(TabLayouts, EditorHoldsTogetherAtEverySizeWithAndWithoutThePreview) {
  for (const Size& size : kSizes) {
    for (bool preview : {false, true}) {
      SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) +
                   (preview ? " preview" : ""));
      const Rectangle panel = computeLayout(size.w, size.h).panel;
      const float content = editorContentHeight(panel);
      EXPECT_EQ(content, panel.height) << "the editor fits every size the window allows";
      const EditorLayout l = editorLayout(panel, preview);
      // Sixteen documents with long names: the row scrolls to show the current one.
      std::array<float, kEditorMaxDocs> widths;
      widths.fill(260);
      const DocTabRow row = docTabRow(widths, l.tabsX, l.tabsY, l.tabsRight, 0, 11, true, false);
      EXPECT_TRUE(row.tabs[11].shown);
      const auto faults = test::layoutFaults(editorControls(l, row, 40), panel, panel.height);
      EXPECT_TRUE(faults.empty()) << faultsText(faults);
      // The hint line is inside the panel, below the text area and its shadow.
      EXPECT_GE(l.hint.y, l.area.y + l.area.height + 4);
      EXPECT_LE(l.hint.y + 13, panel.y + panel.height - 2);
    }
  }
}

TEST(DocTabRow, ScrollsToTheCurrentTabAndKeepsTheCloseMarkClearOfTheDirtyMark) {
  // A label 50 wide with its mark 62: with a close mark the tab grows to 94 (the mark ends 2
  // before the close square, which starts 20 before the right edge); alone it keeps the Parts' 80.
  EXPECT_EQ(docTabWidth(40, 52, false), 80);
  EXPECT_EQ(docTabWidth(50, 62, true), 94);
  EXPECT_EQ(docTabWidth(100, 112, false), 130);

  struct Case {
    const char* name;
    std::size_t count;
    float width;
    std::uint64_t first, current;
    bool follow;
    std::uint64_t firstAfter;
  };
  // Row from x 0 to 500 with the "+" (30 wide): 100-wide tabs take 104 each.
  const Case cases[] = {
      {"all fit: from the first", 4, 100, 2, 3, true, 0},
      {"current beyond the right end", 10, 100, 0, 7, true, 4},
      {"current before the first shown", 10, 100, 5, 2, true, 2},
      {"no follow keeps the wheel's place", 10, 100, 3, 0, false, 3},
      {"never past the last full row", 10, 100, 9, 9, false, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> widths(c.count, c.width);
    const DocTabRow row = docTabRow(widths, 0, 8, 500, c.first, c.current, c.follow, true);
    EXPECT_EQ(row.first, c.firstAfter);
    if (c.follow) {
      EXPECT_TRUE(row.tabs[c.current].shown);
    }
    float last = 0;
    for (std::size_t i = 0; i < c.count; ++i) {
      if (!row.tabs[i].shown) continue;
      EXPECT_GE(row.tabs[i].rect.x, last);
      last = row.tabs[i].rect.x + row.tabs[i].rect.width;
    }
    ASSERT_TRUE(row.plusShown);
    EXPECT_LE(last, row.plus.x);
    EXPECT_LE(row.plus.x + row.plus.width, 500);
  }
  // A single tab wider than the row is narrowed to leave the "+" its room.
  const std::vector<float> huge{900};
  const DocTabRow one = docTabRow(huge, 0, 8, 500, 0, 0, true, true);
  EXPECT_LE(one.tabs[0].rect.x + one.tabs[0].rect.width, one.plus.x);
}

// Every text drawn in one frame of `draw` in an 800 x 600 window lies inside `inside`.
void expectTextsInside(const std::function<void()>& draw, Rectangle inside) {
  auto trace = test::traceOneFrame({}, draw, 800, 600, "layout");
  int texts = 0;
  for (const auto& op : trace) {
    if (op.kind != gfx::DrawKind::Text || op.text.empty()) continue;
    ++texts;
    EXPECT_GE(op.rec.x, inside.x) << op.text;
    EXPECT_LE(op.rec.x + op.rec.width, inside.x + inside.width) << op.text;
  }
  EXPECT_GT(texts, 0);
}

TEST(TabTexts, LongTitlesPreviewsAndNamesStayInsideTheirBoxesAtTheMinimumSize) {
  const Rectangle panel = computeLayout(800, 600).panel;
  const std::string longText(300, 'W');
  const std::string words = "a long line of words that will never fit the row it belongs to at all";

  TalkTabState talk;
  ConversationSummary c;
  c.id = std::string(96, '7');
  c.title = longText.substr(0, 72);
  c.preview = words + " " + words;
  c.language = "en";
  c.message_count = 2;
  talk.conversations.push_back(c);
  talk.loaded_id.assign(c.id);  // nothing to read from disk
  talk.messages.push_back({"user", words + words, "english-as-spoken", 1});
  const TalkLayout tl = talkLayout({panel.x, panel.y, panel.width, talkContentHeight(panel)});
  expectTextsInside([&] { drawTalkTab(talk, panel, [](std::string_view, Color) {}); },
                    {panel.x, panel.y, panel.width, panel.height});
  // The title stops before the language tag in its row.
  auto trace = test::traceOneFrame(
      {}, [&] { drawTalkTab(talk, panel, [](std::string_view, Color) {}); }, 800, 600, "talk");
  float titleRight = -1, langX = -1;
  for (const auto& op : trace) {
    if (op.kind != gfx::DrawKind::Text) continue;
    if (op.text == "en") langX = op.rec.x;
    if (op.text.starts_with("WWW") && op.rec.y < tl.list.y + 40)
      titleRight = op.rec.x + op.rec.width;
  }
  ASSERT_GT(langX, 0);
  EXPECT_LT(titleRight, langX);

  std::vector<HistoryEntry> items{
      {"1700000000000000000-" + longText, longText, words + words, true}};
  std::uint64_t selection = 0, scroll = 0;
  auto editor = std::make_unique<EditorState>();
  Config config = defaultConfig();
  expectTextsInside(
      [&] {
        drawRecentTab(config, {items, selection, scroll}, *editor, panel,
                      [](std::string_view, Color) {});
      },
      {panel.x, panel.y, panel.width, panel.height});
}

// Below the smallest size the window asks for (tiling window managers ignore it), down to 1 x 1:
// every tab's layout and drawing run there, each tab in turn with the preview off and on, and
// the window still closes with the restored draft's text kept. A layout that loops on a negative
// width hangs this test.
TEST(TinyWindows, EveryTabRunsAndTheWindowClosesWithTheDraftKept) {
  struct Case {
    int w, h;
  };
  const Case cases[] = {{1, 1}, {40, 30}, {300, 400}, {330, 400}, {360, 400}, {799, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    test::TempDir home;
    test::ScopedEnv homeVar("HOME", home.path());
    test::ScopedEnv profileVar("USERPROFILE", std::nullopt);
    const std::string draft = home.write(".orrindal/editor-draft.txt", "abc", 0600);
    Config config = defaultConfig();
    GuiRunOptions options;
    bool started = false;
    std::vector<GuiTab> drawn;
    std::vector<bool> previews;
    long frames = 0;
    options.after_frame = [&](const GuiState& s) {
      ++frames;
      if (started) {
        if (drawn.empty() || drawn.back() != s.tab || previews.back() != s.editor.preview) {
          drawn.push_back(s.tab);
          previews.push_back(s.editor.preview);
        }
      } else if (s.data_ready.load() && s.player_ready.load()) {
        started = true;
        // Every tab with the preview off, then with it on; a click in the corner on each.
        gfx::InputScript keys;
        long f = gfx::windowState().frames + 2;
        for (bool preview : {false, true}) {
          if (preview) {
            keys.at(f++).tap(KEY_F1);
            keys.at(f++).keyDown(KEY_LEFT_CONTROL).tap(KEY_P).keyUp(KEY_LEFT_CONTROL);
          }
          for (int key : {KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5}) {
            keys.at(f++).tap(key);
            keys.at(f++).mouseMove(0, 0).click(MOUSE_BUTTON_LEFT);
            keys.at(f++);
          }
        }
        keys.at(f + 2).requestClose();
        gfx::addScriptedInput(keys);
      }
      if (frames > 5000) gfx::requestWindowClose();  // never hang on a lost close
    };
    gfx::useScriptedPlatform({}, {.monitors = {{0, 0, c.w, c.h}}});
    const auto result = runGui(config, options);
    gfx::useRealPlatform();
    EXPECT_TRUE(result.has_value());
    EXPECT_LT(frames, 5000);
    // Every tab was shown with the preview off and on.
    for (GuiTab tab : kTabBarOrder) {
      for (bool preview : {false, true}) {
        bool seen = false;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
          seen = seen || (drawn[i] == tab && previews[i] == preview);
        }
        EXPECT_TRUE(seen) << tabLabel(tab) << (preview ? " with the preview" : "");
      }
    }
    EXPECT_EQ(test::readFile(draft), "abc");
  }
}

}  // namespace
}  // namespace orrindal
