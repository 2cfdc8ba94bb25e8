// Shape geometry of the layer: the triangles that rectangles, rounded rectangles, outlines,
// circles and rings turn into cover the areas their definitions give and stay where they belong.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"

namespace orrindal {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct Geometry {
  double area = 0;
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  std::size_t triangles = 0;
};

class Shapes : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx::useScriptedPlatform();
    InitWindow(800, 600, "shapes");
    ASSERT_TRUE(IsWindowReady());
  }
  void TearDown() override {
    CloseWindow();
    gfx::useRealPlatform();
  }
  static Geometry capture(const std::function<void()>& draw) {
    gfx::startGeometryCapture();
    BeginDrawing();
    draw();
    EndDrawing();
    Geometry g;
    for (const auto& t : gfx::takeGeometry()) {
      g.area +=
          std::abs((t.b.x - t.a.x) * (t.c.y - t.a.y) - (t.c.x - t.a.x) * (t.b.y - t.a.y)) / 2.0;
      for (Vector2 v : {t.a, t.b, t.c}) {
        g.minX = std::min(g.minX, v.x);
        g.minY = std::min(g.minY, v.y);
        g.maxX = std::max(g.maxX, v.x);
        g.maxY = std::max(g.maxY, v.y);
      }
      ++g.triangles;
    }
    gfx::stopGeometryCapture();
    return g;
  }
};

TEST_F(Shapes, RectanglesAndOutlines) {
  Color c{1, 2, 3, 255};
  Geometry g = capture([&] { DrawRectangle(10, 20, 30, 40, c); });
  EXPECT_DOUBLE_EQ(g.area, 1200);
  EXPECT_EQ(g.minX, 10);
  EXPECT_EQ(g.maxY, 60);
  // An outline lies inside its rectangle and covers its band exactly once.
  g = capture([&] { DrawRectangleLinesEx({2, 2, 416, 126}, 2, c); });
  EXPECT_DOUBLE_EQ(g.area, 416.0 * 126 - 412.0 * 122);
  EXPECT_EQ(g.minX, 2);
  EXPECT_EQ(g.maxX, 418);
  g = capture([&] { DrawRectangleLines(14, 28, 392, 52, c); });
  EXPECT_DOUBLE_EQ(g.area, 392.0 * 52 - 390.0 * 50);
  // A horizontal 1-pixel line covers the pixel row it names.
  g = capture([&] { DrawLine(24, 124, 736, 124, c); });
  EXPECT_FLOAT_EQ(g.minY, 124);
  EXPECT_FLOAT_EQ(g.maxY, 125);
  g = capture([&] { DrawLineEx({0, 0}, {30, 40}, 3, c); });
  EXPECT_NEAR(g.area, 150, 1e-3);
}

TEST_F(Shapes, RoundedRectangles) {
  Color c{1, 2, 3, 255};
  struct Case {
    Rectangle rec;
    float roundness;
    int segments;
    float radius;
  } cases[] = {
      {{24, 50, 300, 32}, 0.3f, 4, 4.8f},
      {{0, 0, 100, 40}, 1.0f, 10, 20},
      {{0, 0, 40, 100}, 2.0f, 0, 20},  // roundness is limited to 1; segments chosen
      {{5, 5, 200, 9}, 0.48f, 10, 2.16f},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.rec.width);
    Geometry g = capture([&] { DrawRectangleRounded(k.rec, k.roundness, k.segments, c); });
    double r = k.radius;
    double exact = k.rec.width * k.rec.height - (4 - kPi) * r * r;
    EXPECT_LT(g.area, exact + 1e-3);  // chords cut inside the true arc
    EXPECT_GT(g.area, exact - 0.05 * (kPi * r * r) - 1e-3);
    EXPECT_NEAR(g.minX, k.rec.x, 1e-4);
    EXPECT_NEAR(g.maxY, k.rec.y + k.rec.height, 1e-4);
  }
  Geometry square = capture([&] { DrawRectangleRounded({0, 0, 50, 20}, 0, 4, c); });
  EXPECT_DOUBLE_EQ(square.area, 1000);

  // The rounded outline is a band of the given width just outside the rectangle.
  Rectangle rec{100, 100, 80, 40};
  float t = 2;
  float r = 0.2f * 40 / 2;
  Geometry band = capture([&] { DrawRectangleRoundedLinesEx(rec, 0.2f, 16, t, c); });
  double straight = 2 * (rec.width - 2 * r) * t + 2 * (rec.height - 2 * r) * t;
  double corners = kPi * ((r + t) * (r + t) - r * r);
  EXPECT_NEAR(band.area, straight + corners, 0.01 * corners + 1e-3);
  EXPECT_NEAR(band.minX, rec.x - t, 1e-4);
  EXPECT_NEAR(band.maxY, rec.y + rec.height + t, 1e-4);
  Geometry thin = capture([&] { DrawRectangleRoundedLines(rec, 0.2f, 16, c); });
  EXPECT_NEAR(thin.minX, rec.x - 1, 1e-4);
}

TEST_F(Shapes, CirclesAndRings) {
  Color c{1, 2, 3, 255};
  Geometry dot = capture([&] { DrawCircle(24, 22, 6, c); });
  EXPECT_EQ(dot.triangles, 36u);
  EXPECT_NEAR(dot.area, kPi * 36, 0.01 * kPi * 36);
  EXPECT_NEAR(dot.minX, 18, 1e-3);

  struct Case {
    float inner, outer, start, end;
    int segments;
  } cases[] = {
      {10, 20, 0, 360, 36},
      {20, 10, 0, 90, 8},   // radii in either order
      {5, 30, 90, 0, 0},    // angles in either order, segments chosen from the radius
      {0, 12, 0, 180, 20},  // no hole: a sector
  };
  Vector2 centre{200, 200};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.outer);
    Geometry g =
        capture([&] { DrawRing(centre, k.inner, k.outer, k.start, k.end, k.segments, c); });
    float lo = std::min(k.inner, k.outer), hi = std::max(k.inner, k.outer);
    double sweep = std::abs(k.end - k.start) / 360.0;
    double exact = kPi * (hi * hi - lo * lo) * sweep;
    // Chords stay within half a pixel of the true arc.
    double arcs = 2 * kPi * (hi + lo) * sweep;
    EXPECT_LE(g.area, exact + 1e-3);
    EXPECT_GE(g.area, exact - 0.5 * arcs);
    EXPECT_LE(g.maxX, centre.x + hi + 1e-3);
  }
  // 0..90 degrees is the quarter right of and below the centre (y grows downwards).
  Geometry q = capture([&] { DrawRing(centre, 10, 20, 0, 90, 8, c); });
  EXPECT_GE(q.minX, centre.x - 1e-3);
  EXPECT_GE(q.minY, centre.y - 1e-3);
  EXPECT_EQ(capture([&] { DrawRing(centre, 10, 20, 45, 45, 8, c); }).triangles, 0u);
}

TEST_F(Shapes, TrianglesInEitherCornerOrder) {
  Color c{1, 2, 3, 255};
  Geometry cw = capture([&] { DrawTriangle({0, 0}, {10, 0}, {0, 10}, c); });
  Geometry ccw = capture([&] { DrawTriangle({0, 0}, {0, 10}, {10, 0}, c); });
  EXPECT_DOUBLE_EQ(cw.area, 50);
  EXPECT_DOUBLE_EQ(ccw.area, 50);
}

}  // namespace
}  // namespace orrindal
