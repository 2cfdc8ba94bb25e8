// 2D shapes: lines, circles, rings, rectangles (plain, outlined, rounded) and triangles, all
// turned into solid triangles of the batch. Curves take their segment counts from raylib's
// rule: at least what keeps the chord within half a pixel of the true circle.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "gfx/core.h"

namespace orrindal::gfx::detail {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDeg2Rad = kPi / 180.0f;
constexpr float kCircleErrorRate = 0.5f;

// Segments for an arc of (end - start) degrees at `radius` when fewer than needed were asked.
int arcSegments(float radius, float startAngle, float endAngle, int segments) {
  // One segment per started 90 degrees is the floor, so a 100-degree arc needs at least 2. The
  // error-based count below is used only when the request is under this floor; any request at or
  // above it is kept as given.
  int minSegments = static_cast<int>(std::ceil((endAngle - startAngle) / 90.0f));
  if (segments < minSegments) {
    // th is the widest angle one chord may span while its middle stays within kCircleErrorRate of
    // the arc. For radius 10: (1 - 0.05)^2 = 0.9025, 2 * 0.9025 - 1 = 0.805, and acos gives about
    // 0.635 rad.
    float th = std::acos(2 * std::pow(1 - kCircleErrorRate / radius, 2.0f) - 1);
    // The whole-circle count ceil(2π / th) is scaled to the arc's share of 360 degrees and
    // truncated. With radius 10 that is 10 for a full turn, and 90 * 10 / 360 = 2.5, giving 2 for
    // a quarter arc.
    segments = static_cast<int>((endAngle - startAngle) * std::ceil(2 * kPi / th) / 360.0f);
    // A tiny arc can truncate to zero segments, so it falls back to the per-quadrant floor.
    if (segments <= 0) segments = minSegments;
  }
  return segments;
}

// The angle is in degrees and is measured from +x toward +y.
Vector2 onCircle(Vector2 c, float r, float angleDeg) {
  return {c.x + std::cos(angleDeg * kDeg2Rad) * r, c.y + std::sin(angleDeg * kDeg2Rad) * r};
}

void fillRect(float x, float y, float w, float h, Color color) {
  // A zero or negative width or height draws nothing. The corners go to pushQuad as top-left,
  // bottom-left, bottom-right, top-right.
  if (w <= 0 || h <= 0) return;
  pushQuad({x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}, color);
}

void fillSector(Vector2 center, float radius, float startAngle, float endAngle, int segments,
                Color color) {
  // A zero or negative radius is raised to 0.1, so the sector still takes part in the segment
  // rule.
  if (radius <= 0.0f) radius = 0.1f;
  // Ordering the angles keeps step positive, so the fan always runs from the smaller angle to the
  // larger.
  if (endAngle < startAngle) std::swap(startAngle, endAngle);
  segments = arcSegments(radius, startAngle, endAngle, segments);
  float step = (endAngle - startAngle) / static_cast<float>(segments);
  float angle = startAngle;
  for (int i = 0; i < segments; ++i) {
    // Each triangle lists the later arc point before the earlier one, so every segment of the fan
    // has the same winding.
    pushTriangle(center, onCircle(center, radius, angle + step), onCircle(center, radius, angle),
                 color);
    angle += step;
  }
}

void fillRing(Vector2 center, float inner, float outer, float startAngle, float endAngle,
              int segments, Color color) {
  // A zero sweep draws nothing, even for a full-radius ring.
  if (startAngle == endAngle) return;
  if (outer < inner) std::swap(inner, outer);
  if (outer <= 0.0f) outer = 0.1f;
  if (endAngle < startAngle) std::swap(startAngle, endAngle);
  // The count comes from the outer radius, where chords deviate most. Both edges then share the
  // same angle steps, so the quads meet exactly.
  segments = arcSegments(outer, startAngle, endAngle, segments);
  // With no hole the ring is a sector. The resolved count is passed on and already satisfies
  // arcSegments.
  if (inner <= 0.0f) {
    fillSector(center, outer, startAngle, endAngle, segments, color);
    return;
  }
  float step = (endAngle - startAngle) / static_cast<float>(segments);
  float angle = startAngle;
  for (int i = 0; i < segments; ++i) {
    // Each quad goes inner and outer at the current angle, then outer and inner at the next angle,
    // so consecutive quads share an edge.
    pushQuad(onCircle(center, inner, angle), onCircle(center, outer, angle),
             onCircle(center, outer, angle + step), onCircle(center, inner, angle + step), color);
    angle += step;
  }
}

void fillLine(Vector2 a, Vector2 b, float thick, Color color) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float length = std::sqrt(dx * dx + dy * dy);
  // A zero-length line or a non-positive thickness draws nothing, which also avoids dividing by
  // zero.
  if (length <= 0 || thick <= 0) return;
  float scale = thick / (2 * length);
  // r is perpendicular to a→b with length thick / 2. For a = (0,0), b = (10,0) and thick 2: scale
  // = 0.1 and r = (0,1), so the corners are (0,-1), (0,1), (10,1) and (10,-1).
  Vector2 r{-scale * dy, scale * dx};
  pushQuad({a.x - r.x, a.y - r.y}, {a.x + r.x, a.y + r.y}, {b.x + r.x, b.y + r.y},
           {b.x - r.x, b.y - r.y}, color);
}

void outlineRect(Rectangle rec, float thick, Color color) {
  // A band thicker than a side is cut to half the shorter side; equal sides are left as given. For
  // a 10×4 rectangle with thick 6, thick becomes 2.
  if (thick > rec.width || thick > rec.height) {
    if (rec.width > rec.height)
      thick = rec.height / 2;
    else if (rec.width < rec.height)
      thick = rec.width / 2;
  }
  // The top and bottom bands span the full width, and the side bands fill only between them, so
  // corners are not drawn twice. Sides of zero height are skipped by fillRect.
  fillRect(rec.x, rec.y, rec.width, thick, color);
  fillRect(rec.x, rec.y + rec.height - thick, rec.width, thick, color);
  fillRect(rec.x, rec.y + thick, thick, rec.height - 2 * thick, color);
  fillRect(rec.x + rec.width - thick, rec.y + thick, thick, rec.height - 2 * thick, color);
}

// The radius is half the shorter side times roundness, with roundness capped at 1. A 100×40
// rectangle with roundness 0.5 gets radius 40 * 0.5 / 2 = 10.
float cornerRadius(Rectangle rec, float roundness) {
  if (roundness >= 1.0f) roundness = 1.0f;
  return rec.width > rec.height ? rec.height * roundness / 2 : rec.width * roundness / 2;
}

// Quarter-circle segments: a request of 4 or more is kept. Otherwise a quarter of the whole-circle
// count is used, truncated, so radius 10 gives 10 / 4 = 2.5, which becomes 2. Only a zero result
// turns into 4.
int cornerSegments(float radius, int segments) {
  if (segments >= 4) return segments;
  float th = std::acos(2 * std::pow(1 - kCircleErrorRate / radius, 2.0f) - 1);
  segments = static_cast<int>(std::ceil(2 * kPi / th) / 4.0f);
  return segments <= 0 ? 4 : segments;
}

void fillRounded(Rectangle rec, float roundness, int segments, Color color) {
  // Non-positive roundness or a side under one pixel falls back to a square-cornered fill.
  if (roundness <= 0.0f || rec.width < 1 || rec.height < 1) {
    fillRect(rec.x, rec.y, rec.width, rec.height, color);
    return;
  }
  float r = cornerRadius(rec, roundness);
  if (r <= 0.0f) return;
  segments = cornerSegments(r, segments);
  float x = rec.x, y = rec.y, w = rec.width, h = rec.height;
  // Centre column, then the two side columns between the corners.
  fillRect(x + r, y, w - 2 * r, h, color);
  fillRect(x, y + r, r, h - 2 * r, color);
  fillRect(x + w - r, y + r, r, h - 2 * r, color);
  // Each quarter sector is centred r inside its corner. 180–270 degrees points toward the rec.x
  // and rec.y edges, and each following pair turns one quadrant further.
  fillSector({x + r, y + r}, r, 180, 270, segments, color);
  fillSector({x + w - r, y + r}, r, 270, 360, segments, color);
  fillSector({x + w - r, y + h - r}, r, 0, 90, segments, color);
  fillSector({x + r, y + h - r}, r, 90, 180, segments, color);
}

void outlineRounded(Rectangle rec, float roundness, int segments, float thick, Color color) {
  // A negative thickness is treated as zero.
  if (thick < 0) thick = 0;
  if (roundness <= 0.0f) {
    // With square corners the rectangle is grown by thick on every side before outlining, so the
    // band lies outside rec as in the rounded case.
    outlineRect({rec.x - thick, rec.y - thick, rec.width + 2 * thick, rec.height + 2 * thick},
                thick, color);
    return;
  }
  float r = cornerRadius(rec, roundness);
  if (r <= 0.0f) return;
  segments = cornerSegments(r, segments);
  float x = rec.x, y = rec.y, w = rec.width, h = rec.height;
  // The band lies just outside the rectangle: straight sides, then quarter rings at the corners.
  fillRect(x + r, y - thick, w - 2 * r, thick, color);
  fillRect(x + r, y + h, w - 2 * r, thick, color);
  fillRect(x - thick, y + r, thick, h - 2 * r, color);
  fillRect(x + w, y + r, thick, h - 2 * r, color);
  // Each corner ring spans r to r + thick around the fill's corner centres, so it joins the
  // straight bands. The count is already at least 1, the 90-degree floor, so fillRing keeps it.
  fillRing({x + r, y + r}, r, r + thick, 180, 270, segments, color);
  fillRing({x + w - r, y + r}, r, r + thick, 270, 360, segments, color);
  fillRing({x + w - r, y + h - r}, r, r + thick, 0, 90, segments, color);
  fillRing({x + r, y + h - r}, r, r + thick, 90, 180, segments, color);
}

void fillRectPro(Rectangle rec, Vector2 origin, float rotation, Color color) {
  const Quad q = rotatedQuad(rec, origin, rotation);
  // The rotated corners are passed in fillRect's order: top-left, bottom-left, bottom-right,
  // top-right.
  pushQuad(q.tl, q.bl, q.br, q.tr, color);
}

}  // namespace

// origin is the point inside rec that lands on (rec.x, rec.y), and rotation turns the rectangle
// about that point, in degrees.
Quad rotatedQuad(Rectangle rec, Vector2 origin, float rotation) {
  if (rotation == 0.0f) {
    // Without rotation every corner is only shifted by -origin, which skips the sine and cosine
    // work.
    float x = rec.x - origin.x, y = rec.y - origin.y;
    return {{x, y}, {x + rec.width, y}, {x, y + rec.height}, {x + rec.width, y + rec.height}};
  }
  // Each corner's offset from the pivot, (dx or dx + width, dy or dy + height), is turned by the
  // usual 2D rotation and added to (rec.x, rec.y). At 90 degrees with a zero origin, the corner
  // (10,0) of a 10×5 rectangle lands near (0,10).
  float s = std::sin(rotation * kDeg2Rad), c = std::cos(rotation * kDeg2Rad);
  float x = rec.x, y = rec.y, dx = -origin.x, dy = -origin.y;
  return {{x + dx * c - dy * s, y + dx * s + dy * c},
          {x + (dx + rec.width) * c - dy * s, y + (dx + rec.width) * s + dy * c},
          {x + dx * c - (dy + rec.height) * s, y + dx * s + (dy + rec.height) * c},
          {x + (dx + rec.width) * c - (dy + rec.height) * s,
           y + (dx + rec.width) * s + (dy + rec.height) * c}};
}
}  // namespace orrindal::gfx::detail

using namespace orrindal::gfx::detail;
using orrindal::gfx::DrawKind;
using orrindal::gfx::DrawOp;

void DrawLine(int x1, int y1, int x2, int y2, Color color) {
  // Adding 0.5 moves integer ends to pixel centres, so the 1-pixel-thick line covers one row of
  // pixels instead of half of two rows.
  Vector2 a{x1 + 0.5f, y1 + 0.5f}, b{x2 + 0.5f, y2 + 0.5f};
  // The trace records the shifted ends that are drawn.
  if (tracing()) record({.kind = DrawKind::Line, .color = color, .a = a, .b = b, .thick = 1});
  fillLine(a, b, 1, color);
}

void DrawLineV(Vector2 a, Vector2 b, Color color) {
  if (tracing()) record({.kind = DrawKind::Line, .color = color, .a = a, .b = b, .thick = 1});
  fillLine(a, b, 1, color);
}

void DrawLineEx(Vector2 a, Vector2 b, float thick, Color color) {
  if (tracing()) record({.kind = DrawKind::Line, .color = color, .a = a, .b = b, .thick = thick});
  fillLine(a, b, thick, color);
}

void DrawCircle(int cx, int cy, float radius, Color color) {
  // Integer centres get no half-pixel shift, unlike DrawLine.
  DrawCircleV({static_cast<float>(cx), static_cast<float>(cy)}, radius, color);
}

void DrawCircleV(Vector2 center, float radius, Color color) {
  if (tracing())
    record({.kind = DrawKind::Circle,
            .color = color,
            .a = center,
            .radius = radius,
            .startAngle = 0,
            .endAngle = 360,
            .segments = 36});
  // A fixed 36 segments is above the 4-segment floor for 360 degrees, so arcSegments keeps it.
  fillSector(center, radius, 0, 360, 36, color);
}

void DrawCircleSector(Vector2 center, float radius, float startAngle, float endAngle, int segments,
                      Color color) {
  // The record keeps the caller's angles and segment count before fillSector orders the angles and
  // resolves the count.
  if (tracing())
    record({.kind = DrawKind::Circle,
            .color = color,
            .a = center,
            .radius = radius,
            .startAngle = startAngle,
            .endAngle = endAngle,
            .segments = segments});
  fillSector(center, radius, startAngle, endAngle, segments, color);
}

void DrawCircleLines(int cx, int cy, float radius, Color color) {
  Vector2 c{static_cast<float>(cx), static_cast<float>(cy)};
  if (tracing()) record({.kind = DrawKind::CircleLines, .color = color, .a = c, .radius = radius});
  // The outline is a one-pixel ring centred on the radius. A radius of 0.5 or less leaves a
  // non-positive inner radius, so a filled disc is drawn.
  fillRing(c, radius - 0.5f, radius + 0.5f, 0, 360, 36, color);
}

void DrawRing(Vector2 center, float innerRadius, float outerRadius, float startAngle,
              float endAngle, int segments, Color color) {
  if (tracing())
    record({.kind = DrawKind::Ring,
            .color = color,
            .a = center,
            .radius = outerRadius,
            .innerRadius = innerRadius,
            .startAngle = startAngle,
            .endAngle = endAngle,
            .segments = segments});
  fillRing(center, innerRadius, outerRadius, startAngle, endAngle, segments, color);
}

void DrawRectangle(int x, int y, int w, int h, Color color) {
  DrawRectangleRec(
      {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)},
      color);
}

void DrawRectangleV(Vector2 p, Vector2 size, Color color) {
  DrawRectangleRec({p.x, p.y, size.x, size.y}, color);
}

void DrawRectangleRec(Rectangle rec, Color color) {
  if (tracing()) record({.kind = DrawKind::Rectangle, .color = color, .rec = rec});
  fillRect(rec.x, rec.y, rec.width, rec.height, color);
}

void DrawRectanglePro(Rectangle rec, Vector2 origin, float rotation, Color color) {
  if (tracing())
    record({.kind = DrawKind::Rectangle,
            .color = color,
            .rec = rec,
            .a = origin,
            .startAngle = rotation});
  fillRectPro(rec, origin, rotation, color);
}

void DrawRectangleLines(int x, int y, int w, int h, Color color) {
  // The outline is one pixel thick, inside the rectangle, with no half-pixel shift.
  DrawRectangleLinesEx(
      {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)},
      1, color);
}

void DrawRectangleLinesEx(Rectangle rec, float thick, Color color) {
  if (tracing())
    record({.kind = DrawKind::RectangleLines, .color = color, .rec = rec, .thick = thick});
  outlineRect(rec, thick, color);
}

void DrawRectangleRounded(Rectangle rec, float roundness, int segments, Color color) {
  if (tracing())
    record({.kind = DrawKind::RectangleRounded,
            .color = color,
            .rec = rec,
            .roundness = roundness,
            .segments = segments});
  fillRounded(rec, roundness, segments, color);
}

void DrawRectangleRoundedLines(Rectangle rec, float roundness, int segments, Color color) {
  // The rounded outline is one pixel thick and is drawn outside rec like the thicker form.
  DrawRectangleRoundedLinesEx(rec, roundness, segments, 1, color);
}

void DrawRectangleRoundedLinesEx(Rectangle rec, float roundness, int segments, float thick,
                                 Color color) {
  if (tracing())
    record({.kind = DrawKind::RectangleRoundedLines,
            .color = color,
            .rec = rec,
            .thick = thick,
            .roundness = roundness,
            .segments = segments});
  outlineRounded(rec, roundness, segments, thick, color);
}

void DrawTriangle(Vector2 v1, Vector2 v2, Vector2 v3, Color color) {
  if (tracing()) record({.kind = DrawKind::Triangle, .color = color, .a = v1, .b = v2, .c = v3});
  // The vertices are pushed in the given order; their winding is left as the caller gave it.
  pushTriangle(v1, v2, v3, color);
}

void DrawTriangleLines(Vector2 v1, Vector2 v2, Vector2 v3, Color color) {
  if (tracing())
    record({.kind = DrawKind::TriangleLines, .color = color, .a = v1, .b = v2, .c = v3});
  // Each edge is a separate 1-pixel line quad, so the corners are where the quads overlap.
  fillLine(v1, v2, 1, color);
  fillLine(v2, v3, 1, color);
  fillLine(v3, v1, 1, color);
}
