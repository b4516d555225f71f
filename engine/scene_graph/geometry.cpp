/* The geometry base: the zero bounding sphere. */
#include "engine/scene_graph/geometry.h"

using zelt::graphics::direct3d::Geometry;

Geometry::Geometry() {}

Geometry::~Geometry() {}

zelt::mathematics::Sphere Geometry::bounds() const { return mathematics::Sphere{{0.0f, 0.0f, 0.0f}, 0.0f}; }
