/*
 * Tests the factory registry and the readable type names. type_name is checked against exact
 * spellings for plain classes, structs marked through ClassKey, enums and nested template
 * instances. The registry is filled with the engine's class names at their real counts through the
 * Named test factory, then probed for exact matching and for unregistering. made_factory, a static
 * registration, checks lookup by name and by type and that create and destroy construct and delete
 * objects. The last test checks that an exception from a constructor reaches the caller of create
 * and that its memory goes back to the allocator.
 */
#include "engine/core/factory.h"
#include "engine/mathematics/mathematics.h"
#include "engine/scene_graph/controlled_obj.h"

#include "test/orvex_test.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace facttest {

// The ClassKey specialisation below makes its names begin with "struct ".
struct LooseKey {};
// Marked struct for every V by a partial specialisation, checked when it sits inside another
// template's argument.
template <class V>
struct Key {
    V value;
    float time;
};
// One-argument template; Track<Key<Vector3<float>>> ends in three closing brackets that need the
// separating blanks.
template <class K>
class Track {};
// Two arguments, to check the comma with no blank after it.
template <class A, class B>
class Pair {};
// An enum argument is spelled with "enum ".
enum Colour { red };

/* A class in its constructed state, and one whose constructor throws. */
class Made : public zelt::io::Object {
public:
    // made and gone count constructions and destructions; tests compare them before and after
    // rather than as absolute values.
    Made() { made++; }
    ~Made() override { gone++; }
    void save(zelt::io::OStream &) const override {}
    void load(zelt::io::IStream &) override {}
    // Set only by the constructor, so reading 17 after create shows the object was constructed.
    int32_t value = 17;
    static int made, gone;
};
int Made::made = 0, Made::gone = 0;

class Refuses : public zelt::io::Object {
public:
    // Throws from the constructor so Factory::create takes its catch path, which frees the memory
    // and rethrows.
    Refuses() { throw zelt::Exc(__FILE__, __LINE__, "Refuses::Refuses. No."); }
    void save(zelt::io::OStream &) const override {}
    void load(zelt::io::IStream &) override {}
    char pad[40];
};

}  // namespace facttest

// Without these specialisations the names would begin with "class ".
template <>
struct zelt::ClassKey<facttest::LooseKey> {
    static constexpr const char *text = "struct";
};
template <class V>
struct zelt::ClassKey<facttest::Key<V>> {
    static constexpr const char *text = "struct";
};

// Static, so it registers before main; while no other registration of its name is alive, find
// returns it.
static zelt::Factory<facttest::Made> made_factory;

namespace {

using zelt::FactoryI;

TEST(TypeName, FollowsTheRegisteredNameRules)
{
    using namespace zelt::mathematics;
    using namespace facttest;
    struct Case {
        const char *got;
        const char *want;
    } cases[] = {
        {zelt::type_name<zelt::graphics::ControlledObj>(), "class zelt::graphics::ControlledObj"},
        {zelt::type_name<Vector3<float>>(), "class zelt::mathematics::Vector3<float>"},
        {zelt::type_name<Quaternion<float>>(), "class zelt::mathematics::Quaternion<float>"},
        {zelt::type_name<LooseKey>(), "struct facttest::LooseKey"},
        {zelt::type_name<Track<LooseKey>>(), "class facttest::Track<struct facttest::LooseKey>"},
        {zelt::type_name<Track<Key<Vector3<float>>>>(),
         "class facttest::Track<struct facttest::Key<class zelt::mathematics::Vector3<float> > >"},
        {zelt::type_name<Track<Key<Quaternion<float>>>>(),
         "class facttest::Track<struct facttest::Key<class zelt::mathematics::Quaternion<float> > >"},
        {zelt::type_name<Pair<float, LooseKey>>(), "class facttest::Pair<float,struct facttest::LooseKey>"},
        {zelt::type_name<Pair<Track<float>, Colour>>(),
         "class facttest::Pair<class facttest::Track<float>,enum facttest::Colour>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_STREQ(c.got, c.want);
    }
    // The same pointer from two calls: the static string is formed once and its text stays in
    // place.
    EXPECT_EQ(zelt::type_name<LooseKey>(), zelt::type_name<LooseKey>()) << "formed once";
}

/* A factory registered under a given text, as the engine's factories are. */
class Named : public FactoryI {
public:
    // No type is passed, so these registrations are found by name only; kRegistered's string
    // literals outlive every Named.
    explicit Named(const char *name) : FactoryI(name) {}
    // Only registration is tested here, so create makes nothing.
    zelt::io::Object *create() override { return nullptr; }
};

/* The registered classes ("class " and the qualified name), each registered as
   often as when every unit that includes a class header defines its factory
   objects: 368 registrations in all. */
struct Registered {
    const char *name;
    // How many registrations of the name the test makes.
    int times;
} const kRegistered[] = {
    {"class zelt::graphics::direct3d::LightPoint", 2},
    {"class zelt::graphics::direct3d::SpotLight", 2},
    {"class zelt::graphics::direct3d::DirectionalLight", 2},
    {"class zelt::graphics::direct3d::Mesh", 3},
    {"class zelt::graphics::direct3d::MeshLit", 3},
    {"class zelt::graphics::direct3d::MeshLMap", 3},
    {"class zelt::graphics::LinearInterpolator<struct zelt::graphics::LinearFloatKey>", 2},
    {"class zelt::graphics::LinearInterpolator<struct zelt::graphics::LinearKey<class "
     "zelt::mathematics::Vector3<float> > >",
     2},
    {"class zelt::graphics::LinearInterpolator<struct zelt::graphics::LinearKey<class "
     "zelt::mathematics::Quaternion<float> > >",
     2},
    {"class zelt::graphics::scene_graph::Node", 14},
    {"class zelt::graphics::scene_graph::NodeGeometry", 14},
    {"class zelt::graphics::scene_graph::NodeTransformation", 14},
    {"class zelt::graphics::scene_graph::NodeLight", 4},
    {"class zelt::graphics::scene_graph::NodeFence", 4},
    {"class zelt::graphics::scene_graph::NodeTraits", 4},
    {"class zelt::graphics::scene_graph::NodeBillboard", 14},
    {"class zelt::graphics::scene_graph::NodeEffectChooser", 2},
    {"class zelt::graphics::scene_graph::Effect", 3},
    {"class zelt::graphics::scene_graph::NodeTransformationController", 2},
    {"class zelt::graphics::scene_graph::TextureAnimationController", 2},
    {"class zelt::graphics::scene_graph::TextureTransformationController", 2},
    {"class zelt::graphics::scene_graph::TraitMaxNLights", 13},
    {"class zelt::graphics::scene_graph::TraitZWrite", 13},
    {"class zelt::graphics::scene_graph::TraitDither", 13},
    {"class zelt::graphics::scene_graph::TraitAlpha", 13},
    {"class zelt::graphics::scene_graph::TraitAlphaTest", 13},
    {"class zelt::graphics::scene_graph::TraitLight", 13},
    {"class zelt::graphics::scene_graph::TraitSpecular", 13},
    {"class zelt::graphics::scene_graph::TraitCullMode", 13},
    {"class zelt::graphics::scene_graph::TraitZBuffer", 13},
    {"class zelt::graphics::scene_graph::TraitZBias", 13},
    {"class zelt::graphics::scene_graph::TraitMaterial", 13},
    {"class zelt::graphics::scene_graph::TraitFog", 13},
    {"class zelt::graphics::scene_graph::TraitFillMode", 13},
    {"class zelt::graphics::scene_graph::TraitAmbient", 13},
    {"class zelt::graphics::scene_graph::TraitTextureWrap", 1},
    {"class zelt::graphics::scene_graph::TraitTextureFactor", 1},
    {"class zelt::graphics::scene_graph::TraitTexture", 3},
    {"class zelt::graphics::scene_graph::TraitTexture1", 3},
    {"class zelt::graphics::scene_graph::TraitTexture2", 3},
    {"class zelt::graphics::scene_graph::TraitTexture3", 3},
    {"class zelt::graphics::scene_graph::TraitTextureResult", 3},
    {"class zelt::graphics::scene_graph::TraitTextureResult1", 3},
    {"class zelt::graphics::scene_graph::TraitTextureResult2", 3},
    {"class zelt::graphics::scene_graph::TraitTextureResult3", 3},
    {"class zelt::graphics::scene_graph::TraitTextureBlend", 3},
    {"class zelt::graphics::scene_graph::TraitTextureBlend1", 3},
    {"class zelt::graphics::scene_graph::TraitTextureBlend2", 3},
    {"class zelt::graphics::scene_graph::TraitTextureBlend3", 3},
    {"class zelt::graphics::scene_graph::TraitTextureFilter", 3},
    {"class zelt::graphics::scene_graph::TraitTextureFilter1", 3},
    {"class zelt::graphics::scene_graph::TraitTextureFilter2", 3},
    {"class zelt::graphics::scene_graph::TraitTextureFilter3", 3},
    {"class zelt::graphics::scene_graph::TraitTextureCoordinates", 3},
    {"class zelt::graphics::scene_graph::TraitTextureCoordinates1", 3},
    {"class zelt::graphics::scene_graph::TraitTextureCoordinates2", 3},
    {"class zelt::graphics::scene_graph::TraitTextureCoordinates3", 3},
    {"class zelt::graphics::scene_graph::TraitTextureTransform", 3},
    {"class zelt::graphics::scene_graph::TraitTextureTransform1", 3},
    {"class zelt::graphics::scene_graph::TraitTextureTransform2", 3},
    {"class zelt::graphics::scene_graph::TraitTextureTransform3", 3},
    {"class zelt::graphics::scene_graph::TraitTextureAdressing", 3},
    {"class zelt::graphics::scene_graph::TraitTextureAdressing1", 3},
    {"class zelt::graphics::scene_graph::TraitTextureAdressing2", 3},
    {"class zelt::graphics::scene_graph::TraitTextureAdressing3", 3},
};

TEST(FactoryRegistry, HoldsEveryRegisteredNameExactly)
{
    // Checks the table itself: 65 names and 368 registrations, so any edit to kRegistered is
    // noticed.
    ASSERT_EQ(sizeof kRegistered / sizeof kRegistered[0], 65u);
    std::vector<std::unique_ptr<Named>> all;
    int total = 0;
    for (const Registered &r : kRegistered)
        total += r.times;
    ASSERT_EQ(total, 368);
    // Every registered text, so a variant that is itself registered is not expected to miss.
    std::set<std::string> names;
    for (const Registered &r : kRegistered)
        names.insert(r.name);
    // unique_ptr owns each registration; resetting one runs ~FactoryI and unlinks only that one.
    for (const Registered &r : kRegistered)
        for (int i = 0; i < r.times; i++)
            all.push_back(std::make_unique<Named>(r.name));
    for (const Registered &r : kRegistered) {
        SCOPED_TRACE(r.name);
        // Each name has at least one registration, so find must return one whose text matches
        // exactly.
        FactoryI *f = FactoryI::find(r.name);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->name(), r.name);
        const std::string n = r.name;
        // No shorter, longer, differently spaced or differently cased text finds it.
        std::vector<std::string> near = {n.substr(6), n.substr(0, n.size() - 1), n + " ", " " + n, "class  " + n.substr(6),
                                         "struct " + n.substr(6)};
        std::string upper = n;
        for (char &ch : upper)
            ch = (char)toupper((unsigned char)ch);
        near.push_back(upper);
        // For nested templates the blanks between closing brackets are removed: "<float> > >"
        // becomes "<float>>>".
        if (n.find("> >") != std::string::npos) {
            std::string tight = n;
            for (size_t at; (at = tight.find("> >")) != std::string::npos;)
                tight.erase(at + 1, 1);
            near.push_back(tight);
        }
        for (const std::string &x : near) {
            // Dropping the last character of "...TraitTexture1" gives "...TraitTexture", itself
            // registered, so such variants are skipped.
            if (!names.count(x)) {
                EXPECT_EQ(FactoryI::find(x.c_str()), nullptr) << '"' << x << '"';
            }
        }
    }
    // Unregistering leaves the other registrations of a name usable.
    const char *node = "class zelt::graphics::scene_graph::Node";
    // Resets every Node registration except the one find returns (13 of 14); the survivor must
    // still be found.
    for (auto &f : all)
        if (std::string(f->name()) == node && f.get() != FactoryI::find(node))
            f.reset();
    ASSERT_NE(FactoryI::find(node), nullptr);
    // Resets that last one; no registration of the name is left.
    for (auto &f : all)
        if (f && std::string(f->name()) == node)
            f.reset();
    EXPECT_EQ(FactoryI::find(node), nullptr);
    // A neighbouring name in the registry keeps its registrations.
    EXPECT_NE(FactoryI::find("class zelt::graphics::scene_graph::NodeGeometry"), nullptr);
    // Destroys all remaining registrations, which empties the registry of every name in the table.
    all.clear();
    for (const Registered &r : kRegistered)
        EXPECT_EQ(FactoryI::find(r.name), nullptr) << r.name;
}

TEST(FactoryRegistry, FindsRegistrationsByNameAndByType)
{
    // No test code registered it: the static constructor of made_factory ran before main.
    EXPECT_EQ(FactoryI::find("class facttest::Made"), &made_factory) << "registered before main";
    // Factory<T> passes typeid(T), so lookup by dynamic type reaches it.
    EXPECT_EQ(FactoryI::find(typeid(facttest::Made)), &made_factory);
    // No registration for Refuses is alive here; the one in a later test is a local.
    EXPECT_EQ(FactoryI::find(typeid(facttest::Refuses)), nullptr);
    EXPECT_EQ(FactoryI::find((const char *)nullptr), nullptr);
    EXPECT_EQ(FactoryI::find(""), nullptr);
    {
        // A second registration of the same name is newest, so it shadows made_factory while it
        // lives; its destructor unlinks only itself.
        zelt::Factory<facttest::Made> again;
        EXPECT_STREQ(again.name(), "class facttest::Made");
        EXPECT_NE(FactoryI::find("class facttest::Made"), nullptr);
    }
    EXPECT_EQ(FactoryI::find("class facttest::Made"), &made_factory);
}

TEST(FactoryRegistry, CreateMakesConstructedObjectsAndDestroyDeletesThem)
{
    // Counters captured first, so the checks hold whatever earlier tests made.
    int made = facttest::Made::made, gone = facttest::Made::gone;
    zelt::io::Object *o = made_factory.create();
    auto *m = dynamic_cast<facttest::Made *>(o);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->value, 17);
    EXPECT_EQ(facttest::Made::made, made + 1);
    // destroy deletes through the virtual destructor, so ~Made runs and gone rises by one.
    made_factory.destroy(o);
    EXPECT_EQ(facttest::Made::gone, gone + 1);
    made_factory.destroy(nullptr);
    EXPECT_EQ(facttest::Made::gone, gone + 1) << "null is ignored";
}

TEST(FactoryRegistry, ConstructorFailurePassesOnAndFreesTheMemory)
{
    // A local factory, registered only for this test.
    zelt::Factory<facttest::Refuses> f;
    try {
        f.create();
        ADD_FAILURE() << "no exception";
    } catch (const zelt::Exc &e) {
        // The Exc thrown in Refuses' constructor reaches the caller of create with its text.
        EXPECT_STREQ(e.message, "Refuses::Refuses. No.");
    }
#ifndef __SANITIZE_ADDRESS__
    // The block went back to its free list: the next one of that size is it.
    void *p = zelt::mem_alloc(sizeof(facttest::Refuses));
    // Skipped under AddressSanitizer, where mem uses the C heap. Freeing q then p leaves p at the
    // head of the thread's list for that size, with q behind it.
    void *q = zelt::mem_alloc(sizeof(facttest::Refuses));
    zelt::mem_free(q);
    zelt::mem_free(p);
    try {
        // create takes p from the list; the constructor throws and create must free p back to the
        // head.
        f.create();
    } catch (const zelt::Exc &) {
    }
    void *r = zelt::mem_alloc(sizeof(facttest::Refuses));
    // Equal only when create freed the block: had it kept p, the next block would be q.
    EXPECT_EQ(r, p);
    zelt::mem_free(r);
#endif
}

}  // namespace
