/*
 * Tests the object stream end to end. A small graph of Item nodes, with owned children, shared
 * peers, self-references and a shared, counted raw block, is written and read back through memory
 * and through a file. Exact bytes are compared with records built by hand. Damaged, truncated,
 * over-nested and mutated streams must either throw zelt::Exc with a known text or end quietly.
 * Static alive counters let each test see that objects whose load threw were destroyed. The small
 * helpers build byte strings in the stream's little-endian layout.
 */
#include "engine/core/factory.h"
#include "engine/io/mem_stream.h"
#include "engine/io/stream.h"

#include "test/orvex_test.h"

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace zelt::io;

namespace objtest {

/* A graph node: a value, owned children, a peer it does not own (possibly
   itself) and a share count held with every other node that read it. */
class Item : public Object {
public:
    Item() { alive++; }
    ~Item() override
    {
        alive--;
        // Children are owned and deleted; the peer is not, which is why it may point at the node
        // itself or at a child of another node.
        for (Item *k : kids)
            delete k;
        // The last holder frees the count with mem_free, which matches both new_count and the
        // blocks that load allocates.
        if (share && --*share == 0)
            zelt::mem_free(share);
    }
    void save(OStream &out) const override
    {
        // Record layout: value, child count, each child, the peer, then the share block as a
        // 4-byte "long". Children go out before the peer, so a peer that is also a child is
        // written in full as the child and later only as a reference.
        out.write(&value, 4);
        int32_t n = (int32_t)kids.size();
        out.write(&n, 4);
        for (Item *k : kids)
            out.save_obj(k);
        out.save_obj(peer);
        // The count goes out as 0 and is counted up again by its readers.
        int32_t held = share ? *share : 0;
        if (share)
            *share = 0;
        out.save(share, 4, "long");
        if (share)
            *share = held;
    }
    void load(IStream &in) override
    {
        in.read(&value, 4);
        int32_t n = 0;
        in.read(&n, 4);
        // in.good() stops the loop once the stream ends or fails, so a damaged, huge count costs
        // no more than the bytes present.
        for (int32_t i = 0; i < n && in.good(); i++) {
            Object *o = in.load_obj();
            if (!o)
                continue;
            Item *k = dynamic_cast<Item *>(o);
            if (!k)
                throw zelt::Exc(__FILE__, __LINE__, "Item::load. A child is no item.");
            // Claiming ensures that each child has one owner, so no destructor deletes an object
            // twice. It refuses a node as its own child and a child listed twice.
            if (!in.claim(k))
                throw zelt::Exc(__FILE__, __LINE__, "Item::load. A child has another owner.");
            kids.push_back(k);
        }
        Object *p = in.load_obj();
        peer = dynamic_cast<Item *>(p);
        if (p && !peer)
            throw zelt::Exc(__FILE__, __LINE__, "Item::load. The peer is no item.");
        // The first reader claims the block and zeroes it; every reader, that one included, then
        // adds one. Readers that find the block already claimed only add.
        if (void *b = in.load(4)) {
            if (in.claim(b))
                *(int32_t *)b = 0;
            share = (int32_t *)b;
            ++*share;
        }
    }

    int32_t value = 0;
    std::vector<Item *> kids;
    Item *peer = nullptr;
    int32_t *share = nullptr;
    static int alive;
};
int Item::alive = 0;

/* Reads one int and then throws. */
class Thrower : public Object {
public:
    Thrower() { alive++; }
    ~Thrower() override { alive--; }
    void save(OStream &out) const override { out.write(&value, 4); }
    void load(IStream &in) override
    {
        in.read(&value, 4);
        // Throws only after it has consumed its field, so load_obj must destroy a fully created
        // object.
        throw zelt::Exc(__FILE__, __LINE__, "Thrower::load. Broke.");
    }
    int32_t value = 5;
    static int alive;
};
int Thrower::alive = 0;

/* A class without a factory. */
class Unlisted : public Object {
public:
    // Has no factory, so saving it must throw.
    void save(OStream &) const override {}
    void load(IStream &) override {}
};

}  // namespace objtest

// Item and Thrower get factories, which the stream uses to name and create them; Unlisted gets
// none.
static zelt::Factory<objtest::Item> item_factory;
static zelt::Factory<objtest::Thrower> thrower_factory;

namespace {

using objtest::Item;

int32_t *new_count(int32_t v)
{
    // Taken from mem_alloc because Item's destructor releases the count with mem_free.
    int32_t *c = (int32_t *)zelt::mem_alloc(4);
    *c = v;
    return c;
}

/* root{kids b, a; peer root}, a{peer b, share s}, b{peer b, share s}: b is a child
   of root and a's peer, root and b refer to themselves, s is shared by a and b. */
Item *sample_graph()
{
    // Children are listed as {b, a}, so b is written in full before a names it as its peer.
    Item *root = new Item, *a = new Item, *b = new Item;
    root->value = 1, a->value = 2, b->value = 3;
    root->kids = {b, a};
    root->peer = root;
    a->peer = b;
    b->peer = b;
    // A count of 2, one for each of the two holders.
    a->share = b->share = new_count(2);
    return root;
}

// Saves one object to a fresh memory sequence and checks that nothing failed.
std::string save_bytes(const Object *root)
{
    MemSequence seq;
    SeqOStream out(seq);
    out.save_obj(root);
    EXPECT_EQ(out.state(), 0);
    return seq.bytes;
}

/* Little-endian word. */
std::string w(uint32_t v) { return std::string((const char *)&v, 4); }

// The magic followed by version 1.
std::string header() { return "ZOST" + w(1); }

// A new-class tag (kNew with index 0), the name length 19, then the name itself.
std::string item_class() { return w(0x80000000u) + w(19) + "class objtest::Item"; }

/* An item record without children, peer or share, as a new object of class 1. */
std::string plain_item(uint32_t value) { return w(0x80000001u) + w(value) + w(0) + w(0) + w(0); }

TEST(ObjStream, GraphKeepsItsShapeThroughAStream)
{
    Item *root = sample_graph();
    std::string bytes = save_bytes(root);
    // The writer zeroes the shared count only while it writes, and restores it afterwards.
    EXPECT_EQ(*root->kids[0]->share, 2) << "the writer restores the count";
    delete root;
    // All three originals are gone, so the reader can't hand any of them back.
    ASSERT_EQ(Item::alive, 0);

    MemSequence seq(bytes);
    SeqIStream in(seq);
    Object *o = in.load_obj();
    EXPECT_EQ(in.state(), 0);
    Item *r = dynamic_cast<Item *>(o);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->kids.size(), 2u);
    // The order of children is preserved: b was saved first.
    Item *b = r->kids[0], *a = r->kids[1];
    EXPECT_EQ(r->value, 1);
    EXPECT_EQ(a->value, 2);
    EXPECT_EQ(b->value, 3);
    EXPECT_EQ(r->peer, r) << "self-reference";
    EXPECT_EQ(a->peer, b) << "shared object";
    EXPECT_EQ(b->peer, b);
    ASSERT_NE(a->share, nullptr);
    EXPECT_EQ(a->share, b->share) << "shared raw block";
    // The two readers count the shared block back up from 0 to 2.
    EXPECT_EQ(*a->share, 2);
    // The root never had a count, so its null block reads back as null.
    EXPECT_EQ(r->share, nullptr);
    EXPECT_EQ(Item::alive, 3);
    delete r;
    EXPECT_EQ(Item::alive, 0);
}

class ObjFile : public otest::ScratchTest {};

TEST_F(ObjFile, GraphKeepsItsShapeThroughAFile)
{
    Item *root = sample_graph();
    {
        // The file is written as GRAPH.MDL and read as graph.mdl, so this test needs names to
        // match regardless of case.
        OFStream<W32File> out(".\\GRAPH.MDL", Open{Open::write | Open::create});
        out.save_obj(root);
        // The second save of a writes only a reference, because the stream still knows its id.
        out.save_obj(root->kids[1]);
        EXPECT_EQ(out.state(), 0);
    }
    IFStream<W32File> in(".\\graph.mdl", Open{Open::read});
    Item *r = dynamic_cast<Item *>(in.load_obj());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(in.load_obj(), r->kids[1]) << "a second save of an object is a reference";
    EXPECT_EQ(in.state(), 0);
    // With both records read, another load finds no tag and sets end.
    EXPECT_EQ(in.load_obj(), nullptr);
    EXPECT_EQ(in.state(), Stream::end);
    ASSERT_EQ(r->kids.size(), 2u);
    EXPECT_EQ(r->kids[1]->peer, r->kids[0]);
    EXPECT_EQ(r->kids[0]->share, r->kids[1]->share);
    delete r;
    delete root;
}

TEST(ObjStream, BytesAreThoseOfTheFormatNote)
{
    Item one;
    one.value = 7;
    int32_t *count = new_count(1);
    Item two;
    two.value = 8;
    two.share = count;
    MemSequence seq;
    SeqOStream out(seq);
    // Raw bytes come before the header, which is written only at the first object.
    out.write("raw", 3);
    out.save_obj(&one);
    out.save_obj(&one);
    out.save_obj(nullptr);
    out.save_obj(&two);
    two.share = nullptr;
    zelt::mem_free(count);
    // one: class record with its name, value 7, no children, null peer, null share. Then a
    // reference to object 1 and a null. two: class 1, value 8, no children, null peer, then its
    // count as a new block of type "long", 4 bytes, holding 0.
    std::string want = "raw" + header() + item_class() + w(7) + w(0) + w(0) + w(0)  // one, new class
                       + w(1)                                                        // one again
                       + w(0)                                                        // null
                       + w(0x80000001u) + w(8) + w(0) + w(0)                         // two: class 1
                       + w(0x80000000u) + w(4) + "long" + w(4) + w(0);               // its block, a new type
    EXPECT_EQ(seq.bytes, want);
}

TEST(ObjStream, RawFieldsAloneHaveNoHeader)
{
    MemSequence seq;
    SeqOStream out(seq);
    int32_t v = 0x01020304;
    out.write(&v, 4);
    // Without an object or a block, no header appears.
    EXPECT_EQ(seq.bytes, w(0x01020304));
}

TEST(ObjStream, DamagedStreamsThrowTheirTexts)
{
    // A complete item of class 1 with value 0, used below as a valid first child. In "item with
    // its child twice", it becomes object 2, and the following reference to 2 is refused by claim.
    // In "item whose child is itself", the reference to 1 points at the item still loading.
    const std::string next = plain_item(0);
    struct Case {
        const char *name;
        std::string bytes;
        bool block;  // read with load(4) rather than load_obj
        const char *text;
    } cases[] = {
        {"magic", "ZOSX" + w(1), false, "io::IStream::load_obj. Not an object stream."},
        {"version", "ZOST" + w(2), false, "io::IStream::load_obj. Object stream of version 2; version 1 is known."},
        {"object reference", header() + w(5), false, "io::IStream::load_obj. Reference to object 5 of 0."},
        {"class reference", header() + w(0x80000003u), false, "io::IStream::load_obj. Reference to class 3 of 0."},
        {"empty class name", header() + w(0x80000000u) + w(0), false, "io::IStream::load_obj. Class name of 0 bytes."},
        {"long class name", header() + w(0x80000000u) + w(1025), false,
         "io::IStream::load_obj. Class name of 1025 bytes."},
        {"unknown class", header() + w(0x80000000u) + w(19) + "class objtest::Nope", false,
         "io::IStream::load_obj. Unknown class \"class objtest::Nope\"."},
        {"unprintable class", header() + w(0x80000000u) + w(5) + "ab\ncd", false,
         "io::IStream::load_obj. Unknown class \"ab?cd\"."},
        {"class name with a terminator", header() + w(0x80000000u) + w(20) + std::string("class objtest::Item\0", 20),
         false, "io::IStream::load_obj. Unknown class \"class objtest::Item\"."},
        {"block reference", header() + w(2), true, "io::IStream::load. Reference to block 2 of 0."},
        {"block type", header() + w(0x80000004u), true, "io::IStream::load. Reference to block type 4 of 0."},
        {"long type name", header() + w(0x80000000u) + w(5000), true, "io::IStream::load. Type name of 5000 bytes."},
        {"huge block", header() + w(0x80000000u) + w(4) + "long" + w(0x20000000u), true,
         "io::IStream::load. Block of 536870912 bytes is too large."},
        {"block of another size", header() + w(0x80000000u) + w(4) + "long" + w(8), true,
         "io::IStream::load. Block of 8 bytes where 4 were expected."},
        {"item with an item of class 2", header() + item_class() + w(0) + w(1) + w(0x80000002u), false,
         "io::IStream::load_obj. Reference to class 2 of 1."},
        {"item whose child is itself", header() + item_class() + w(0) + w(1) + w(1), false,
         "Item::load. A child has another owner."},
        {"item with its child twice", header() + item_class() + w(0) + w(2) + next + w(2), false,
         "Item::load. A child has another owner."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemSequence seq(c.bytes);
        SeqIStream in(seq);
        try {
            if (c.block)
                in.load(4);
            else
                in.load_obj();
            ADD_FAILURE() << "no exception";
        } catch (const zelt::Exc &e) {
            EXPECT_STREQ(e.message, c.text);
            EXPECT_NE(e.file, nullptr);
        }
        EXPECT_TRUE(in.state() & Stream::fail);
        // After every throw, no Item may remain alive: the loader destroyed each one whose load
        // failed.
        EXPECT_EQ(Item::alive, 0) << "objects whose load threw are deleted";
    }
}

TEST(ObjStream, ObjectWhoseLoadThrowsIsDeleted)
{
    objtest::Thrower t;
    std::string bytes = save_bytes(&t);
    ASSERT_EQ(objtest::Thrower::alive, 1);
    MemSequence seq(bytes);
    SeqIStream in(seq);
    EXPECT_THROW(in.load_obj(), zelt::Exc);
    // Only t itself is still alive; the copy made while reading was destroyed when its load threw.
    EXPECT_EQ(objtest::Thrower::alive, 1);
    EXPECT_EQ(in.state(), Stream::fail);
}

TEST(ObjStream, EveryTruncationEndsTheStreamWithoutAThrow)
{
    Item *root = sample_graph();
    std::string bytes = save_bytes(root);
    delete root;
    // Every strict prefix, including an empty or half header, must end the stream without an
    // exception. Whatever was built is deleted, leaving no Item behind.
    for (size_t n = 0; n < bytes.size(); n++) {
        SCOPED_TRACE(n);
        MemSequence seq(bytes.substr(0, n));
        SeqIStream in(seq);
        Object *o = nullptr;
        EXPECT_NO_THROW(o = in.load_obj());
        EXPECT_TRUE(in.state() & Stream::end);
        delete o;
        EXPECT_EQ(Item::alive, 0);
    }
}

TEST(ObjStream, BlockLongerThanTheRestIsAShortRead)
{
    // The block announces 10 MiB, which is over the 64 KiB check, while only 100 bytes follow.
    std::string bytes = header() + w(0x80000000u) + w(4) + "blob" + w(10u << 20) + std::string(100, 'x');
    MemSequence seq(bytes);
    SeqIStream in(seq);
    EXPECT_EQ(in.load(), nullptr);
    EXPECT_EQ(in.state(), Stream::end);
}

TEST(ObjStream, BlocksComeBackOncePerAddress)
{
    char text[] = "hello";
    int32_t n = 42;
    MemSequence seq;
    SeqOStream out(seq);
    // Saves text, the int, text again (a reference), a null, and a new 0-byte block at the address
    // of empty.
    out.save(text, 6, "char");
    out.save(&n, 4, "long");
    out.save(text, 6, "char");
    out.save(nullptr, 0, "char");
    std::string empty;
    out.save(&empty, 0, "char");
    MemSequence rseq(seq.bytes);
    SeqIStream in(rseq);
    void *a = in.load(6);
    void *b = in.load();
    EXPECT_EQ(in.load(), a);
    EXPECT_EQ(in.load(), nullptr);
    // mem_alloc(0) still gives a block, so a 0-byte block reads back non-null.
    void *e = in.load(0);
    EXPECT_NE(e, nullptr) << "a block of 0 bytes is a block";
    EXPECT_EQ(in.state(), 0);
    EXPECT_STREQ((char *)a, "hello");
    EXPECT_EQ(*(int32_t *)b, 42);
    // Blocks from load belong to the caller, who frees them with mem_free.
    zelt::mem_free(a);
    zelt::mem_free(b);
    zelt::mem_free(e);
}

TEST(ObjStream, ClaimGivesEachAddressOneOwner)
{
    Item one;
    std::string bytes = save_bytes(&one);
    // The extra word is a reference to object 1, the object just loaded.
    MemSequence seq(bytes + w(1));
    SeqIStream in(seq);
    Object *o = in.load_obj();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(in.load_obj(), o);
    EXPECT_TRUE(in.claim(o));
    EXPECT_FALSE(in.claim(o));
    EXPECT_FALSE(in.claim(nullptr));
    int x;
    // claim records any address, even one that never came from the stream.
    EXPECT_TRUE(in.claim(&x)) << "any address can be claimed once";
    EXPECT_FALSE(in.claim(&x));
    delete o;
}

TEST(ObjStream, NestingIsBoundedBothWays)
{
    // Writing: a chain of 4200 children.
    Item *root = new Item, *at = root;
    for (int i = 0; i < 4200; i++) {
        at->kids.push_back(new Item);
        at = at->kids[0];
    }
    MemSequence wseq;
    SeqOStream out(wseq);
    try {
        // Saving stops at depth 4096, well short of the 4200 children.
        out.save_obj(root);
        ADD_FAILURE() << "no exception";
    } catch (const zelt::Exc &e) {
        EXPECT_STREQ(e.message, "io::OStream::save_obj. Objects nested deeper than 4096.");
    }
    EXPECT_TRUE(out.state() & Stream::fail);
    // Reading: a stream of 4200 nested new items.
    std::string bytes = header() + item_class() + w(0) + w(1);
    for (int i = 0; i < 4200; i++)
        bytes += w(0x80000001u) + w(0) + w(1);
    MemSequence rseq(bytes);
    SeqIStream in(rseq);
    try {
        in.load_obj();
        ADD_FAILURE() << "no exception";
    } catch (const zelt::Exc &e) {
        EXPECT_STREQ(e.message, "io::IStream::load_obj. Objects nested deeper than 4096.");
    }
    // 4201 are the root and the 4200 children written above; every item read was destroyed as the
    // exception unwound.
    EXPECT_EQ(Item::alive, 4201) << "only the chain written above is alive";
    // Frees the chain from its end, without a deep recursion.
    std::vector<Item *> chain{root};
    while (!chain.back()->kids.empty())
        chain.push_back(chain.back()->kids[0]);
    for (Item *i : chain)
        i->kids.clear();
    for (Item *i : chain)
        delete i;
    EXPECT_EQ(Item::alive, 0);
}

TEST(ObjStream, SavingAnUnregisteredClassThrows)
{
    objtest::Unlisted u;
    MemSequence seq;
    SeqOStream out(seq);
    try {
        out.save_obj(&u);
        ADD_FAILURE() << "no exception";
    } catch (const zelt::Exc &e) {
        // The message shows the demangled class name.
        EXPECT_STREQ(e.message, "io::OStream::save_obj. Class \"objtest::Unlisted\" is not registered.");
    }
    EXPECT_EQ(out.state(), Stream::fail);
}

TEST(ObjStream, StreamInErrorWritesAndReadsNothing)
{
    Item one;
    MemSequence seq;
    // With capacity 0, even the header fails, and later saves on the failed stream must not reach
    // the sequence at all.
    seq.capacity = 0;
    SeqOStream out(seq);
    out.save_obj(&one);
    EXPECT_EQ(out.state(), Stream::fail);
    unsigned writes = seq.writes;
    out.save_obj(&one);
    out.save(&one, 4, "x");
    EXPECT_EQ(seq.writes, writes);
    EXPECT_EQ(seq.bytes, "");
}

/* Changes single bytes of a saved graph and truncates it: every load either
   succeeds or throws zelt::Exc, and whatever it returns can be deleted. Under
   AddressSanitizer any bad access fails the run. */
TEST(ObjStream, MutatedGraphsLoadOrThrowButNeverCrash)
{
    Item *root = sample_graph();
    // A third child sharing b as its peer and the same count, which goes up to 3.
    Item *extra = new Item;
    extra->value = 9;
    extra->peer = root->kids[0];
    extra->share = root->kids[0]->share;
    ++*extra->share;
    root->kids.push_back(extra);
    std::string bytes = save_bytes(root);
    delete root;
    std::map<std::string, int> texts;
    int loaded = 0;
    auto attempt = [&](const std::string &b) {
        MemSequence seq(b);
        SeqIStream in(seq);
        try {
            Object *o = in.load_obj();
            loaded++;
            delete o;
        } catch (const zelt::Exc &e) {
            std::string t = e.message;
            ASSERT_FALSE(t.empty());
            // The key keeps the message up to the first '.' after the function name, e.g.
            // "io::IStream::load_obj. Reference to object 5 of 0"; the check below matches keys by
            // prefix.
            texts[t.substr(0, t.find('.', t.find(". ") + 2))]++;
        }
    };
    // Every byte is replaced in turn by each of these values, covering 0, small indices, and the
    // kNew bit.
    const uint8_t values[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x7F, 0x80, 0xFF};
    for (size_t i = 0; i < bytes.size(); i++)
        for (uint8_t v : values) {
            if ((uint8_t)bytes[i] == v)
                continue;
            std::string b = bytes;
            b[i] = (char)v;
            attempt(b);
            // An ASSERT failure inside the lambda only leaves the lambda, so the test has to stop
            // here itself.
            if (HasFatalFailure())
                return;
        }
    std::mt19937 rng(23);
    for (int n = 0; n < 500; n++) {
        std::string b = bytes;
        for (int k = 0; k < 3; k++)
            b[rng() % b.size()] = (char)rng();
        // Three random bytes are changed, then the result is cut to a random length from 0 to the
        // full size.
        attempt(b.substr(0, rng() % (b.size() + 1)));
    }
    // At least one mutant must still load completely.
    EXPECT_GT(loaded, 0);
    // The checks that keep a damaged stream from doing harm all fired.
    for (const char *t : {"io::IStream::load_obj. Reference to object", "io::IStream::load_obj. Reference to class",
                          "io::IStream::load_obj. Unknown class", "io::IStream::load. Reference to block",
                          "io::IStream::load. Block of", "Item::load. A child has another owner"}) {
        bool seen = false;
        for (auto &kv : texts)
            seen |= kv.first.rfind(t, 0) == 0;
        EXPECT_TRUE(seen) << t;
    }
}

}  // namespace
