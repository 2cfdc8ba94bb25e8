// Markdown line rules and text geometry of the Editor's views (see markdown.h).
#include "workspace/markdown.h"

#include <algorithm>

namespace orrindal {
namespace {

bool begins(std::string_view s, std::string_view p) { return s.starts_with(p); }

// The views count and find line feeds in up to 64 KiB every frame. Runs of this many bytes are
// counted into an 8-bit sum, which the compiler keeps in vector registers (16 bytes a step, no
// scalar tail); a wider sum per byte costs several times as much.
constexpr std::size_t kCountRun = 240;

// Callers pass at most kCountRun (240) bytes, so the 8-bit sum reaches at most 240 and cannot wrap
// past 255.
std::size_t lineFeedsInRun(const char* p, std::size_t n) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum = static_cast<std::uint8_t>(sum + (p[i] == '\n'));
  return sum;
}

}  // namespace

// The size test adds nothing beyond the prefix test, since beginning with "```" already means at
// least 3 bytes.
bool isFenceLine(std::string_view line) { return line.size() > 2 && begins(line, "```"); }

// The order of the tests decides the kind: a fence line is tested before `inFence`, so a fence
// inside a block still closes it. Markers need their trailing blank: "#x" is Plain and "- **a**"
// is Bullet, never Bold.
EditLineKind classifyEditLine(std::string_view line, bool inFence) {
  const std::size_t n = line.size();
  if (isFenceLine(line)) return EditLineKind::Fence;
  if (inFence) return EditLineKind::Code;
  if (n >= 2) {
    if (begins(line, "# ")) return EditLineKind::Heading;
    if ((n > 2 && begins(line, "## ")) || (n >= 4 && begins(line, "### ")))
      return EditLineKind::Heading;
    if (begins(line, "> ")) return EditLineKind::Quote;
    if (n >= 6 && (begins(line, "- [ ] ") || begins(line, "- [x] ") || begins(line, "- [X] ")))
      return EditLineKind::Task;
    if (begins(line, "- ") || begins(line, "* ")) return EditLineKind::Bullet;
    if (n > 2 && begins(line, "---")) return EditLineKind::Rule;
  }
  // Only lines matching no block marker reach the Bold and Link tests, short ones included, so
  // "**" alone is Bold.
  if (line.find("**") != std::string_view::npos) return EditLineKind::Bold;
  if (line.find("](") != std::string_view::npos) return EditLineKind::Link;
  return EditLineKind::Plain;
}

Color editLineColor(EditLineKind kind) {
  switch (kind) {
    case EditLineKind::Fence:
    case EditLineKind::Code: return {99, 214, 139, 255};
    case EditLineKind::Heading: return {74, 198, 255, 255};
    case EditLineKind::Quote: return {148, 160, 178, 255};
    case EditLineKind::Task: return {255, 183, 76, 255};
    case EditLineKind::Rule: return {69, 83, 103, 255};
    case EditLineKind::Bold: return {255, 255, 255, 255};
    case EditLineKind::Link: return {120, 200, 255, 255};
    case EditLineKind::Bullet:
    case EditLineKind::Plain: break;
  }
  return {235, 240, 246, 255};
}

// Unlike the editing view there is no Bold or Link kind. A done task is tested before an open one,
// and "### " before the empty test, which cannot match a line of 4 bytes or more anyway.
PreviewKind classifyPreviewLine(std::string_view line, bool inFence) {
  const std::size_t n = line.size();
  if (n >= 3 && begins(line, "```")) return PreviewKind::Fence;
  if (inFence) return PreviewKind::Code;
  if (n >= 4 && begins(line, "### ")) return PreviewKind::Heading3;
  if (n == 0) return PreviewKind::Empty;
  if (n >= 3 && begins(line, "## ")) return PreviewKind::Heading2;
  if (begins(line, "# ")) return PreviewKind::Heading1;
  if (begins(line, "> ")) return PreviewKind::Quote;
  if (n >= 6 && (begins(line, "- [x] ") || begins(line, "- [X] "))) return PreviewKind::TaskDone;
  if (n >= 6 && begins(line, "- [ ] ")) return PreviewKind::TaskOpen;
  if (begins(line, "- ") || begins(line, "* ")) return PreviewKind::Bullet;
  if (n >= 3 && begins(line, "---")) return PreviewKind::Rule;
  return PreviewKind::Plain;
}

// A Fence line moves the preview down only 8 px, so fence lines leave almost no gap; the final 24
// covers values outside the enumerators.
int previewAdvance(PreviewKind kind) {
  switch (kind) {
    case PreviewKind::Fence: return 8;
    case PreviewKind::Code: return 26;
    case PreviewKind::Heading3: return 28;
    case PreviewKind::Empty: return 20;
    case PreviewKind::Heading2: return 32;
    case PreviewKind::Heading1: return 36;
    case PreviewKind::Quote: return 26;
    case PreviewKind::TaskDone:
    case PreviewKind::TaskOpen:
    case PreviewKind::Bullet: return 24;
    case PreviewKind::Rule: return 20;
    case PreviewKind::Plain: return 24;
  }
  return 24;
}

// The cut lengths match the markers the classifier tested, e.g. "### Title" as Heading3 gives
// "Title" and "- [x] done" gives "done".
std::string_view previewRest(std::string_view line, PreviewKind kind) {
  switch (kind) {
    case PreviewKind::Heading3: return line.substr(4);
    case PreviewKind::Heading2: return line.substr(3);
    case PreviewKind::Heading1:
    case PreviewKind::Quote:
    case PreviewKind::Bullet: return line.substr(2);
    case PreviewKind::TaskDone:
    case PreviewKind::TaskOpen: return line.substr(6);
    case PreviewKind::Fence:
    case PreviewKind::Empty:
    case PreviewKind::Rule: return {};
    case PreviewKind::Code:
    case PreviewKind::Plain: break;
  }
  return line;
}

// A start at or past the end gives an empty line, e.g. "ab\ncd" from 3 gives "cd" and from 5 gives
// "".
std::string_view lineAt(std::string_view text, std::uint64_t start) {
  if (start >= text.size()) return {};
  std::string_view rest = text.substr(static_cast<std::size_t>(start));
  return rest.substr(0, rest.find('\n'));
}

// Counted in runs of kCountRun bytes so each run fits lineFeedsInRun's 8-bit sum; the number of
// lines is this count plus one.
std::uint64_t countLineFeeds(std::string_view text) {
  std::uint64_t total = 0;
  for (std::size_t at = 0; at < text.size(); at += kCountRun) {
    total += lineFeedsInRun(text.data() + at, std::min(kCountRun, text.size() - at));
  }
  return total;
}

std::uint64_t lineStartOf(std::string_view text, std::uint64_t index) {
  if (index == 0) return 0;
  // Whole runs are skipped by their count; the run holding the index-th line feed is searched.
  std::uint64_t seen = 0;
  for (std::size_t at = 0; at < text.size(); at += kCountRun) {
    const std::size_t n = std::min(kCountRun, text.size() - at);
    const std::uint64_t here = lineFeedsInRun(text.data() + at, n);
    if (seen + here < index) {
      seen += here;
      continue;
    }
    // Here seen + here >= index, so the index-th LF lies in this run and the scan returns before
    // leaving it. E.g. "a\nb\nc" with index 2: LFs at 1 and 3, giving 4, the start of "c".
    for (std::size_t i = at;; ++i) {
      if (text[i] == '\n' && ++seen == index) return i + 1;
    }
  }
  // Reached only when the text holds fewer than `index` LFs.
  return text.size();
}

bool fenceStateAt(std::string_view text, std::uint64_t pos) {
  // A fence line is any line beginning with "```" (it is then longer than 2 bytes): the backtick
  // runs are found directly instead of walking every line before `pos`.
  bool in = false;
  const std::string_view before = text.substr(0, std::min<std::size_t>(pos, text.size()));
  // Searching from at + 1 finds overlapping runs, but only a run at a line start flips the state:
  // "````" flips once, at offset 0.
  for (std::size_t at = before.find("```"); at != std::string_view::npos;
       at = before.find("```", at + 1)) {
    if (at == 0 || before[at - 1] == '\n') in = !in;
  }
  return in;
}

bool fenceStateBefore(std::string_view text, std::uint64_t index) {
  return fenceStateAt(text, lineStartOf(text, index));
}

// E.g. a height of 300 gives (300 - 28) / 26 = 10 lines; any height under 54 gives 1.
std::uint64_t visibleEditLines(float height) {
  long v = (static_cast<long>(height) - 28) / kEditLineHeight;
  return static_cast<std::uint64_t>(std::max(1L, v));
}

std::uint64_t cursorForClick(std::string_view text, std::uint64_t line, std::uint64_t column) {
  std::uint64_t pos = lineStartOf(text, line);
  for (std::uint64_t c = 0; c < column && pos < text.size() && text[pos] != '\n'; ++c) ++pos;
  return pos;
}

}  // namespace orrindal
