/*
 * Tests BaseMesh through LitShape, the smallest concrete mesh over VertexLit, and Counted, a
 * controller that adds one to a shared int when it is destroyed. One test checks the state a new
 * mesh starts in. The other fills a mesh, deletes it through its Geometry pointer and counts the
 * controllers destroyed.
 */
#include "engine/D3D/base_mesh.h"
#include "engine/scene_graph/controller.h"

#include <gtest/gtest.h>

namespace {

using zelt::graphics::direct3d::BaseMesh;
using zelt::graphics::direct3d::VertexLit;

class LitShape : public BaseMesh<VertexLit> {
public:
    void draw(zelt::graphics::direct3d::Device &) override {}
};

class Counted : public zelt::graphics::Controller {
public:
    explicit Counted(int *gone) : gone_(gone) {}
    ~Counted() override { ++*gone_; }
    Controller *clone() const override { return new Counted(gone_); }
    float begin() const override { return 0; }
    float end() const override { return 1; }

private:
    int *gone_;
};

TEST(BaseMesh, StartsEmptyWithoutDeviceAsTriangleLists)
{
    LitShape m;
    EXPECT_TRUE(m.vertices.empty());
    EXPECT_TRUE(m.indices.empty());
    EXPECT_TRUE(m.controllers.empty());
    EXPECT_EQ(m.device, nullptr);
    EXPECT_EQ(m.vertex_buffer, nullptr);
    EXPECT_EQ(m.index_buffer, nullptr);
    EXPECT_EQ(m.primitive_type, D3DPT_TRIANGLELIST);
}

TEST(BaseMesh, DestructionFreesArraysAndControllers)
{
    int gone = 0;
    auto *m = new LitShape;
    m->vertices.resize(100);
    m->indices.resize(300);
    m->controllers.push_back(new Counted(&gone));
    m->controllers.push_back(new Counted(&gone));
    zelt::graphics::direct3d::Geometry *g = m;
    // The mesh is deleted through its base type, so the count shows that the mesh's own destructor
    // ran and freed both controllers.
    delete g;
    EXPECT_EQ(gone, 2);
}

}  // namespace
