/* The common part of the meshes over a vertex type: vertex and index arrays, the
   device buffers they were placed in, the primitive type and the bounding sphere. */
#ifndef ENGINE_D3D_BASE_MESH_H
#define ENGINE_D3D_BASE_MESH_H

#include "engine/scene_graph/geometry.h"
#include "platform/plat_d3dtypes.h"

#include <stdint.h>
#include <vector>

namespace zelt {
namespace graphics {
namespace direct3d {

class VertexBuffer;
class IndexBuffer;

/* Position, normal, diffuse colour, texture u and v (flexible vertex format 0x152). */
struct VertexLit {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(VertexLit) == 36, "VertexLit records are 36 bytes");

template <class V>
class BaseMesh : public Geometry {
public:
    /* Empty arrays and controller list, no device and no buffers, triangle lists. */
    BaseMesh()
        : device(nullptr), vertex_buffer(nullptr), index_buffer(nullptr), base_vertex(0), start_index(0),
          primitive_type(D3DPT_TRIANGLELIST), sphere{{0.0f, 0.0f, 0.0f}, 0.0f}
    {
    }
    /* Frees the index array, then the vertex array, then the controllers; the
       buffer ranges stay taken. */
    ~BaseMesh() override {}

    std::vector<V> vertices;         // as loaded
    std::vector<uint16_t> indices;   // relative to the mesh's first vertex
    Device *device;                  // owner of the buffers, null without them (not owned)
    VertexBuffer *vertex_buffer;     // shared buffer with the vertices, or null (not owned)
    IndexBuffer *index_buffer;       // shared buffer with the indices, or null (not owned)
    uint32_t base_vertex;            // first vertex of the mesh in the vertex buffer
    uint32_t start_index;            // first index of the mesh in the index buffer
    int32_t primitive_type;          // D3DPRIMITIVETYPE of the draw calls
    mathematics::Sphere sphere;      // bounds in the mesh's own coordinates

protected:
    BaseMesh(const BaseMesh &) = default;
};

}  // namespace direct3d
}  // namespace graphics
}  // namespace zelt

#endif
