/*
 * Tests ControlledObj's controller list and Controller's time handling through two test classes.
 * Holder is a controlled object with one value of its own that clones through the protected copy
 * constructor. Ctl is a controller whose live instances are counted in alive and whose updates and
 * destructions go into a shared log. Factory objects for both are declared at file scope, and the
 * loading tests rebuild Holder and Ctl from their stored class names. The tests check byte
 * layouts, load order, ownership, cloning, animation, failures on hand-made and mutated streams,
 * and the local time update derives.
 */
#include "engine/core/factory.h"
#include "engine/io/mem_stream.h"
#include "engine/scene_graph/controlled_obj.h"
#include "engine/scene_graph/controller.h"
#include "engine/scene_graph/geometry.h"

#include "test/orvex_test.h"

#include <math.h>
#include <random>
#include <string>
#include <vector>

using namespace zelt::io;
using zelt::graphics::ControlledObj;
using zelt::graphics::Controller;

namespace ctltest {

/* A controlled object with a value of its own; it clones through the cloning copy. */
class Holder : public ControlledObj {
public:
    Holder() {}
    // The base cloning copy clones the controllers first, then value is copied.
    Holder(const Holder &other) : ControlledObj(other), value(other.value) {}
    int value = 0;
};

/* A controller that notes its updates and its end in a shared log. */
class Ctl : public Controller {
public:
    Ctl() { alive++; }
    // A copy keeps id, times and throws, and alive counts it, so clones show up as extra live
    // controllers.
    Ctl(const Ctl &other) : Controller(other), id(other.id), b(other.b), e(other.e), throws(other.throws) { alive++; }
    ~Ctl() override
    {
        alive--;
        // The "~id" entry lets tests check the order in which controllers are destroyed.
        log.push_back("~" + std::to_string(id));
    }
    void save(OStream &out) const override
    {
        Controller::save(out);
        // The id follows the base controller's stream form as four raw bytes.
        out.write(&id, 4);
    }
    void load(IStream &in) override
    {
        Controller::load(in);
        in.read(&id, 4);
    }
    Controller *clone() const override { return new Ctl(*this); }
    // A throwing update leaves before the base update and the log entry, so the log shows exactly
    // which controllers advanced.
    void update(float t) override
    {
        if (throws)
            throw zelt::Exc(__FILE__, __LINE__, "Ctl::update. Broke.");
        Controller::update(t);
        log.push_back(std::to_string(id) + "@" + std::to_string(t));
    }
    // begin and end set the period by which the base update wraps time. They default to 0 and 1.
    float begin() const override { return b; }
    float end() const override { return e; }

    int32_t id = 0;
    float b = 0, e = 1;
    bool throws = false;
    static int alive;
    static std::vector<std::string> log;
};
int Ctl::alive = 0;
std::vector<std::string> Ctl::log;

/* A plain drawable geometry. */
class Shape : public zelt::graphics::direct3d::Geometry {
public:
    void draw(zelt::graphics::direct3d::Device &) override {}
};

}  // namespace ctltest

static zelt::Factory<ctltest::Holder> holder_factory;
static zelt::Factory<ctltest::Ctl> ctl_factory;

namespace {

using ctltest::Ctl;
using ctltest::Holder;

// The 4 bytes of v in memory order, used to build streams by hand.
std::string w(uint32_t v) { return std::string((const char *)&v, 4); }

Ctl *ctl(int id)
{
    Ctl *c = new Ctl;
    c->id = id;
    return c;
}

Holder *holder_with(std::initializer_list<int> ids)
{
    Holder *h = new Holder;
    for (int id : ids) {
        Ctl *c = ctl(id);
        // Each controller targets its holder, as a loaded or cloned one would.
        c->target = h;
        h->controllers.push_back(c);
    }
    return h;
}

std::vector<int> ids_of(const ControlledObj &o)
{
    std::vector<int> v;
    for (Controller *c : o.controllers)
        v.push_back(static_cast<Ctl *>(c)->id);
    return v;
}

std::string saved(const Object &o)
{
    MemSequence seq;
    SeqOStream out(seq);
    // Unlike a direct save, save_obj writes a full object record that load_obj can read back.
    out.save_obj(&o);
    return seq.bytes;
}

TEST(ControlledObj, WithoutControllersSavesFourZeroBytes)
{
    Holder h;
    MemSequence seq;
    SeqOStream out(seq);
    h.save(out);
    EXPECT_EQ(seq.bytes, std::string(4, '\0'));
    MemSequence back(seq.bytes);
    SeqIStream in(back);
    Holder r;
    r.load(in);
    EXPECT_TRUE(r.controllers.empty());
    EXPECT_EQ(in.state(), 0);
}

TEST(ControlledObj, ControllersComeBackInOrderWithTheirTarget)
{
    Holder *h = holder_with({4, 5, 6});
    std::string bytes = saved(*h);
    // The holder's controllers are deleted with it, so every controller present after the load is
    // new.
    delete h;
    ASSERT_EQ(Ctl::alive, 0);
    MemSequence seq(bytes);
    SeqIStream in(seq);
    Holder *r = dynamic_cast<Holder *>(in.load_obj());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(in.state(), 0);
    EXPECT_EQ(ids_of(*r), (std::vector<int>{4, 5, 6}));
    for (Controller *c : r->controllers) {
        EXPECT_EQ(c->target, r) << "the target is stored as a reference to the holder";
        EXPECT_EQ(c->enabled, 1);
    }
    delete r;
    EXPECT_EQ(Ctl::alive, 0);
}

TEST(ControlledObj, CountsThatReadNoController)
{
    Ctl one;
    one.id = 9;
    std::string ctl_bytes = saved(one);
    // A count of -1 or 0 reads no controller even though one follows. A missing or half count sets
    // end. A count of 5 with one stored controller loads it and stops at end. A count of 2
    // followed by a stored null appends nothing.
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<int> ids;
        int state;
    } cases[] = {
        {"count -1", w(0xFFFFFFFFu) + ctl_bytes, {}, 0},
        {"count 0", w(0) + ctl_bytes, {}, 0},
        {"no count", "", {}, Stream::end},
        {"half a count", std::string("\x01\x00", 2), {}, Stream::end},
        {"count beyond the stream", w(5) + ctl_bytes, {9}, Stream::end},
        {"a stored null", w(2) + "ZOST" + w(1) + w(0) + w(0), {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemSequence seq(c.bytes);
        SeqIStream in(seq);
        Holder h;
        h.load(in);
        EXPECT_EQ(ids_of(h), c.ids);
        EXPECT_EQ(in.state(), c.state);
    }
}

TEST(ControlledObj, LoadingTwiceKeepsTheFirstLoadsControllersInFront)
{
    // Two blocks are saved back to back and loaded into one holder. The second load appends 3
    // behind 1 and 2.
    Holder *a = holder_with({1, 2}), *b = holder_with({3});
    for (Holder *x : {a, b})
        for (Controller *c : x->controllers)
            c->target = nullptr;  // the blocks alone, not their holders
    MemSequence seq;
    SeqOStream out(seq);
    a->save(out);
    b->save(out);
    delete a;
    delete b;
    MemSequence back(seq.bytes);
    SeqIStream in(back);
    Holder h;
    h.load(in);
    h.load(in);
    EXPECT_EQ(ids_of(h), (std::vector<int>{1, 2, 3}));
}

TEST(ControlledObj, AnimateTargetsEveryControllerAndUpdatesInOrder)
{
    Holder h, other;
    for (int id : {1, 2, 3}) {
        Ctl *c = ctl(id);
        c->target = &other;
        h.controllers.push_back(c);
    }
    Ctl::log.clear();
    h.animate(2.5f);
    // update logs its time with std::to_string, hence six decimals.
    EXPECT_EQ(Ctl::log, (std::vector<std::string>{"1@2.500000", "2@2.500000", "3@2.500000"}));
    for (Controller *c : h.controllers)
        EXPECT_EQ(c->target, &h);
    // A throwing controller stops the pass; the ones after it are not advanced.
    static_cast<Ctl *>(*std::next(h.controllers.begin()))->throws = true;
    Ctl::log.clear();
    // Controller 2 throws, so controller 1 has advanced and controller 3 has not. animate does not
    // catch the exception.
    EXPECT_THROW(h.animate(3.0f), zelt::Exc);
    EXPECT_EQ(Ctl::log, (std::vector<std::string>{"1@3.000000"}));
}

TEST(ControlledObj, DestructionDeletesControllersInOrderSkippingNull)
{
    Holder *h = holder_with({1});
    // The null entry in the middle is skipped, and deletion follows list order.
    h->controllers.push_back(nullptr);
    h->controllers.push_back(ctl(2));
    Ctl::log.clear();
    delete h;
    EXPECT_EQ(Ctl::log, (std::vector<std::string>{"~1", "~2"}));
    EXPECT_EQ(Ctl::alive, 0);
}

TEST(ControlledObj, CloneHasClonedControllersTargetingIt)
{
    Holder *h = holder_with({7, 8});
    h->value = 11;
    Holder *copy = new Holder(*h);
    EXPECT_EQ(copy->value, 11);
    EXPECT_EQ(ids_of(*copy), (std::vector<int>{7, 8}));
    auto o = h->controllers.begin();
    for (Controller *c : copy->controllers) {
        EXPECT_NE(c, *o) << "a clone, not the same controller";
        EXPECT_EQ(c->target, copy);
        EXPECT_EQ((*o)->target, h);
        ++o;
    }
    // Two originals and two clones are alive.
    EXPECT_EQ(Ctl::alive, 4);
    delete h;
    delete copy;
    EXPECT_EQ(Ctl::alive, 0);
}

TEST(ControlledObj, ForeignOrSharedObjectsInTheListThrow)
{
    Holder inner;
    std::string header = "ZOST" + w(1);
    std::string holder_class = w(0x80000000u) + w(21) + "class ctltest::Holder";
    std::string ctl_class = w(0x80000000u) + w(18) + "class ctltest::Ctl";
    struct Case {
        const char *name;
        std::string bytes;
        const char *text;
    } cases[] = {
        {"a holder where a controller should be", w(1) + header + holder_class + w(0),
         "graphics::ControlledObj::load. An object that is no controller stands in the controller list."},
        {"one controller twice", w(2) + header + ctl_class + w(1) + w(0) + w(3) + w(1),
         "graphics::ControlledObj::load. A controller in the list has another holder."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemSequence seq(c.bytes);
        SeqIStream in(seq);
        Holder h;
        try {
            h.load(in);
            ADD_FAILURE() << "no exception";
        } catch (const zelt::Exc &e) {
            EXPECT_STREQ(e.message, c.text);
        }
        // At most the one controller loaded before the throw stays in the list, and h's destructor
        // deletes it.
        EXPECT_LE(h.controllers.size(), 1u);
    }
}

TEST(ControlledObj, MutatedStreamsLoadOrThrowButNeverCrash)
{
    Holder *h = holder_with({1, 2, 3});
    Holder *other = holder_with({4});
    // The last controller of h points at other, so h's record stores a target that is a different
    // holder.
    static_cast<Ctl *>(h->controllers.back())->target = other;
    MemSequence seq;
    SeqOStream out(seq);
    out.save_obj(h);
    out.save_obj(other);
    delete h;
    delete other;
    const std::string bytes = seq.bytes;
    int loaded = 0, thrown = 0;
    std::mt19937 rng(41);
    for (int n = 0; n < 1500; n++) {
        std::string b = bytes;
        // One byte changes each round: in a third of cases to a value from 0 to 4, otherwise to
        // any byte. Odd rounds change a second byte, and the stream is then cut by up to 7 bytes.
        b[rng() % b.size()] = (char)(rng() % 3 == 0 ? rng() % 5 : rng());
        if (n % 2)
            b[rng() % b.size()] = (char)rng();
        MemSequence s(b.substr(0, b.size() - rng() % 8));
        SeqIStream in(s);
        try {
            Object *a = in.load_obj();
            Object *c = in.load_obj();
            // What came back animates, and what nothing else owns is deleted.
            for (Object *o : {a, c})
                if (auto *k = dynamic_cast<ControlledObj *>(o))
                    k->animate(1.0f);
            // Only objects that claim accepts are deleted here, so an object still held by another
            // is not deleted twice.
            bool free_a = a && in.claim(a), free_c = c && in.claim(c);
            if (free_a)
                delete a;
            if (free_c)
                delete c;
            loaded++;
        } catch (const zelt::Exc &) {
            thrown++;
        }
    }
    // Both outcomes must occur, so the mutations reach both the loading path and the throwing
    // path.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(thrown, 0);
}

TEST(Geometry, PlainGeometryHasTheZeroSphere)
{
    ctltest::Shape s;
    // A geometry that does not override bounds gives the zero sphere at the origin, not the empty
    // sphere of radius minus infinity.
    zelt::mathematics::Sphere b = s.bounds();
    EXPECT_EQ(b.centre.x, 0.0f);
    EXPECT_EQ(b.centre.y, 0.0f);
    EXPECT_EQ(b.centre.z, 0.0f);
    EXPECT_EQ(b.radius, 0.0f);
    EXPECT_TRUE(s.controllers.empty());
}

TEST(Controller, StreamFormIsEnabledThenTarget)
{
    Holder h;
    Ctl c;
    c.enabled = 0;
    c.target = &h;
    c.id = 3;
    MemSequence seq;
    SeqOStream out(seq);
    c.save(out);
    // The expected form is enabled as int32 0, then the target as a full object record of the
    // holder, then Ctl's id 3.
    std::string holder_rec = "ZOST" + w(1) + w(0x80000000u) + w(21) + "class ctltest::Holder" + w(0);
    EXPECT_EQ(seq.bytes, w(0) + holder_rec + w(3));
    MemSequence back(seq.bytes);
    SeqIStream in(back);
    Ctl r;
    r.load(in);
    EXPECT_EQ(r.enabled, 0);
    EXPECT_EQ(r.id, 3);
    ASSERT_NE(dynamic_cast<Holder *>(r.target), nullptr);
    // The loaded target is a new Holder, which the test deletes itself.
    delete r.target;
}

TEST(Controller, LocalTimeStartsAtBeginAndWrapsByPeriods)
{
    // The first update becomes the start offset. Local time is begin plus the elapsed time wrapped
    // by the period e - b: with b = 1, e = 3 and t = 12.5, it is 1 + (2.5 mod 2) = 1.5. A negative
    // period keeps local time at 0.
    struct Case {
        const char *name;
        float b, e;
        std::vector<float> t;
        std::vector<float> local;
    } cases[] = {
        {"period 2", 0, 2, {10, 11, 12.5f}, {0, 1, 0.5f}},
        {"period 2 from 1", 1, 3, {10, 11, 12.5f, 20}, {1, 2, 1.5f, 1}},
        {"negative period", 3, 1, {5, 6}, {0, 0}},
        {"no period before the end", 0, 100, {1, 50}, {0, 49}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ctl k;
        k.b = c.b, k.e = c.e;
        for (size_t i = 0; i < c.t.size(); i++) {
            k.update(c.t[i]);
            EXPECT_FLOAT_EQ(k.local_time, c.local[i]) << "t = " << c.t[i];
        }
    }
}

TEST(Controller, DisabledControllerKeepsItsTimes)
{
    Ctl k;
    k.b = 0, k.e = 2;
    k.update(10);
    k.enabled = 0;
    // While enabled is 0, update changes neither value: both keep what the update at t = 10 set.
    k.update(13);
    EXPECT_EQ(k.local_time, 0.0f);
    EXPECT_EQ(k.start_offset, 10.0f);
}

TEST(Controller, DegeneratePeriodsEndTheWrapping)
{
    // Zero, tiny and sub-precision periods must still leave a finite local time.
    struct Case {
        const char *name;
        float b, e, first, later;
    } cases[] = {
        {"zero period", 1, 1, 5, 9},
        {"tiny period far ahead", 0, 0.001f, 1, 1e6f},
        {"period below the offset's precision", 0, 1e-3f, 1e7f, 2e7f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ctl k;
        k.b = c.b, k.e = c.e;
        k.update(c.first);
        k.update(c.later);
        EXPECT_TRUE(isfinite(k.local_time));
    }
    Ctl k;
    k.b = 0, k.e = 0.5f;
    k.update(1);
    // From start 1, 999.25 seconds pass. With period 0.5 that is 1998 whole periods plus 0.25.
    k.update(1000.25f);
    EXPECT_NEAR(k.local_time, 0.25f, 1e-3) << "a long gap jumps by whole periods";
}

}  // namespace
