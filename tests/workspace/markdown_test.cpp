// The markdown line rules and text geometry of the Editor's views, as tables, without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "workspace/markdown.h"

namespace orrindal {
namespace {

// Compares all four channels, alpha included, so a colour that differs only in alpha fails the
// check.
bool sameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// The cases show the rule order. "[a](b) and **c**" is Bold, not Link. Inside a fence, "# Title"
// is Code, yet "```cpp" is still Fence. A heading needs one to three hashes and then a space, so
// "#", "##" and "#### four" are Plain. A task needs " ", "x" or "X" in the brackets, so "- [y] no"
// falls through to Bullet.
TEST(Markdown, EditingViewTakesTheFirstMatchingRule) {
  using K = EditLineKind;
  struct Case {
    const char* line;
    bool inFence;
    K kind;
  } cases[] = {
      {"```", false, K::Fence},
      {"```cpp", true, K::Fence},
      {"``", false, K::Plain},
      {"int x;", true, K::Code},
      {"# Title", true, K::Code},
      {"# T", false, K::Heading},
      {"#", false, K::Plain},
      {"## ", false, K::Heading},
      {"##", false, K::Plain},
      {"### x", false, K::Heading},
      {"#### four", false, K::Plain},
      {"> quoted", false, K::Quote},
      {"- [ ] task", false, K::Task},
      {"- [x] ", false, K::Task},
      {"- [X] y", false, K::Task},
      {"- [y] no", false, K::Bullet},
      {"- item **b**", false, K::Bullet},
      {"* item", false, K::Bullet},
      {"---", false, K::Rule},
      {"----x", false, K::Rule},
      {"--", false, K::Plain},
      {"a **b** c", false, K::Bold},
      {"see [x](y)", false, K::Link},
      {"[a](b) and **c**", false, K::Bold},
      {"plain", false, K::Plain},
      {"", false, K::Plain},
      {"*", false, K::Plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(classifyEditLine(c.line, c.inFence), c.kind);
  }
  // Fence and Code share one green, and Bullet shares Plain's colour, so only the kind table tells
  // those lines apart.
  struct Colour {
    K kind;
    Color color;
  } colours[] = {
      {K::Fence, {99, 214, 139, 255}},   {K::Code, {99, 214, 139, 255}},
      {K::Heading, {74, 198, 255, 255}}, {K::Quote, {148, 160, 178, 255}},
      {K::Task, {255, 183, 76, 255}},    {K::Bullet, {235, 240, 246, 255}},
      {K::Rule, {69, 83, 103, 255}},     {K::Bold, {255, 255, 255, 255}},
      {K::Link, {120, 200, 255, 255}},   {K::Plain, {235, 240, 246, 255}},
  };
  for (const auto& c : colours) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_TRUE(sameColor(editLineColor(c.kind), c.color));
  }
}

// The advance depends only on the kind: Heading1 36, Heading2 32, Heading3 28, Code and Quote 26,
// Plain, Bullet and tasks 24, Empty and Rule 20, Fence 8. The rest drops only the line's marker.
// "- [x]" has no space after the bracket, so it is a Bullet whose rest is "[x]".
TEST(Markdown, PreviewKindsAdvancesAndRests) {
  using P = PreviewKind;
  struct Case {
    const char* line;
    bool inFence;
    P kind;
    int advance;
    const char* rest;
  } cases[] = {
      {"```", false, P::Fence, 8, ""},
      {"```", true, P::Fence, 8, ""},
      {"x = 1", true, P::Code, 26, "x = 1"},
      {"", true, P::Code, 26, ""},
      {"### Three", false, P::Heading3, 28, "Three"},
      {"", false, P::Empty, 20, ""},
      {"## Two", false, P::Heading2, 32, "Two"},
      {"## ", false, P::Heading2, 32, ""},
      {"# One", false, P::Heading1, 36, "One"},
      {"#### Four", false, P::Plain, 24, "#### Four"},
      {"> said", false, P::Quote, 26, "said"},
      {"- [x] done", false, P::TaskDone, 24, "done"},
      {"- [X] ", false, P::TaskDone, 24, ""},
      {"- [ ] open", false, P::TaskOpen, 24, "open"},
      {"- [x]", false, P::Bullet, 24, "[x]"},
      {"* star", false, P::Bullet, 24, "star"},
      {"---", false, P::Rule, 20, ""},
      {"a **b** [c](d)", false, P::Plain, 24, "a **b** [c](d)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    P kind = classifyPreviewLine(c.line, c.inFence);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(previewAdvance(kind), c.advance);
    EXPECT_EQ(previewRest(c.line, kind), c.rest);
  }
}

TEST(Markdown, FenceStateCountsEveryEarlierFenceLine) {
  const std::string text = "a\n```\ncode\n```\nb\n```py\nmore";
  // Line:                  0   1     2     3    4   5      6
  bool expect[] = {false, false, true, true, false, false, true, true};
  for (std::uint64_t i = 0; i < std::size(expect); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fenceStateBefore(text, i), expect[i]);
  }
}

TEST(Markdown, LineArithmeticAndClickPlacement) {
  const std::string text = "first line\nab\n\nlast";
  EXPECT_EQ(countLineFeeds(text), 3u);
  EXPECT_EQ(lineStartOf(text, 0), 0u);
  EXPECT_EQ(lineStartOf(text, 1), 11u);
  EXPECT_EQ(lineStartOf(text, 3), 15u);
  EXPECT_EQ(lineStartOf(text, 9), text.size());
  EXPECT_EQ(lineAt(text, 11), "ab");
  EXPECT_EQ(lineAt(text, 14), "");
  struct Case {
    std::uint64_t line, column, cursor;
  } cases[] = {
      {0, 0, 0},  {0, 5, 5},  {0, 99, 10},  // right of a line's end: that line's end
      {1, 1, 12}, {2, 4, 14}, {3, 2, 17},
      {7, 0, 19}, {7, 3, 19},  // below the last line: the text end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.column));
    EXPECT_EQ(cursorForClick(text, c.line, c.column), c.cursor);
  }
}

// The line arithmetic skips whole runs of bytes by their line-feed count: texts whose lines end
// on, before and after the runs' edges, with empty lines, fence lines (also of four backticks)
// and backticks inside lines, against a plain walk over every byte.
TEST(Markdown, LineArithmeticOverLongTextsMatchesAWalkOverEveryByte) {
  // k runs from 0 to 10. Below 7 it picks a pattern line, otherwise a run of 'a' of k*37%300 bytes
  // (259, 296, 33 or 70). Lines are appended whole until the size is reached, so the text always
  // ends with a line feed.
  auto makeText = [](std::size_t seed, std::size_t bytes) {
    const char* kLines[] = {"", "```", "x ``` y", "````", "```py", "text", "`"};
    std::string t;
    for (std::size_t i = 0; t.size() < bytes; ++i) {
      const std::size_t k = (i * 7 + seed) % 11;
      t += k < std::size(kLines) ? std::string(kLines[k]) : std::string(k * 37 % 300, 'a');
      t += '\n';
    }
    return t;
  };
  for (std::size_t seed : {0u, 3u, 5u}) {
    // 239, 240 and 241 put the text's end just before, on and just after 240 bytes.
    for (std::size_t bytes : {239u, 240u, 241u, 4000u, 65535u}) {
      SCOPED_TRACE(std::to_string(seed) + " / " + std::to_string(bytes));
      const std::string text = makeText(seed, bytes);
      std::vector<std::uint64_t> starts{0};
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') starts.push_back(i + 1);
      }
      EXPECT_EQ(countLineFeeds(text), starts.size() - 1);
      // Reference fence state: a line toggles it only if it starts with ```. So "````" toggles,
      // and "x ``` y" never does.
      bool fence = false;
      for (std::uint64_t line = 0; line < starts.size(); ++line) {
        ASSERT_EQ(lineStartOf(text, line), starts[line]) << "line " << line;
        ASSERT_EQ(fenceStateBefore(text, line), fence) << "line " << line;
        if (lineAt(text, starts[line]).starts_with("```")) fence = !fence;
      }
      // Asking for the line one past the last gives the text's size, as in the short text above.
      EXPECT_EQ(lineStartOf(text, starts.size()), text.size());
      // This prefix of at most 300 bytes can end inside a line, which checks countLineFeeds on a
      // view that does not end with a line feed.
      const std::size_t part = std::min<std::size_t>(300, text.size());
      EXPECT_EQ(countLineFeeds(std::string_view(text).substr(0, part)),
                static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + part, '\n')));
    }
  }
}

// 573 px gives 20 lines: the 25 px left after 28 and 20 rows of 26 make no 21st. A height under
// one row still gives 1.
TEST(Markdown, VisibleRange) {
  EXPECT_EQ(visibleEditLines(28 + 26 * 20 + 25), 20u);
  EXPECT_EQ(visibleEditLines(10), 1u);
}

}  // namespace
}  // namespace orrindal
