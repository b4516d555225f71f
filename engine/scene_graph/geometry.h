/* Drawable geometry: a controlled object with a bounding sphere that a device can
   draw; the meshes derive it. */
#ifndef ENGINE_SCENE_GRAPH_GEOMETRY_H
#define ENGINE_SCENE_GRAPH_GEOMETRY_H

#include "engine/mathematics/mathematics.h"
#include "engine/scene_graph/controlled_obj.h"

namespace zelt {
namespace graphics {
namespace direct3d {

class Device;

class Geometry : public ControlledObj {
public:
    Geometry();
    ~Geometry() override;
    /* Draws the geometry on device. */
    virtual void draw(Device &device) = 0;
    /* The bounding sphere in the geometry's own space; centre (0, 0, 0) and radius 0 here. */
    virtual mathematics::Sphere bounds() const;

protected:
    Geometry(const Geometry &other) = default;
};

}  // namespace direct3d
}  // namespace graphics
}  // namespace zelt

#endif
