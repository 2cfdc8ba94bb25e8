// The Settings tab: focus and typing, TTS Steps parsing, applying the form to the Config and the
// file, the form set-up with the Model Path prefill, the download card's states, and the layouts
// for the two width thresholds.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "speech/model_download.h"
#include "tests/support/draw_trace.h"
#include "tests/support/test_support.h"
#include "workspace/gui.h"
#include "workspace/settings_layout.h"
#include "workspace/settings_tab.h"

namespace orrindal {
namespace {

using gfx::DrawKind;
using gfx::DrawOp;
using gfx::InputScript;

// A temporary home with a fresh form state.
struct Home {
  // The directory is declared before the environment overrides, so it exists before HOME points at
  // it; members are destroyed in reverse order, so HOME is restored before the directory is
  // removed.
  test::TempDir dir;
  test::ScopedEnv home{"HOME", dir.path()};
  test::ScopedEnv profile{"USERPROFILE", std::nullopt};
  std::unique_ptr<GuiState> state = std::make_unique<GuiState>();
  Config config = defaultConfig();
  // Where a settings save lands under the temporary home; tests check whether this file exists to
  // tell if a save happened.
  std::string configFile() const { return dir.file(".orrindal/config.json"); }
};

// Runs `step` inside one frame of a scripted window whose first poll delivers `input`; returns
// that frame's draw trace.
std::vector<DrawOp> oneFrame(InputScript input, const std::function<void()>& step) {
  // Every frame here runs in a 1440 x 980 window labelled "settings"; the returned trace is what
  // the tests search for drawn text and positions.
  return test::traceOneFrame(std::move(input), step, 1440, 980, "settings");
}

// Finds the first Text op whose string equals `text` exactly, or nullptr; a label cut short with
// "..." will not match, so callers that allow truncation check prefixes themselves.
const DrawOp* textOp(const std::vector<DrawOp>& t, const std::string& text) {
  for (const auto& op : t) {
    if (op.kind == DrawKind::Text && op.text == text) return &op;
  }
  return nullptr;
}

TEST(SettingsInput, TabAndShiftTabCycleThroughTheSeventeenFields) {
  struct Case {
    int from;
    bool shift;
    int to;
  };
  // Focus -1 means no field is focused: Tab from there goes to the first field (0) and Shift+Tab
  // to the last (16), and both directions wrap at the ends, e.g. 16 + Tab gives 0 and 0 +
  // Shift+Tab gives 16.
  for (const Case& c : {Case{-1, false, 0}, Case{-1, true, 16}, Case{16, false, 0},
                        Case{0, true, 16}, Case{5, false, 6}, Case{5, true, 4}}) {
    Home h;
    h.state->settings_focus = c.from;
    // Editing is turned on first, so the final check shows that a Tab ends editing as well as
    // moving the focus.
    h.state->editing() = true;
    InputScript in;
    in.at(0);
    if (c.shift) in.keyDown(KEY_RIGHT_SHIFT);
    in.tap(KEY_TAB);
    oneFrame(in, [&] { settingsInputStep(*h.state, h.config); });
    EXPECT_EQ(h.state->settings_focus, c.to) << c.from << (c.shift ? " shift" : "");
    EXPECT_FALSE(h.state->editing());
  }
}

TEST(SettingsInput, TypingBackspaceAndEnter) {
  struct Case {
    const char* name;
    int focus;
    std::string before;
    InputScript keys;
    std::string after;
    bool saved;
  };
  // Byte limits: with 510 bytes in the field, "b" becomes byte 511 and "c" would be byte 512, so
  // it is dropped; the two-byte é would also end at byte 512 and is dropped whole, never split.
  // Caret trace for "aéc": the caret starts at the end, two Lefts step over "c" and both bytes of
  // é to sit after "a", "b" gives "abéc", Delete removes é, and Home then ">" gives ">abc".
  std::vector<Case> cases{
      {"typed characters inserted as UTF-8", 2, "e", InputScript().at(0).type("n\xc3\xa9!"),
       "en\xc3\xa9!", false},
      {"a 512th byte is dropped", 2, std::string(510, 'a'), InputScript().at(0).type("bc"),
       std::string(510, 'a') + "b", false},
      {"a character that does not fit whole is dropped", 2, std::string(510, 'a'),
       InputScript().at(0).type("\xc3\xa9"), std::string(510, 'a'), false},
      {"backspace removes a whole character", 2, "ab\xc3\xa9",
       InputScript().at(0).tap(KEY_BACKSPACE), "ab", false},
      {"the caret keys, then typing and delete at the caret", 2,
       "a\xc3\xa9"
       "c",
       InputScript()
           .at(0)
           .tap(KEY_LEFT)
           .tap(KEY_LEFT)
           .type("b")
           .tap(KEY_DELETE)
           .tap(KEY_HOME)
           .type(">"),
       ">abc", false},
      {"ctrl+backspace empties", 2, "abc",
       InputScript().at(0).keyDown(KEY_LEFT_CONTROL).tap(KEY_BACKSPACE), "", false},
      {"ctrl released within the frame still counts", 2, "abc",
       InputScript()
           .at(0)
           .keyDown(KEY_LEFT_CONTROL)
           .tap(KEY_BACKSPACE)
           .keyUp(KEY_LEFT_CONTROL)
           .type("d"),
       "d", false},
      {"enter without focus does nothing", -1, "x", InputScript().at(0).tap(KEY_ENTER), "x", false},
      {"enter saves", 2, "de", InputScript().at(0).tap(KEY_ENTER), "de", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    // Field 2 is the one whose text, on save, becomes config.language.
    h.state->settings[2].assign(c.before);
    h.state->settings_focus = c.focus;
    oneFrame(c.keys, [&] { settingsInputStep(*h.state, h.config); });
    EXPECT_EQ(h.state->settings[2].view(), c.after);
    // Each case starts in a new empty home, so the config file exists only when Enter triggered a
    // save.
    EXPECT_EQ(test::fileExists(h.configFile()), c.saved);
    if (c.saved) {
      EXPECT_EQ(h.config.language, c.after);
      EXPECT_EQ(h.state->status.view(), "Settings saved");
    }
  }
}

TEST(SettingsInput, KeysAndCharactersOfOneFrameActInTheirOrder) {
  Home h;
  h.state->settings_focus = 2;
  // All input arrives in one frame, yet it is applied in script order: "x" goes to field 2 before
  // Tab moves the focus, and "y" goes to field 3 after it.
  oneFrame(InputScript().at(0).type("x").tap(KEY_TAB).type("y").tap(KEY_ENTER),
           [&] { settingsInputStep(*h.state, h.config); });
  EXPECT_EQ(h.state->settings[2].view(), "x");
  EXPECT_EQ(h.state->settings[3].view(), "y");
  EXPECT_EQ(h.config.wake_words, "y");  // the Enter after both saved both
  EXPECT_EQ(h.config.language, "x");
}

TEST(SettingsInput, APressInAFieldPutsTheCaretAtTheNearestCharacter) {
  Home h;
  TextField f;
  f.assign("Wi\xc3\xa9m");
  // The press positions assume the field's text starts 12 past its left edge at x 40.
  const float x = 40 + 12;
  float wi = 0, wie = 0;  // widths in the window's font
  // Widths are measured inside a frame so they use the window's font, the same one the field draws
  // with.
  oneFrame({}, [&] {
    wi = measureUiText("Wi", 18);
    wie = measureUiText("Wi\xc3\xa9", 18);
  });
  struct Case {
    float at;
    std::size_t caret;
  } cases[] = {{x + 1, 0}, {x + wi + 1, 2}, {x + wie - 1, 4}, {x + 280, 5}};
  for (const auto& c : cases) {
    int focus = -1;
    oneFrame(InputScript().at(0).mouseMove(c.at, 140).click(MOUSE_BUTTON_LEFT),
             [&] { drawTextField(f, "Language", 40, 100, 300, focus, 2); });
    EXPECT_EQ(focus, 2);
    EXPECT_EQ(f.caret, c.caret) << c.at;
  }

  // A focused field whose text runs past the box shows it from a later character on, the caret
  // at the end in sight: a press maps from the first character shown, not from the text's start.
  TextField longField;
  longField.assign("/home/ann/a/very/long/folder/name/that/never/fits/the/box/tail");
  int focus = 2;
  std::size_t first = 0;
  float firstWidth = 0;
  oneFrame({}, [&] {
    // Asks which byte the 200-wide focused box starts showing from, with the caret at the end kept
    // in sight.
    first = ui::textBoxFirstShown(200, longField.view(), true, longField.caret, kTextFieldStyle);
    firstWidth = measureUiText(longField.view().substr(first, 1), 18);
  });
  ASSERT_GT(first, 0u);
  // A press 1 short of the first shown character's right edge is nearer its end, so the caret goes
  // just after it, at first + 1, rather than near the text's start.
  oneFrame(InputScript().at(0).mouseMove(x + firstWidth - 1, 140).click(MOUSE_BUTTON_LEFT),
           [&] { drawTextField(longField, "Language", 40, 100, 200, focus, 2); });
  EXPECT_EQ(longField.caret, first + 1);
}

TEST(SettingsApply, TtsStepsParsing) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  // Accepted: plain digits, a leading "+", underscores between digits, and values up to
  // 4294967295. Zero, empty text, letters, a leading or trailing underscore, a minus sign, a
  // leading space and 4294967296 all fall back to 4.
  for (const Case& c : {Case{"100", 100}, Case{"0", 4}, Case{"", 4}, Case{"abc", 4}, Case{"+7", 7},
                        Case{"1_000", 1000}, Case{"_1", 4}, Case{"1_", 4}, Case{"-1", 4},
                        Case{" 5", 4}, Case{"4294967295", 4294967295u}, Case{"4294967296", 4}}) {
    EXPECT_EQ(parseTtsSteps(c.text), c.value) << c.text;
  }
}

TEST(SettingsApply, TheFormReplacesTheConfigAndTheFile) {
  Home h;
  // An empty snippets hotkey comes back from apply as "ctrl+shift+alt+s".
  h.config.snippets_hotkey = "";
  // This value has no field on the form, so the apply must keep it unchanged.
  h.config.remote_docs_dir = "/docs";
  initSettingsForm(*h.state, h.config);
  auto& f = h.state->settings;
  // An empty API key comes out as no value at all, not as an empty string.
  f[kFieldApiKey].assign("");
  f[kFieldApiUrl].assign("");
  f[kFieldGeminiKey].assign("g-key");
  f[kFieldTtsSteps].assign("0");
  f[kFieldVoice].assign("M2");
  // With both flags true, the result is local mode with voice activation on, as checked below.
  ASSERT_TRUE(applySettingsAndSave(h.config, f, true, true, h.state->status));
  EXPECT_EQ(h.state->status.view(), "Settings saved");
  auto loaded = loadConfig(h.configFile());
  ASSERT_TRUE(loaded);
  // The same values must hold both in memory and in the file read back, so save and load agree.
  for (const Config* c : {&h.config, &*loaded}) {
    EXPECT_FALSE(c->api_key.has_value());
    EXPECT_EQ(c->api_url, "");
    EXPECT_EQ(c->gemini_api_key, "g-key");
    EXPECT_EQ(c->tts_steps, 4u);
    EXPECT_EQ(c->tts_voice, "M2");
    EXPECT_EQ(c->snippets_hotkey, "ctrl+shift+alt+s");
    EXPECT_EQ(c->remote_docs_dir, "/docs");
    EXPECT_EQ(c->mode, TranscriptionMode::local);
    EXPECT_TRUE(c->voice_activation_enabled);
    EXPECT_EQ(c->hotkey, "ctrl+shift+d");
  }
  EXPECT_TRUE(h.config.owns_strings);

  // A kept snippets hotkey, cloud mode, and a save that fails: the Config holds the new values.
  h.config.snippets_hotkey = "ctrl+k";
  test::writeFile(h.dir.file("file"), "x");
  // HOME now names a regular file, so creating the config folder beneath it fails, and the status
  // carries the error name.
  test::ScopedEnv broken("HOME", h.dir.file("file"));
  f[kFieldApiKey].assign("sk-1");
  // The save fails, but the apply has already taken effect: the new key, the kept hotkey and cloud
  // mode all stay in the Config.
  EXPECT_FALSE(applySettingsAndSave(h.config, f, false, false, h.state->status));
  EXPECT_EQ(h.state->status.view(), "Save failed: error.NotDir");
  EXPECT_EQ(h.config.api_key, "sk-1");
  EXPECT_EQ(h.config.snippets_hotkey, "ctrl+k");
  EXPECT_EQ(h.config.mode, TranscriptionMode::cloud);
}

TEST(SettingsForm, FilledFromTheConfigWithTheDefaultModelAsFallback) {
  struct Case {
    const char* name;
    bool completeDefault;
    bool configuredReady;
    bool expectDefault;
  };
  for (const Case& c : {Case{"complete default folder", true, false, true},
                        Case{"configured model ready", true, true, false},
                        Case{"no default folder", false, false, false}}) {
    SCOPED_TRACE(c.name);
    Home h;
    // The default model folder under the temporary home; it counts as complete only when all three
    // files below are present.
    const std::string def = h.dir.path() + "/.orrindal/models/parakeet-ctc-0.6b";
    if (c.completeDefault) {
      for (const char* n : {"vocab.txt", "model.onnx", "model.onnx.data"}) {
        h.dir.write(std::string(".orrindal/models/parakeet-ctc-0.6b/") + n, "x");
      }
    }
    // Either an existing file or a path never created, so the prefill can tell a ready model from
    // a missing one.
    h.config.model_path =
        c.configuredReady ? h.dir.write("mine.onnx", "x") : h.dir.file("gone.onnx");
    h.config.mode = TranscriptionMode::cloud;
    h.config.api_key = "sk";
    h.config.tts_steps = 12;
    initSettingsForm(*h.state, h.config);
    const auto& f = h.state->settings;
    // A complete default folder replaces a missing configured path with its model.onnx. A ready
    // configured model is kept, and with no default folder the missing configured path is shown
    // unchanged.
    EXPECT_EQ(f[kFieldModelPath].view(),
              c.expectDefault ? def + "/model.onnx" : *h.config.model_path);
    EXPECT_EQ(f[kFieldApiKey].view(), "sk");
    EXPECT_EQ(f[kFieldApiUrl].view(), h.config.api_url);
    EXPECT_EQ(f[kFieldTtsSteps].view(), "12");
    EXPECT_EQ(f[kFieldAudioHistoryDir].view(), "");
    // Cloud mode in the Config shows as local_mode off in the form.
    EXPECT_FALSE(h.state->local_mode);
    EXPECT_FALSE(h.state->voice_activation);
  }
}

// The download status is shared by the whole process through modelDownloadStatus(), so each test
// resets it to idle afterwards, under its lock, and no later test sees a leftover state.
class DownloadCard : public ::testing::Test {
 protected:
  void TearDown() override {
    auto& st = modelDownloadStatus();
    std::lock_guard lock(st.lock);
    st.state.store(ModelDownloadState::idle);
    st.bytes_done = 0;
    st.message.clear();
  }
  static void setDownload(ModelDownloadState state, std::uint64_t bytes, std::string message) {
    auto& st = modelDownloadStatus();
    std::lock_guard lock(st.lock);
    st.state.store(state);
    st.bytes_done = bytes;
    st.message = std::move(message);
    st.part_path.clear();
  }
};

TEST_F(DownloadCard, EachStateShowsItsButtonAndText) {
  struct Case {
    const char* name;
    ModelDownloadState state;
    std::uint64_t bytes;
    std::string message;
    bool modelReady;
    std::string button, text;
    Color textColor;
  };
  // The running case's byte count is one past 42% of kModelTotalBytes, so the whole percentage
  // shown is 42. The done case has no button label to check, only the green ready text.
  std::vector<Case> cases{
      {"failed, no message", ModelDownloadState::failed, 0, "", false, "Retry Download",
       "Download failed", kFailure},
      {"failed with message", ModelDownloadState::failed, 0,
       "download failed: error.DownloadFailed", false, "Retry Download",
       "download failed: error.DownloadFailed", kFailure},
      {"running at 42%", ModelDownloadState::running, kModelTotalBytes * 42 / 100 + 1, "", false,
       "Downloading 42%", "Fetching Parakeet (~2362 MB). You can keep using cloud mode meanwhile.",
       kTextSecondary},
      {"idle, not ready", ModelDownloadState::idle, 0, "", false, "Download Model (2362 MB)",
       "Free, offline, no account. Sets Model Path for you.", kTextSecondary},
      {"done, ready", ModelDownloadState::done, 0, "", true, "", "Local model ready", kSuccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    setDownload(c.state, c.bytes, c.message);
    // The ready case needs a configured model path that exists as a file.
    if (c.modelReady) h.config.model_path = h.dir.write("model.onnx", "x");
    initSettingsForm(*h.state, h.config);
    // Wide enough that the card's longest text is drawn whole (the built-in font is wide).
    h.state->layout = computeLayout(1920, 1080);
    auto trace = oneFrame({}, [&] { drawSettingsTab(*h.state, h.config); });
    // A label counts as shown if it is drawn whole, or if a drawn text of at least 8 bytes is a
    // prefix of it, as happens when the button cuts the label short.
    if (!c.button.empty()) {
      // The label, or as much of it as its button holds followed by "...".
      bool shown = textOp(trace, c.button) != nullptr;
      for (const auto& op : trace) {
        shown = shown ||
                (op.kind == DrawKind::Text && op.text.size() >= 8 && c.button.starts_with(op.text));
      }
      EXPECT_TRUE(shown) << c.button;
    }
    // The other state's button label must not be drawn anywhere in the frame.
    for (const char* other : {"Retry Download", "Download Model (2362 MB)"}) {
      if (c.button != other) {
        EXPECT_EQ(textOp(trace, other), nullptr) << other;
      }
    }
    const DrawOp* text = textOp(trace, c.text);
    ASSERT_NE(text, nullptr);
    // Only the red and green channels are compared; that is enough to tell the failure, secondary
    // and success colours apart.
    EXPECT_EQ(text->color.r, c.textColor.r);
    EXPECT_EQ(text->color.g, c.textColor.g);
  }
}

TEST_F(DownloadCard, ClicksOnLocalAndOnTheCardWhileADownloadRuns) {
  // A running download: the card's button is disabled, and "Local" only repeats the status
  // (no second worker starts; the state stays as the test set it).
  setDownload(ModelDownloadState::running, 0, "");
  Home h;
  initSettingsForm(*h.state, h.config);
  h.state->local_mode = false;
  h.state->layout = computeLayout(1440, 980);
  const Rectangle& p = h.state->layout.panel;
  // Left edge of the right column: the panel's x plus (width - 62) / 2 + 40, the same formula the
  // layout test checks for "Capture".
  const float R = p.x + static_cast<float>((static_cast<int>(p.width) - 62) / 2 + 40);
  // The Model Path row of the right column: c = s, field at c + 100, card at its end - 12.
  const float cardY = p.y + 102 + 100 + 80 - 12;
  oneFrame(InputScript().at(0).mouseMove(R + 20, cardY + 10).click(MOUSE_BUTTON_LEFT),
           [&] { drawSettingsTab(*h.state, h.config); });
  // A press on the disabled button leaves the status empty.
  EXPECT_TRUE(h.state->status.text.empty());
  // This press lands on the Local choice in the left column, near the top of the content.
  oneFrame(InputScript().at(0).mouseMove(p.x + 40, p.y + 102 + 60).click(MOUSE_BUTTON_LEFT),
           [&] { drawSettingsTab(*h.state, h.config); });
  EXPECT_TRUE(h.state->local_mode);
  EXPECT_EQ(h.state->status.view(), "Downloading local model (~2362 MB)...");
  // The state is still the running one the test set, so choosing Local while a download runs
  // starts no new one.
  EXPECT_EQ(modelDownloadState(), ModelDownloadState::running);
}

TEST(SettingsLayout, ColumnsAndTheSaveButtonFollowThePanelWidth) {
  struct Case {
    int pw;
    bool twoColumns, saveAtTop, hotkeysSideBySide;
  };
  // Thresholds: two columns down to a 964-wide panel and one column at 963. The save button at the
  // top and the hotkeys side by side both hold at 804 and both change at 803.
  for (const Case& c :
       {Case{1000, true, true, true}, Case{964, true, true, true}, Case{963, false, true, true},
        Case{804, false, true, true}, Case{803, false, false, false}}) {
    SCOPED_TRACE(c.pw);
    Home h;
    initSettingsForm(*h.state, h.config);
    const float px = 20, py = 90;
    h.state->layout.panel = {px, py, static_cast<float>(c.pw), 1400};
    auto trace = oneFrame({}, [&] { drawSettingsTab(*h.state, h.config); });
    const float L = px + 22;
    // Content starts 102 below the panel top, and 50 lower when the save button leaves the top
    // row.
    const float s = py + 102 + (c.saveAtTop ? 0 : 50);
    const DrawOp* capture = textOp(trace, "Capture");
    ASSERT_NE(capture, nullptr);
    if (c.twoColumns) {
      EXPECT_EQ(capture->rec.x, px + static_cast<float>((c.pw - 62) / 2 + 40));
      EXPECT_EQ(capture->rec.y, s);
    } else {
      EXPECT_EQ(capture->rec.x, L);
      // In one column, "Capture" sits below the left column's content: 100, plus four rows of 80,
      // plus 24.
      EXPECT_EQ(capture->rec.y, s + 100 + 4 * 80 + 24);  // below "Language"
    }
    EXPECT_EQ(textOp(trace, "Connection")->rec.y, s);
    EXPECT_EQ(textOp(trace, "Save Settings")->rec.y, c.saveAtTop ? py + 30 : py + 86);
    const DrawOp* conversation = textOp(trace, "Conversation");
    const DrawOp* dictate = textOp(trace, "Dictate");
    if (c.hotkeysSideBySide) {
      // Side by side, "Conversation" starts at px + (pw - 56) / 2 + 34 on Dictate's row; otherwise
      // it sits at the left edge, one 80 row below Dictate.
      EXPECT_EQ(conversation->rec.x, px + static_cast<float>((c.pw - 56) / 2) + 34);
      EXPECT_EQ(conversation->rec.y, dictate->rec.y);
    } else {
      EXPECT_EQ(conversation->rec.x, L);
      EXPECT_EQ(conversation->rec.y, dictate->rec.y + 80);
    }
  }
}

TEST(SettingsScroll, TheFocusedFieldComesIntoViewAndHiddenFieldsTakeNoClicks) {
  Home h;
  initSettingsForm(*h.state, h.config);
  h.state->layout = computeLayout(1366, 768);
  const Rectangle p = h.state->layout.panel;
  // At 1366 x 768 the form is taller than the panel, so the tab must scroll.
  const float content = settingsContentHeight(p);
  ASSERT_GT(content, p.height);
  // Layout at scroll zero over the full content height; field positions here are unscrolled, and
  // `shown` subtracts the current offset.
  const SettingsLayout at0 = settingsLayout({p.x, p.y, p.width, content});
  auto frame = [&](InputScript in) {
    oneFrame(std::move(in), [&] {
      // Each frame runs the input step and then the draw, so one frame is enough for a focus
      // change to show in the scroll offset checked afterwards.
      settingsInputStep(*h.state, h.config);
      drawSettingsTab(*h.state, h.config);
    });
  };
  auto shown = [&](int field) {
    const Rectangle f = at0.fields[static_cast<std::size_t>(field)].whole();
    const float top = f.y - h.state->scroll(GuiTab::settings).offset;
    return top >= p.y && top + f.height <= p.y + p.height;
  };

  // A click where the last field lies out of sight, below the panel, focuses nothing.
  const Rectangle hidden = at0.fields[kFieldHistory].box();
  ASSERT_GT(hidden.y, p.y + p.height);
  // The press is just below the panel's bottom, over where the field lies at scroll zero; the
  // field is out of sight there, so it must not take focus.
  frame(InputScript().at(0).mouseMove(hidden.x + 20, p.y + p.height + 10).click(MOUSE_BUTTON_LEFT));
  EXPECT_EQ(h.state->settings_focus, -1);

  // Shift+Tab focuses "TTS Steps" low in the right column: the tab scrolls to show it whole.
  frame(InputScript().at(0).keyDown(KEY_LEFT_SHIFT).tap(KEY_TAB));
  EXPECT_EQ(h.state->settings_focus, kFieldTtsSteps);
  EXPECT_GT(h.state->scroll(GuiTab::settings).offset, 0);
  EXPECT_TRUE(shown(kFieldTtsSteps));
  // Tab wraps to "API Key" near the top: back up.
  frame(InputScript().at(0).tap(KEY_TAB));
  EXPECT_EQ(h.state->settings_focus, kFieldApiKey);
  EXPECT_TRUE(shown(kFieldApiKey));
}

}  // namespace
}  // namespace orrindal
