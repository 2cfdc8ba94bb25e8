// The Editor tab's drawing step: the file browser column, the document tabs with their close
// marks and "+" button, the formatting toolbar, the preview toggle, the text views and the hint.
#include <algorithm>

#include "workspace/editor.h"
#include "ui/fixed_text.h"
#include "ui/list_cursor.h"
#include "workspace/editor_ui.h"
#include "workspace/markdown_view.h"

namespace orrindal {
namespace {

constexpr Color kColumnFill{20, 28, 39, 255};
constexpr Color kRowHover{34, 45, 61, 255};
constexpr Color kFileText{235, 240, 246, 255};
constexpr Color kFolderText{255, 183, 76, 255};
constexpr Color kSelectedText{16, 21, 30, 255};

struct ToolButton {
  const char* label;
  std::string_view insert;
};
constexpr ToolButton kToolbar[] = {
    {"H1", "# "},         {"H2", "## "},        {"H3", "### "},     {"B", "**text**"},
    {"I", "*text*"},      {"`", "`code`"},      {"Lnk", "[text](url)"}, {"Lst", "- "},
    {">", "> "},          {"HR", "---\n"},      {"[]", "- [ ] "},
};

void drawBrowser(EditorState& state, Rectangle panel) {
  FileBrowser& b = state.browser;
  if (b.reload) (void)listBrowserDir(b);
  Rectangle col{panel.x + 8, panel.y + 8, 240, panel.height - 16};
  ws::drawCard(col, kColumnFill, kCardBorder);

  std::string_view folder = b.folderView();
  auto slash = folder.rfind('/');
  std::string_view header = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
  ws::drawText(header, col.x + 10, col.y + 10, 13, kAccent);

  Rectangle up{col.x + 8, col.y + 30, 224, 24};
  if (ws::mouseIn(up)) DrawRectangleRec(up, kRowHover);
  ws::drawText("..", up.x + 6, up.y + 5, 13, kTextSecondary);
  if (ws::leftClickIn(up)) {
    browserParent(b);
    return;
  }

  const std::uint64_t count = b.entries.size();
  const std::uint64_t visible =
      static_cast<std::uint64_t>(std::max(1L, (static_cast<long>(panel.height) - 76) / 24));
  b.scroll = ui::wheelScroll(b.scroll, ws::wheelOver(col), count, visible);
  if (b.selection >= count) b.selection = count > 0 ? count - 1 : 0;
  for (std::uint64_t i = 0; i < visible && b.scroll + i < count; ++i) {
    std::uint64_t index = b.scroll + i;
    const BrowserEntry& e = b.entries[index];
    Rectangle row{col.x + 8, panel.y + 64 + static_cast<float>(24 * i), 224, 24};
    bool selected = state.browser_focused && index == b.selection;
    Color text = e.is_folder ? kFolderText : kFileText;
    if (selected) {
      DrawRectangleRec(row, kAccent);
      text = kSelectedText;
    } else if (ws::mouseIn(row)) {
      DrawRectangleRec(row, kRowHover);
    }
    ui::FixedText<4 + kBrowserNameMax> label;
    label.assign(e.is_folder ? "[D] " : "    ");
    label.append(e.nameView());
    ws::drawText(label.view(), row.x + 6, row.y + 6, 12, text);
    if (ws::leftClickIn(row)) {
      b.selection = index;
      browserEnter(state, index);  // a folder: the entries change under us
      return;
    }
  }
}

void drawDocTabs(EditorState& state, Rectangle panel, const SetStatus& status) {
  float x = panel.x + 256;
  const float y = panel.y + 8;
  for (std::uint64_t i = 0; i < state.count; ++i) {
    const EditorDoc& doc = state.docs[i];
    std::string label = editorTabLabel(doc);
    std::string plain = doc.dirty && label.ends_with(" *") ? label.substr(0, label.size() - 2) : label;
    float w = std::max(80.0f, ws::measureText(plain, 13) + 30);
    Rectangle tab{x, y, w, 32};
    bool current = i == state.current;
    DrawRectangleRec({tab.x + 4, tab.y + 4, tab.width, tab.height}, ws::kShadow);
    DrawRectangleRec(tab, current ? Color{34, 45, 61, 255} : Color{20, 28, 39, 255});
    DrawRectangleLinesEx(tab, 2, current ? kAccent : kCardBorder);
    ws::drawText(label, tab.x + 10, tab.y + 9, 13, current ? kTextPrimary : kTextSecondary);
    Rectangle closeMark{tab.x + tab.width - 20, tab.y, 16, 16};
    if (state.count >= 2) ws::drawText("x", closeMark.x + 4, tab.y + 10, 11, kTextSecondary);
    if (ws::leftClickIn(tab)) {
      state.current = i;
      state.browser_focused = false;
      if (state.count >= 2 && ws::mouseIn(closeMark)) {
        closeCurrentDocument(state, status);
        return;
      }
    }
    x += w + 4;
  }
  if (state.count < kEditorMaxDocs) {
    if (drawFlatButton("+", {x, y, 30, 32}, ws::kToolGrey, false, true)) {
      addEditorDocument(state);
    }
  }
}

void drawToolbar(EditorState& state, Rectangle panel) {
  const float x0 = panel.x + 256;
  const float y = panel.y + 44;
  EditorDoc& doc = state.docs[state.current];
  for (std::size_t i = 0; i < std::size(kToolbar); ++i) {
    Rectangle r{x0 + 40.0f * static_cast<float>(i), y, 36, 30};
    if (drawFlatButton(kToolbar[i].label, r, ws::kToolGrey, false, true)) {
      insertBytes(doc, kToolbar[i].insert);
      doc.dirty = true;
    }
  }
  Rectangle toggle{x0 + 40.0f * static_cast<float>(std::size(kToolbar) - 1) + 48, y, 70, 30};
  bool clicked = state.preview
                     ? drawFlatButton("Edit", toggle, kAccent, true, true)
                     : drawFlatButton("Preview", toggle, ws::kToolGrey, false, true);
  if (clicked) state.preview = !state.preview;
}

}  // namespace

void drawEditorTab(EditorState& state, Rectangle panel, const SetStatus& status) {
  ws::drawCard(panel, kCardFill, kCardBorder);
  drawBrowser(state, panel);
  drawDocTabs(state, panel, status);
  drawToolbar(state, panel);

  EditorDoc& doc = state.docs[state.current];
  Rectangle area{panel.x + 256, panel.y + 84, panel.width - 264, panel.height - 96};
  if (state.preview) {
    float half = area.width / 2;
    drawMarkdownEditor(doc, {area.x, area.y, half - 4, area.height});
    drawMarkdownPreview(doc, {area.x + half + 4, area.y, half - 4, area.height});
  } else {
    drawMarkdownEditor(doc, area);
  }

  const char* hint = state.browser_focused
                         ? "[Tab] Editor  [Up/Down] Navigate  [Enter] Open  [Bksp] Parent dir"
                         : "[Ctrl+Tab] Browser  [Ctrl+S] Save  [Ctrl+N] New  [Ctrl+P] Preview";
  ws::drawText(hint, panel.x + 256, panel.y + panel.height - 26, 13, kTextSecondary);
}

}  // namespace orrindal
