// The Editor's two views of a document: the editing view (a scrolled window of the text with one
// colour per line, wheel scrolling, click-to-place cursor and a blinking caret) and the read-only
// preview (headings, quotes, task and bullet lists, rules, fenced code). One call per frame each,
// on the window thread; neither allocates once the preview's kept layout has grown to its text.
#pragma once

#include "gfx/raylib.h"
#include "workspace/editor.h"

namespace orrindal {

// Draws and handles the editing view in `area`: the wheel over it scrolls, a left click inside
// turns editing on and places the cursor, a left click outside turns editing off; the scroll
// follows the cursor.
void drawMarkdownEditor(EditorDoc& doc, Rectangle area);
// Draws the preview of the document's text from its first line, as far as `area` reaches. The
// layout is kept in `kept` and made again only when the text, the pane or the font changed.
void drawMarkdownPreview(const EditorDoc& doc, Rectangle area, PreviewLayout& kept);

}  // namespace orrindal
