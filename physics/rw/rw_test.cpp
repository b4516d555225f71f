/* Body-file streams: round trips in the three forms, the byte format, files from an
   independent writer, refusals with their texts, the writer's growth rule, the
   registry, the nesting limit, and damaged files. */
#include "physics/rw/rw.h"
#include "runtime/mem/mem.h"
#include "runtime/pk/pk.h"
#include "runtime/str/str.h"
#include "runtime/fmap/fmap.h"
#include "test/orvex_test.h"

#include <zlib.h>

#include <algorithm>
#include <random>
#include <set>

namespace {

/* ---------------------------------------------------------------- test classes */

/* Every object the test classes make, so that each test frees what it read. */
std::vector<rwObjCTy *> &live()
{
    // A function-local static, built on first use. Every Tracked object adds itself here on
    // construction and removes itself on destruction.
    static std::vector<rwObjCTy *> v;
    return v;
}

void freeAll()
{
    // Swapped out before deleting. Each delete runs ~Tracked, which searches live(), and with the
    // vector already emptied that search finds nothing and cannot disturb this loop.
    std::vector<rwObjCTy *> v;
    v.swap(live());
    for (rwObjCTy *o : v)
        delete o;
}

bool isLive(rwObjCTy *o) { return std::find(live().begin(), live().end(), o) != live().end(); }

// Base of the test classes. It lets freeAll delete exactly what is still alive, including objects
// a failed load left half-read.
struct Tracked : rwObjCTy {
    Tracked() { live().push_back(this); }
    ~Tracked() override
    {
        auto it = std::find(live().begin(), live().end(), this);
        if (it != live().end())
            live().erase(it);
    }
};

/* A node: an integer, a float, a string and two references. */
struct NodeC : Tracked {
    int32_t a = 0;
    float f = 0;
    char *name = nullptr;
    rwObjCTy *left = nullptr, *right = nullptr;

    // The name comes from strAlloc or rwRdStr and is released with _memFree, as rw.h asks for
    // strings from rwRdStr.
    ~NodeC() override { _memFree(name); }
    const char *ClassName() const override { return "tstNodeC"; }
    // The field order must match Read exactly: int, the float's 4 raw bytes, string, then two
    // references. rwWrObj writes a referenced object inline the first time it meets it.
    void Write(rwStreamS *s) override
    {
        rwWrInt(s, a);
        // The float travels as its raw bytes, so infinity and tiny values survive bit for bit; the
        // round trip compares them with memcmp.
        rwWr(s, &f, 4);
        rwWrStr(s, name);
        rwWrObj(s, left);
        rwWrObj(s, right);
    }
    void Read(rwStreamS *s) override
    {
        a = rwRdInt(s);
        rwRd(s, &f, 4);
        name = rwRdStr(s);
        left = rwRdObj(s);
        right = rwRdObj(s);
    }
};

/* A list: a count and that many references (stops reading once the stream failed). */
struct ListC : Tracked {
    std::vector<rwObjCTy *> kids;

    const char *ClassName() const override { return "tstListC"; }
    void Write(rwStreamS *s) override
    {
        rwWrInt(s, (int32_t)kids.size());
        for (rwObjCTy *k : kids)
            rwWrObj(s, k);
    }
    void Read(rwStreamS *s) override
    {
        int32_t n = rwRdInt(s);
        // The failed check bounds the loop on damaged input. After a failure rwRdObj gives null,
        // so a corrupted count such as 0x7FFFFFFF would otherwise push that many nulls.
        for (int32_t i = 0; i < n && !(s->flags & RW_FL_FAILED); i++)
            kids.push_back(rwRdObj(s));
    }
};

rwObjCTy *newNode() { return new NodeC; }
rwObjCTy *newList() { return new ListC; }
// Runs during static initialization of this file. Each call returns 1, and the variable only
// forces the call.
[[maybe_unused]] int regNode = rwObjRegisterClass("tstNodeC", newNode);
[[maybe_unused]] int regList = rwObjRegisterClass("tstListC", newList);

NodeC *node(int32_t a, float f, const char *name)
{
    NodeC *n = new NodeC;
    n->a = a;
    n->f = f;
    // A null name stays null, so the stream gets the null-string length rather than an empty
    // string.
    n->name = name ? strAlloc(name) : nullptr;
    return n;
}

/* ---------------------------------------------------------------- bytes */

std::string W(uint32_t v) { return std::string((const char *)&v, 4); }
// Length word, then the bytes without a terminator, in host byte order. A null string is the
// single word 0xFFFFFFFF (-1).
std::string S(const char *t) { return t ? W((uint32_t)strlen(t)) + t : W(0xFFFFFFFFu); }
std::string F(float f) { return std::string((const char *)&f, 4); }
// The id a writer emits for an object is its address, cut to 32 bits as the records are.
uint32_t id(const void *p) { return (uint32_t)(uintptr_t)p; }

std::string header(uint32_t flags, uint32_t packer, uint32_t size, uint32_t cap)
{
    // The 24-byte file header: magic, flags, packer, reserved 0, size, capacity.
    return W(RW_MAGIC) + W(flags) + W(packer) + W(0) + W(size) + W(cap);
}

std::string zlibPack(const std::string &raw, int level)
{
    uLongf n = compressBound(raw.size());
    std::string out(n, '\0');
    // compress2 produces a zlib stream, the block form the reader unpacks for RW_PK_ZLIB.
    EXPECT_EQ(compress2((Bytef *)out.data(), &n, (const Bytef *)raw.data(), raw.size(), level), Z_OK);
    out.resize(n);
    return out;
}

std::string pkPack(const std::string &raw)
{
    // Room of twice the input plus 16 bytes. A non-positive length fails the test and yields an
    // empty block.
    std::string out(raw.size() * 2 + 16, '\0');
    int n = pkPackMemToMem(raw.data(), raw.size(), out.data(), out.size());
    EXPECT_GT(n, 0);
    out.resize(n > 0 ? n : 0);
    return out;
}

/* A body file of the stream in the given form, as an independent writer makes it. */
std::string bodyFile(const std::string &stream, uint32_t flags, uint32_t packer, uint32_t cap)
{
    // Plain files carry the stream with size equal to its length. Packed ones carry the block with
    // its length, while cap is the unpacked room the reader gets; the refusal case shows cap 8
    // cannot hold a longer stream.
    if (!(flags & RW_FL_PACKED))
        return header(flags, packer, stream.size(), cap) + stream;
    std::string block = packer == RW_PK_OWN ? pkPack(stream) : zlibPack(stream, Z_BEST_COMPRESSION);
    return header(flags, packer, block.size(), cap) + block;
}

/* The (unpacked) object stream of a body file as the reader holds it. */
std::string payload(const std::string &path)
{
    rwStreamS *s = rwRdOpen(path.c_str());
    if (!s) {
        ADD_FAILURE() << "cannot open " << path;
        return "";
    }
    // For a reader, size is the unpacked length, so this copy is the stream before any packing.
    std::string p((const char *)s->data, s->size);
    rwClose(s);
    return p;
}

/* ---------------------------------------------------------------- forms */

struct Form {
    const char *name;
    uint32_t flags;
    int32_t packer;
};
// The plain form still names RW_PK_ZLIB because a writer opened with flags 0 keeps that packer and
// records it in the header, as the writer test checks.
const Form kForms[] = {
    {"plain", 0, RW_PK_ZLIB},
    {"packed", RW_FL_PACKED, RW_PK_OWN},
    {"compressed", RW_FL_PACKED, RW_PK_ZLIB},
};

void writeForm(const std::string &path, rwObjCTy *root, const Form &form)
{
    rwStreamS *s = rwWrOpen(path.c_str(), form.flags);
    ASSERT_NE(s, nullptr);
    // Set after opening because rwWrOpen takes no packer; rwClose uses it when it packs.
    s->packer = form.packer;
    rwWrObj(s, root);
    rwClose(s);
}

class Rw : public otest::ScratchTest {
protected:
    void TearDown() override
    {
        freeAll();
        otest::ScratchTest::TearDown();
    }
};

/* ---------------------------------------------------------------- round trips */

TEST_F(Rw, GraphsRoundTripInEveryForm)
{
    ListC *root = new ListC;
    NodeC *a = node(7, -1.5f, "alpha"), *b = node(-1, 1e-30f, ""), *c = node(INT32_MIN, __builtin_inff(), nullptr);
    NodeC *d = node(0, 0.25f, "delta");
    a->left = b;
    b->left = a;            // a cycle
    b->right = root;        // back to the root
    d->left = d->right = d; // itself, twice
    // The list, a, b, c and d are the five objects a load must make. a appears twice, and a null
    // sits in the middle.
    root->kids = {a, b, a, nullptr, d, c};
    std::string plain;
    for (const Form &form : kForms) {
        SCOPED_TRACE(form.name);
        std::string path = std::string(form.name) + ".bod";
        writeForm(path, root, form);
        std::string file = otest::readFile(path);
        ASSERT_GE(file.size(), 24u);
        // the header word for word; the capacity is the writer's buffer: one growth
        // step of the first 4-byte write
        EXPECT_EQ(file.substr(0, 24), header(form.flags, form.packer, file.size() - 24, 4 + RW_GROW));
        // kForms lists the plain form first, so its stream is captured before the packed forms are
        // compared with it.
        if (form.flags == 0)
            plain = file.substr(24);
        else
            EXPECT_EQ(payload(path), plain) << "unpacks to the stream written";

        // Counting before and after isolates what this load created from the originals still
        // alive.
        size_t before = live().size();
        ListC *r = dynamic_cast<ListC *>(rwObjLoad(path.c_str()));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(live().size() - before, 5u) << "each object read once";
        ASSERT_EQ(r->kids.size(), 6u);
        NodeC *ra = dynamic_cast<NodeC *>(r->kids[0]), *rb = dynamic_cast<NodeC *>(r->kids[1]);
        NodeC *rd = dynamic_cast<NodeC *>(r->kids[4]), *rc = dynamic_cast<NodeC *>(r->kids[5]);
        ASSERT_TRUE(ra && rb && rc && rd);
        EXPECT_EQ(r->kids[2], ra) << "a back-reference is the same object";
        EXPECT_EQ(r->kids[3], nullptr);
        EXPECT_EQ(ra->left, rb);
        EXPECT_EQ(rb->left, ra);
        EXPECT_EQ(rb->right, r);
        EXPECT_EQ(rd->left, rd);
        EXPECT_EQ(rd->right, rd);
        EXPECT_EQ(ra->a, 7);
        EXPECT_EQ(rb->a, -1);
        EXPECT_EQ(rc->a, INT32_MIN);
        // memcmp rather than ==, so the bits of 1e-30 and infinity are compared exactly.
        EXPECT_EQ(memcmp(&rb->f, &b->f, 4), 0);
        EXPECT_EQ(memcmp(&rc->f, &c->f, 4), 0);
        EXPECT_STREQ(ra->name, "alpha");
        ASSERT_NE(rb->name, nullptr) << "an empty string stays a string";
        EXPECT_STREQ(rb->name, "");
        EXPECT_EQ(rc->name, nullptr);
    }
}

TEST_F(Rw, StreamBytesAreAsDocumented)
{
    // 0x01020304 exposes the byte order in the expected stream. left points back at x, so after
    // x's record starts, that reference is just x's id, and right is a null 0.
    NodeC *x = node(0x01020304, 1.0f, "ab");
    x->left = x;
    struct Case {
        const char *name;
        rwObjCTy *root;
        std::string stream;
    } cases[] = {
        {"null root", nullptr, W(0)},
        {"self-reference", x, W(id(x)) + S("tstNodeC") + W(0x01020304) + F(1.0f) + S("ab") + W(id(x)) + W(0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const Form &form : kForms) {
            SCOPED_TRACE(form.name);
            rwWrFile("f.bod", c.root, 0);   // the plain file holds the stream itself
            EXPECT_EQ(otest::readFile("f.bod").substr(24), c.stream);
            writeForm("g.bod", c.root, form);
            EXPECT_EQ(payload("g.bod"), c.stream);
        }
    }
    // the converter's call: zlib-packed, and a null root is not a packing failure
    otest::RaiseRecorder rec;
    // Packed with the writer's default packer, so the header must read flags 1 and packer 1.
    rwWrFile("null.bod", nullptr, RW_FL_PACKED);
    EXPECT_TRUE(otest::raiseLog().empty());
    std::string file = otest::readFile("null.bod");
    ASSERT_GT(file.size(), 24u);
    EXPECT_EQ(file.substr(0, 16), W(RW_MAGIC) + W(1) + W(1) + W(0));
    // Sixteen bytes are plenty, since the whole stream of a null root is one 4-byte zero id.
    std::string out(16, '\0');
    uLongf n = out.size();
    ASSERT_EQ(uncompress((Bytef *)out.data(), &n, (const Bytef *)file.data() + 24, file.size() - 24), Z_OK);
    EXPECT_EQ(out.substr(0, n), W(0));
    // A null root loads as null without any raise, unlike a damaged file.
    EXPECT_EQ(rwObjLoad("null.bod"), nullptr);
    EXPECT_TRUE(otest::raiseLog().empty());
}

TEST_F(Rw, FilesOfAnIndependentWriterRead)
{
    // a list (id 0x10) of a node (id 0x20) that points back to the list, and the node again
    std::string stream = W(0x10) + S("tstListC") + W(2) + W(0x20) + S("tstNodeC") + W(5) + F(2.5f) + S("x") +
                         W(0x10) + W(0) + W(0x20);
    // The fastest level gives a different block than the best level; the reader must accept
    // either.
    std::string fast = zlibPack(stream, Z_BEST_SPEED);
    struct Case {
        const char *name;
        std::string file;
    } cases[] = {
        {"plain", bodyFile(stream, 0, 0, 0)},
        {"zlib, exact capacity", bodyFile(stream, 1, 1, stream.size())},
        {"zlib level 1, large capacity", header(1, 1, fast.size(), 1 << 20) + fast},
        {"own packer", bodyFile(stream, 1, 0, stream.size() + 100)},
        {"unknown flag bits ignored", bodyFile(stream, 0xF0, 0, 0)},
    };
    // The load below names the file with backslashes and capitals, and it must still reach
    // DATA/MDL/level1.bod.
    ASSERT_EQ(mkdir("DATA", 0755), 0);
    ASSERT_EQ(mkdir("DATA/MDL", 0755), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        otest::writeFile("DATA/MDL/level1.bod", c.file);
        EXPECT_EQ(payload("DATA/MDL/level1.bod"), stream);
        // the game names its files the original platform's way
        ListC *r = dynamic_cast<ListC *>(rwObjLoad("DATA\\MDL\\LEVEL1.BOD"));
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->kids.size(), 2u);
        NodeC *n = dynamic_cast<NodeC *>(r->kids[0]);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(r->kids[1], n);
        EXPECT_EQ(n->a, 5);
        EXPECT_EQ(n->f, 2.5f);
        EXPECT_STREQ(n->name, "x");
        EXPECT_EQ(n->left, r);
        EXPECT_EQ(n->right, nullptr);
    }
}

TEST_F(Rw, AStreamOverAMappedViewClosesTheMapping)
{
    NodeC *x = node(3, 4, "mapped");
    rwWrFile("m.bod", x, 0);
    fmapTy *m = fmapOpen(nullptr, "m.bod");
    ASSERT_NE(m, nullptr);
    rwStreamS *s = rwRdOpen("m.bod");
    ASSERT_NE(s, nullptr);
    // The reader's heap buffer is replaced by the mapped view past the 24-byte header, building a
    // RW_FL_MAPPED stream by hand. The plain file makes the view the stream itself.
    _memFree(s->data);
    void *view = fmapBase(m);
    ASSERT_EQ(memPtr(view), view);
    s->data = (uint8_t *)view + 24;
    s->fmap = m;
    s->flags |= RW_FL_MAPPED;
    NodeC *r = dynamic_cast<NodeC *>(rwRdObj(s));
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "mapped");
    rwClose(s);
    EXPECT_EQ(memPtr(view), nullptr) << "the view is unmapped, not freed as a heap block";
}

/* ---------------------------------------------------------------- refusals */

TEST_F(Rw, RefusalsCarryTheirTexts)
{
    // A node record cut off after its float. Its class lookup succeeds, so the cases built on it
    // fail later, inside Read.
    std::string node = W(0x20) + S("tstNodeC") + W(5) + F(2.5f);
    struct Case {
        const char *name;
        std::string file;   // "-" : no file at all
        const char *text;   // "%s" stands for the path
        int code;
    } cases[] = {
        {"missing file", "-", "", RW_E_OPEN},
        {"wrong magic", W(0x00327772) + std::string(20, '\0'), "rwRdOpen(%s): Wrong file or obsolete file format.",
         RW_E_TEXT},
        {"empty file", "", "rwRdOpen(%s): Wrong file or obsolete file format.", RW_E_TEXT},
        {"short header", W(RW_MAGIC) + W(0), "rwRdOpen(%s): Damaged file.", RW_E_TEXT},
        {"size beyond the file", header(0, 0, 100, 0) + W(0), "rwRdOpen(%s): Damaged file.", RW_E_TEXT},
        {"negative size", header(0, 0, 0xFFFFFFF0u, 0) + W(0), "rwRdOpen(%s): Damaged file.", RW_E_TEXT},
        {"negative capacity", header(1, 1, 4, 0x80000000u) + W(0), "rwRdOpen(%s): Damaged file.", RW_E_TEXT},
        {"unknown packer", header(1, 7, 4, 100) + W(0), "rwRdOpen: Unknown packer type", RW_E_TEXT},
        {"damaged zlib block", header(1, 1, 8, 100) + W(0x12345678) + W(9), "rwRdOpen(%s): Can't unpack.",
         RW_E_TEXT},
        {"damaged packer block", header(1, 0, 4, 100) + W(0x0000FFFF), "rwRdOpen(%s): Can't unpack.", RW_E_TEXT},
        {"capacity below the data", bodyFile(node + W(0) + W(0) + W(0), 1, 1, 8), "rwRdOpen(%s): Can't unpack.",
         RW_E_TEXT},
        {"unknown class", bodyFile(W(0x10) + S("tstNoSuchC") + W(0), 0, 0, 0),
         "rwObjCreateByClassName: Unknown class name. tstNoSuchC", RW_E_TEXT},
        {"class names are case-sensitive", bodyFile(W(0x10) + S("TSTNODEC"), 0, 0, 0),
         "rwObjCreateByClassName: Unknown class name. TSTNODEC", RW_E_TEXT},
        {"null class name", bodyFile(W(0x10) + W(0xFFFFFFFFu), 0, 0, 0),
         "rwObjCreateByClassName: Unknown class name. (null)", RW_E_TEXT},
        {"zero byte in a class name", bodyFile(W(0x10) + W(9) + std::string("tstNodeC\0", 9), 0, 0, 0),
         "rwObjCreateByClassName: Unknown class name. tstNodeC", RW_E_TEXT},
        {"fields cut short", bodyFile(node, 0, 0, 0), "rwRd: Read past the end of the data.", RW_E_TEXT},
        {"string beyond the data", bodyFile(node + W(1000) + "ab", 0, 0, 0), "rwRd: Read past the end of the data.",
         RW_E_TEXT},
        {"bad string length", bodyFile(node + W(0xFFFFFFFBu), 0, 0, 0), "rwRdStr: Bad string length.", RW_E_TEXT},
        {"class name beyond the data", bodyFile(W(0x10) + W(0x7FFFFFFF), 0, 0, 0),
         "rwRd: Read past the end of the data.", RW_E_TEXT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const char *path = "bad.bod";
        if (c.file != "-")
            otest::writeFile(path, c.file);
        else
            unlink(path);
        std::string text = c.text;
        // Texts that carry the path get %s replaced by bad.bod before comparing.
        if (size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, path);
        {
            // the game's way: the raise is recorded and returns
            otest::RaiseRecorder rec;
            // With a recorder the raise returns, so rwObjLoad itself must stop at the first
            // failure. A single log entry shows later reads raised nothing more.
            EXPECT_EQ(rwObjLoad(path), nullptr);
            ASSERT_EQ(otest::raiseLog().size(), 1u) << "one failure, reported once";
            const otest::Raise &r = otest::raiseLog()[0];
            EXPECT_EQ(r.code, c.code);
            if (c.code == RW_E_TEXT) {
                EXPECT_EQ(r.text, text);
                EXPECT_EQ(r.severity, EXC_FATAL);
            } else {
                EXPECT_EQ(r.fName, path);
            }
        }
        // a catcher's way: the raise jumps out
        EXPECT_EQ(otest::raised([&] { rwObjLoad(path); }), c.code);
        // rwObjLoad does not free objects read before a failure, so each case releases them here.
        freeAll();
    }
}

TEST_F(Rw, NestingIsBounded)
{
    // A chain of exactly RW_MAX_DEPTH nested lists loads, and one list more trips the depth check.
    for (int depth : {(int)RW_MAX_DEPTH, RW_MAX_DEPTH + 1}) {
        SCOPED_TRACE(depth);
        std::string stream;
        // Every id is new, so each tstListC with count 1 makes rwRdObj recurse one level deeper,
        // and the final 0 ends the chain. List k is checked while the nesting count is k-1, so
        // list 1025 meets 1024 and is refused.
        for (int k = 1; k <= depth; k++)
            stream += W(k) + S("tstListC") + W(1);
        stream += W(0);
        otest::writeFile("deep.bod", bodyFile(stream, 0, 0, 0));
        otest::RaiseRecorder rec;
        rwObjCTy *root = rwObjLoad("deep.bod");
        if (depth <= RW_MAX_DEPTH) {
            EXPECT_NE(root, nullptr);
            EXPECT_TRUE(otest::raiseLog().empty());
            EXPECT_EQ(live().size(), (size_t)depth);
        } else {
            EXPECT_EQ(root, nullptr);
            ASSERT_EQ(otest::raiseLog().size(), 1u);
            EXPECT_EQ(otest::raiseLog()[0].text, "rwRdObj: Objects nested too deeply.");
        }
        freeAll();
    }
}

/* ---------------------------------------------------------------- the writer */

TEST_F(Rw, WriterBufferGrowsByTheRequestPlusTenMegabytes)
{
    void *img = nullptr;
    rwStreamS *s = rwWrOpen("unused.bod", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->magic, (uint32_t)RW_MAGIC);
    EXPECT_EQ(s->mode, RW_WRITER);
    EXPECT_STREQ(s->path, "unused.bod");
    EXPECT_EQ(s->packer, RW_PK_ZLIB);
    EXPECT_TRUE(s->capacity == 0 && s->size == 0 && s->pos == 0 && s->data == nullptr);
    s->memTarget = &img;

    rwWrInt(s, 0x11223344);
    // The first 4-byte write on an empty buffer allocates the request plus RW_GROW.
    EXPECT_EQ(s->capacity, 4 + RW_GROW);
    // Starting at position 4, capacity-5 bytes end at capacity-1, leaving one byte of room.
    std::string fill(s->capacity - 4 - 1, 'x');   // ends one byte short of the capacity
    rwWr(s, fill.data(), fill.size());
    EXPECT_EQ(s->capacity, 4 + RW_GROW) << "room left: no growth";
    rwWr(s, "yz", 2);                             // reaches past it
    // The 2-byte write needs one byte more than remains. The buffer grows by the 2 requested plus
    // RW_GROW, not by the shortfall.
    EXPECT_EQ(s->capacity, 4 + RW_GROW + 2 + RW_GROW);
    int32_t end = s->pos;
    EXPECT_EQ(s->size, end);
    // Rewinding and overwriting moves pos but leaves size at the largest position written.
    s->pos = 2;
    rwWrInt(s, 0x55667788);
    EXPECT_EQ(s->size, end) << "the size is the largest position";
    EXPECT_EQ(s->pos, 6);
    int32_t cap = s->capacity;
    // memTarget is set, so close builds a memory image and writes no file.
    rwClose(s);

    // the memory image: capacity before size, then a pointer to the data behind the header
    ASSERT_NE(img, nullptr);
    const uint32_t *w = (const uint32_t *)img;
    EXPECT_EQ(w[0], (uint32_t)RW_MAGIC);
    EXPECT_EQ(w[1], 0u);
    EXPECT_EQ(w[2], (uint32_t)RW_PK_ZLIB);
    EXPECT_EQ(w[3], 0u);
    EXPECT_EQ((int32_t)w[4], cap);
    EXPECT_EQ((int32_t)w[5], end);
    const uint8_t *data = (const uint8_t *)(uintptr_t)w[6];
    EXPECT_EQ(data, (const uint8_t *)img + RW_MEM_IMG_HDR);
    // Bytes 0-1 keep the first int's first half, and bytes 2-5 hold the overwriting int.
    EXPECT_EQ(std::string((const char *)data, 2), W(0x11223344).substr(0, 2));
    EXPECT_EQ(std::string((const char *)data + 2, 4), W(0x55667788));
    EXPECT_EQ(std::string((const char *)data + end - 2, 2), "yz");
    EXPECT_FALSE(otest::fileExists("unused.bod")) << "a memory image writes no file";
    _memFree(img);
}

TEST_F(Rw, WriterFailuresLeaveNoFile)
{
    NodeC *x = node(1, 2, "n");
    struct Case {
        const char *name;
        const char *path;
        int32_t packer;
        int code;
        const char *text;
    } cases[] = {
        {"unknown packer", "p.bod", 5, RW_E_TEXT, "rwClose: Unknown packer type"},
        {"folder missing", "no/such/dir/p.bod", RW_PK_ZLIB, RW_E_OPEN, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int jump = 0; jump < 2; jump++) {
            auto write = [&] {
                rwStreamS *s = rwWrOpen(c.path, RW_FL_PACKED);
                // s is used unchecked because both paths open. The missing folder is raised only
                // when rwClose writes the file.
                s->packer = c.packer;
                rwWrObj(s, x);
                rwClose(s);
            };
            if (jump) {
                EXPECT_EQ(otest::raised(write), c.code);
            } else {
                otest::RaiseRecorder rec;
                write();
                ASSERT_EQ(otest::raiseLog().size(), 1u);
                EXPECT_EQ(otest::raiseLog()[0].code, c.code);
                if (c.code == RW_E_TEXT)
                    EXPECT_EQ(otest::raiseLog()[0].text, c.text);
                else
                    EXPECT_EQ(otest::raiseLog()[0].fName, c.path);
            }
            // Whether the raise returned or jumped, a refused write leaves nothing at the path.
            EXPECT_FALSE(otest::fileExists(c.path));
        }
    }
}

/* A class whose Write fails: the raise jumps out of rwWrFile, which writes nothing. */
struct FailingC : Tracked {
    const char *ClassName() const override { return "tstFailingC"; }
    void Write(rwStreamS *s) override
    {
        rwWrInt(s, 1);
        // The raise comes after a field is already written. rwWrFile's frame catches it, marks the
        // stream failed and closes it, so no file appears.
        _excRaiseStrN(EXC_FATAL, "no");
    }
};

TEST_F(Rw, AFailureInsideWriteWritesNoFile)
{
    ListC *root = new ListC;
    root->kids = {node(1, 1, "a"), new FailingC};
    // The first kid is written in full before FailingC raises, so the failure comes midway through
    // the graph.
    EXPECT_EQ(otest::raised([&] { rwWrFile("w.bod", root, RW_FL_PACKED); }), RW_E_TEXT);
    EXPECT_FALSE(otest::fileExists("w.bod"));
}

/* ---------------------------------------------------------------- registry */

rwObjCTy *newFirst()
{
    NodeC *n = new NodeC;
    n->a = 1;
    return n;
}
rwObjCTy *newSecond()
{
    NodeC *n = new NodeC;
    n->a = 2;
    return n;
}

TEST_F(Rw, RegistryAppendsOneEntryAndTheFirstNameWins)
{
    int n0 = rw_class_n;
    // Both calls append, since the registry never checks for a duplicate.
    EXPECT_EQ(rwObjRegisterClass("tstDupC", newFirst), 1);
    EXPECT_EQ(rwObjRegisterClass("tstDupC", newSecond), 1);
    ASSERT_EQ(rw_class_n, n0 + 2);
    EXPECT_STREQ(rw_class_tbl[n0].name, "tstDupC");
    EXPECT_EQ(rw_class_tbl[n0 + 1].create, newSecond);
    NodeC *o = dynamic_cast<NodeC *>(rwObjCreateByClassName("tstDupC"));
    ASSERT_NE(o, nullptr);
    // a is 1 because the lookup scans from the start and stops at the first matching name, the
    // newFirst entry.
    EXPECT_EQ(o->a, 1);
    rwObjCTy *root = rwObjCreateByClassName("rwObjCTy");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->ClassName(), "rwObjCTy");
    delete root;
}

TEST_F(Rw, RegistryFreeForgetsEveryClass)
{
    // A fresh process, because freeing the registry would leave every later test unable to create
    // tstNodeC.
    otest::inFreshProcess([] {
        ASSERT_GT(rw_class_n, 0);
        rwObjRegisterFree();
        EXPECT_EQ(rw_class_n, 0);
        EXPECT_EQ(rw_class_tbl, nullptr);
        otest::RaiseRecorder rec;
        EXPECT_EQ(rwObjCreateByClassName("tstNodeC"), nullptr);
        ASSERT_EQ(otest::raiseLog().size(), 1u);
        EXPECT_EQ(otest::raiseLog()[0].text, "rwObjCreateByClassName: Unknown class name. tstNodeC");
    });
}

/* ---------------------------------------------------------------- damaged files */

/* Every text a reader may raise for a damaged file, the path left out. */
bool knownText(const std::string &t)
{
    // Matched as substrings, because some texts embed the path and the class-name text ends with
    // the name.
    static const char *const kTexts[] = {
        "Wrong file or obsolete file format.", "Damaged file.", "Can't unpack.", "rwRdOpen: Unknown packer type",
        "rwObjCreateByClassName: Unknown class name. ", "rwRd: Read past the end of the data.",
        "rwRdStr: Bad string length.", "rwRdObj: Objects nested too deeply."};
    for (const char *k : kTexts)
        if (t.find(k) != std::string::npos)
            return true;
    return false;
}

/* Visits the graph; every object reached must be one the test classes made. */
void walk(rwObjCTy *o, std::set<rwObjCTy *> &seen)
{
    // seen stops the walk at shared and cyclic references, which a damaged file may still produce.
    if (!o || !seen.insert(o).second)
        return;
    // An object outside live() would mean a reference resolved to something no test creator
    // returned.
    ASSERT_TRUE(isLive(o));
    if (NodeC *n = dynamic_cast<NodeC *>(o)) {
        if (n->name) {
            // No name read from a file this small should come near 1000 bytes.
            EXPECT_LT(strlen(n->name), 1000u);
        }
        walk(n->left, seen);
        walk(n->right, seen);
    } else if (ListC *l = dynamic_cast<ListC *>(o)) {
        for (rwObjCTy *k : l->kids)
            walk(k, seen);
    }
}

TEST_F(Rw, DamagedFilesFailCleanly)
{
    // a graph of 40 nodes in 4 lists, with shared and cyclic references
    std::mt19937 rng(25);
    std::vector<NodeC *> nodes;
    for (int i = 0; i < 40; i++)
        nodes.push_back(node(i, i * 0.5f, i % 5 ? "node" : nullptr));
    for (NodeC *n : nodes) {
        n->left = nodes[rng() % nodes.size()];
        n->right = rng() % 3 ? nodes[rng() % nodes.size()] : nullptr;
    }
    ListC *root = new ListC;
    for (int k = 0; k < 4; k++) {
        ListC *l = new ListC;
        for (int i = k; i < 40; i += 4)
            l->kids.push_back(nodes[i]);
        root->kids.push_back(l);
    }
    rwWrFile("plain.bod", root, 0);
    // The plain file's bytes past the header are the stream. freeAll then drops the originals, so
    // live() holds only what loads create.
    std::string stream = otest::readFile("plain.bod").substr(24);
    freeAll();

    auto mutate = [&](std::string b, size_t from) {
        switch (rng() % 4) {
        case 0:     // a few bytes changed
            // Only bytes from `from` onward change. Callers pass 0, so the header can be hit too.
            for (int k = 1 + rng() % 4; k > 0 && b.size() > from; k--)
                b[from + rng() % (b.size() - from)] = (char)rng();
            break;
        case 1:     // cut short
            b.resize(rng() % (b.size() + 1));
            break;
        case 2: {   // a word set to an extreme value
            static const uint32_t kWords[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFEu, 100000};
            if (b.size() >= 4) {
                size_t at = rng() % (b.size() - 3);
                uint32_t v = kWords[rng() % 7];
                memcpy(&b[at], &v, 4);
            }
            break;
        }
        default:    // garbage appended
            b += std::string(1 + rng() % 64, (char)rng());
        }
        return b;
    };

    int loaded = 0, refused = 0;
    for (const Form &form : kForms) {
        SCOPED_TRACE(form.name);
        // The intact file in this form, with the capacity a writer would record after its first
        // write.
        std::string good = bodyFile(stream, form.flags, form.packer, 4 + RW_GROW);
        for (int round = 0; round < 240; round++) {
            SCOPED_TRACE(round);
            // the file's own bytes damaged, or (packed forms) the stream damaged and packed again
            std::string file = round % 2 || !form.flags ? mutate(good, 0)
                                                        : bodyFile(mutate(stream, 0), form.flags, form.packer,
                                                                   round % 4 ? 4 + RW_GROW : rng() % 4096);
            otest::writeFile("m.bod", file);
            // Two rounds in three record raises so the result can be checked; the third lets the
            // raise jump and checks only its code.
            if (round % 3) {
                otest::RaiseRecorder rec;
                rwObjCTy *r = rwObjLoad("m.bod");
                for (const otest::Raise &e : otest::raiseLog())
                    EXPECT_TRUE(knownText(e.text)) << e.text;
                if (!otest::raiseLog().empty()) {
                    EXPECT_EQ(r, nullptr) << "a failure gives no object";
                    refused++;
                } else if (r) {
                    loaded++;
                }
                std::set<rwObjCTy *> seen;
                walk(r, seen);
            } else {
                std::set<rwObjCTy *> seen;
                rwObjCTy *r = nullptr;
                int code = otest::raised([&] { r = rwObjLoad("m.bod"); });
                walk(r, seen);
                // 0 means no raise. RW_E_TEXT is the code every reading refusal in the table above
                // carries, and m.bod always exists, so no open code is expected.
                EXPECT_TRUE(code == 0 || code == RW_E_TEXT) << code;
            }
            freeAll();
        }
    }
    // Both outcomes must occur across the recorded rounds, so the mutations neither all pass nor
    // all fail.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
