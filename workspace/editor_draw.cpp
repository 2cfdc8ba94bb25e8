// The Editor tab's drawing step: the file browser column, the document tabs with their close
// marks and "+" button, the formatting toolbar, the preview toggle, the text views and the hint.
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "ui/fixed_text.h"
#include "ui/list_cursor.h"
#include "workspace/editor.h"
#include "workspace/editor_layout.h"
#include "workspace/editor_ui.h"
#include "workspace/markdown_view.h"

namespace orrindal {
namespace {

// Colours of the browser column: its fill, the row under the mouse, file names, folder names, and
// the name on the selected row, which is drawn over the accent.
constexpr Color kColumnFill{20, 28, 39, 255};
constexpr Color kRowHover{34, 45, 61, 255};
constexpr Color kFileText{235, 240, 246, 255};
constexpr Color kFolderText{255, 183, 76, 255};
constexpr Color kSelectedText{16, 21, 30, 255};

// One toolbar button: its label, and the bytes insertBytes puts at the cursor. A snippet that no
// longer fits whole is cut at a character boundary.
struct ToolButton {
  const char* label;
  std::string_view insert;
};
// Button i is drawn in l.tools[i], so this table may hold at most kToolbarButtons (11) entries, in
// the same order as the layout's buttons.
constexpr ToolButton kToolbar[] = {
    {"H1", "# "},    {"H2", "## "},   {"H3", "### "},         {"B", "**text**"},
    {"I", "*text*"}, {"`", "`code`"}, {"Lnk", "[text](url)"}, {"Lst", "- "},
    {">", "> "},     {"HR", "---\n"}, {"[]", "- [ ] "},
};

// The folder is listed again here, before drawing, whenever reload is set. A listing error is
// ignored at this point, and the rows show whatever entries the browser then holds.
void drawBrowser(EditorState& state, const EditorLayout& l) {
  FileBrowser& b = state.browser;
  if (b.reload) (void)listBrowserDir(b);
  const Rectangle& col = l.browser;
  drawCard(col, kColumnFill, kCardBorder);

  std::string_view folder = b.folderView();
  // The header shows only the folder's last component, so "/home/me/notes" shows "notes".
  auto slash = folder.rfind('/');
  std::string_view header = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
  drawFittedUiText(header, l.header.x, l.header.y, col.width - 20, 13, kAccent);

  const Rectangle& up = l.up;
  if (ui::mouseIn(up)) DrawRectangleRec(up, kRowHover);
  drawUiText("..", up.x + 6, up.y + 5, 13, kTextSecondary);
  // After the parent step the rows are not drawn this frame; the next frame draws them for the new
  // folder.
  if (ui::clickedIn(up)) {
    browserParent(b);
    return;
  }

  const std::uint64_t count = b.entries.size();
  const std::uint64_t visible = l.browserRows;
  b.scroll = ui::wheelScrollOver(col, b.scroll, count, visible);
  // A listing with fewer entries moves the selection to the last entry, or to 0 when there are
  // none. This keeps b.entries[b.selection] valid for the keyboard step.
  if (b.selection >= count) b.selection = count > 0 ? count - 1 : 0;
  // While the browser has the keyboard its selection shows and the view follows it as Up and Down
  // move it; without the keyboard the selection is not shown and the wheel moves the view freely.
  // Either way a list that would show empty slots below hidden rows (a taller window, a folder
  // listed again with fewer entries) scrolls back.
  b.scroll = state.browser_focused ? ui::followIndex(b.scroll, b.selection, count, visible)
                                   : ui::clampScroll(b.scroll, count, visible);
  for (std::uint64_t i = 0; i < visible && b.scroll + i < count; ++i) {
    std::uint64_t index = b.scroll + i;
    const BrowserEntry& e = b.entries[index];
    const Rectangle row = l.browserRow(i);
    bool selected = state.browser_focused && index == b.selection;
    Color text = e.is_folder ? kFolderText : kFileText;
    if (selected) {
      DrawRectangleRec(row, kAccent);
      text = kSelectedText;
    } else if (ui::mouseIn(row)) {
      DrawRectangleRec(row, kRowHover);
    }
    // Room for the 4-byte marker and any listed name, so no name is cut before it is fitted by
    // width.
    ui::FixedText<4 + kBrowserNameMax> label;
    label.assign(e.is_folder ? "[D] " : "    ");
    label.append(e.nameView());
    drawFittedUiText(label.view(), row.x + 6, row.y + 6, row.width - 12, 12, text);
    // A click on a file opens it and takes the keyboard away from the browser. On a folder the
    // next frame lists it.
    if (ui::clickedIn(row)) {
      b.selection = index;
      browserEnter(state, index);  // a folder: the entries change under us
      return;
    }
  }
}

// Each tab's width needs two measures, without and with the dirty mark. Close marks show only
// while two or more documents are open, because the last one cannot be closed.
void drawDocTabs(EditorState& state, const EditorLayout& l, const SetStatus& status) {
  const bool closeShown = state.count >= 2;
  std::array<float, kEditorMaxDocs> widths{};
  std::array<std::string, kEditorMaxDocs> labels;
  std::array<std::size_t, kEditorMaxDocs> plainLen{};
  for (std::uint64_t i = 0; i < state.count; ++i) {
    const EditorDoc& doc = state.docs[i];
    labels[i] = editorTabLabel(doc);
    // editorTabLabel leaves out " *" when it would pass 64 bytes, so the mark is split off only
    // when it is really there. For example, "notes.md *" gives plainLen 8.
    plainLen[i] = doc.dirty && labels[i].ends_with(" *") ? labels[i].size() - 2 : labels[i].size();
    const float plain = measureUiText(std::string_view(labels[i]).substr(0, plainLen[i]), 13);
    widths[i] = docTabWidth(plain, measureUiText(labels[i], 13), closeShown);
  }
  const Rectangle rowArea{l.tabsX, l.tabsY, l.tabsRight - l.tabsX, 32};
  // The wheel over the row moves it a tab at a time (it only moves when tabs are hidden).
  if (const int notches = ui::wheelOver(rowArea); notches != 0) {
    wheelDocTabs(state.tab_row, notches);
    ui::claimWheel();
  }
  // The "+" is laid out only while fewer than 16 documents are open, the point at which
  // addEditorDocument would fail.
  const DocTabRow row =
      docTabRow(std::span<const float>(widths.data(), state.count), l.tabsX, l.tabsY, l.tabsRight,
                state.tab_row, state.current, state.count < kEditorMaxDocs);

  for (std::uint64_t i = 0; i < state.count; ++i) {
    const DocTabPlace& place = row.tabs[i];
    if (!place.shown) continue;
    const Rectangle tab = place.rect;
    const bool current = i == state.current;
    DrawRectangleRec({tab.x + 4, tab.y + 4, tab.width, tab.height}, kCardShadow);
    DrawRectangleRec(tab, current ? Color{34, 45, 61, 255} : Color{20, 28, 39, 255});
    DrawRectangleLinesEx(tab, 2, current ? kAccent : kCardBorder);
    // The name cut to the room the dirty mark leaves, then the mark.
    const Color labelColor = current ? kTextPrimary : kTextSecondary;
    const std::string_view plain = std::string_view(labels[i]).substr(0, plainLen[i]);
    const std::string_view mark = std::string_view(labels[i]).substr(plainLen[i]);
    // The mark's width is the difference between the two measures, so the space before it is
    // counted. The mark is then drawn right after the name, however far the name was cut.
    const float markW = mark.empty() ? 0 : measureUiText(labels[i], 13) - measureUiText(plain, 13);
    const float drawn =
        drawFittedUiText(plain, tab.x + 10, tab.y + 9, place.labelRoom - markW, 13, labelColor);
    if (!mark.empty()) {
      drawUiText(mark, tab.x + 10 + drawn + (markW - measureUiText(mark, 13)), tab.y + 9, 13,
                 labelColor);
    }
    if (closeShown) drawUiGlyphCentred("x", place.close, 11, kTextSecondary);
    // The clicked tab becomes current first, because closeCurrentDocument closes the current
    // document; a click on a tab's "x" therefore closes that tab. The loop then stops because the
    // slots have shifted.
    if (ui::clickedIn(tab)) {
      state.current = i;
      state.browser_focused = false;
      if (closeShown && ui::clickedIn(place.close)) {
        closeCurrentDocument(state, status);
        return;
      }
    }
  }
  if (row.plusShown && drawFlatButton("+", row.plus, ws::kToolGrey, false, true)) {
    addEditorDocument(state);
  }
}

void drawToolbar(EditorState& state, const EditorLayout& l) {
  EditorDoc& doc = state.docs[state.current];
  for (std::size_t i = 0; i < std::size(kToolbar); ++i) {
    if (drawFlatButton(kToolbar[i].label, l.tools[i], ws::kToolGrey, false, true)) {
      insertBytes(doc, kToolbar[i].insert);
      doc.dirty = true;
    }
  }
  // The toggle names the mode it switches to, and is highlighted while the preview is shown.
  bool clicked = state.preview ? drawFlatButton("Edit", l.toggle, kAccent, true, true)
                               : drawFlatButton("Preview", l.toggle, ws::kToolGrey, false, true);
  if (clicked) state.preview = !state.preview;
}

}  // namespace

// Uses a new ScrollRegion on every call, so no scroll position carries over from one frame to the
// next.
void drawEditorTab(EditorState& state, Rectangle panel, const SetStatus& status) {
  ui::ScrollRegion region;
  drawEditorTab(state, panel, status, region);
}

void drawEditorTab(EditorState& state, Rectangle panel, const SetStatus& status,
                   ui::ScrollRegion& region) {
  drawCard(panel, kCardFill, kCardBorder);
  // The content is at least as tall as the panel; it scrolls only when the panel is shorter than
  // editorContentHeight.
  ui::ScrollView view = openPanelScroll(region, panel, editorContentHeight(panel));
  const EditorLayout l = editorLayout(view.content(), state.preview);
  drawBrowser(state, l);
  drawDocTabs(state, l, status);
  drawToolbar(state, l);

  // The document is looked up only after the browser, tabs and toolbar have run, so a file opened,
  // a tab chosen or a document closed this frame is drawn at once, with no stale slot.
  EditorDoc& doc = state.docs[state.current];
  drawMarkdownEditor(doc, l.editor);
  if (state.preview) drawMarkdownPreview(doc, l.preview, state.preview_layout);

  // The hint names the keys of whichever side has the keyboard.
  const char* hint = state.browser_focused
                         ? "[Tab] Editor  [Up/Down] Navigate  [Enter] Open  [Bksp] Parent dir"
                         : "[Ctrl+Tab] Browser  [Ctrl+S] Save  [Ctrl+N] New  [Ctrl+P] Preview";
  drawFittedUiText(hint, l.hint.x, l.hint.y, l.hintWidth, 13, kTextSecondary);
}

}  // namespace orrindal
