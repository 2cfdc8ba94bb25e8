// The vertex batch: triangles gather in one buffer sized at window open and go to the platform
// when the texture changes, the buffer fills or the frame ends, so drawing allocates nothing.
#include "gfx/core.h"

namespace orrindal::gfx::detail {

void flushBatch() {
  Core& c = core();
  if (c.batchCount > 0 && c.platform && c.inFrame) {
    c.platform->drawTriangles(c.batch.data(), c.batchCount, c.batchTexture);
  }
  c.batchCount = 0;
}

void setBatchTexture(unsigned texture) {
  Core& c = core();
  if (texture == c.batchTexture) return;
  flushBatch();
  c.batchTexture = texture;
}

void pushVertex(float x, float y, float u, float v, Color col) {
  Core& c = core();
  if (!c.inFrame) return;
  // Full buffer: flush on a triangle boundary so no triangle is split.
  if (c.batchCount >= kBatchVertices && c.batchCount % 3 == 0) flushBatch();
  c.batch[static_cast<std::size_t>(c.batchCount++)] = {x, y, u, v, col.r, col.g, col.b, col.a};
}

void pushTriangle(Vector2 a, Vector2 b, Vector2 c, Color color) {
  Core& core_ = core();
  if (core_.capturingGeometry) core_.geometry.push_back({a, b, c, color});
  setBatchTexture(core_.whiteTexture);
  pushVertex(a.x, a.y, 0.5f, 0.5f, color);
  pushVertex(b.x, b.y, 0.5f, 0.5f, color);
  pushVertex(c.x, c.y, 0.5f, 0.5f, color);
}

void pushQuad(Vector2 a, Vector2 b, Vector2 c, Vector2 d, Color color) {
  pushTriangle(a, b, c, color);
  pushTriangle(a, c, d, color);
}

}  // namespace orrindal::gfx::detail
