// Loading a body file of 100,000 objects (plain and zlib-packed) beside reading the
// same bytes with fread and inflating them with zlib, in one run.
#include "physics/rw/rw.h"
#include "runtime/mem/mem.h"

#include <zlib.h>

#include <chrono>
#include <stdio.h>
#include <string.h>
#include <unordered_map>
#include <vector>

namespace {

/* A node as the converter's bodies are: a few numbers and a reference to an object
   met before. */
struct BNodeC : rwObjCTy {
    int32_t a = 0;
    float f[6] = {};
    rwObjCTy *prev = nullptr;
    const char *ClassName() const override { return "benchNodeC"; }
    // Write, Read and HandParse all handle the fields in the same order. HandParse takes them as 4
    // bytes for a and then the 24 bytes of f, 28 bytes in all, followed by the reference to prev.
    void Write(rwStreamS *s) override
    {
        rwWrInt(s, a);
        rwWr(s, f, sizeof f);
        rwWrObj(s, prev);
    }
    void Read(rwStreamS *s) override
    {
        a = rwRdInt(s);
        rwRd(s, f, sizeof f);
        prev = rwRdObj(s);
    }
};

struct BListC : rwObjCTy {
    std::vector<rwObjCTy *> kids;
    const char *ClassName() const override { return "benchListC"; }
    // Only the list owns its kids. A node's prev points at a sibling that is also in kids, so
    // deleting the root frees each node exactly once.
    ~BListC() override
    {
        for (rwObjCTy *k : kids)
            delete k;
    }
    void Write(rwStreamS *s) override
    {
        // The count comes before the children, because Read and HandParse take the count first to
        // know how many references follow.
        rwWrInt(s, (int32_t)kids.size());
        for (rwObjCTy *k : kids)
            rwWrObj(s, k);
    }
    void Read(rwStreamS *s) override
    {
        int32_t n = rwRdInt(s);
        // A negative count from a damaged stream reserves nothing instead of converting to a huge
        // size; -5 reserves 0.
        kids.reserve(n > 0 ? n : 0);
        // The loop stops as soon as the stream is marked failed, so a large bogus count does not
        // keep reading past the failure.
        for (int32_t i = 0; i < n && !(s->flags & RW_FL_FAILED); i++)
            kids.push_back(rwRdObj(s));
    }
};

rwObjCTy *newNode() { return new BNodeC; }
rwObjCTy *newList() { return new BListC; }
// These names must match ClassName and the "benchListC" that HandParse compares. The values are
// kept only so that the registrations run at startup.
[[maybe_unused]] int regNode = rwObjRegisterClass("benchNodeC", newNode);
[[maybe_unused]] int regList = rwObjRegisterClass("benchListC", newList);

enum { N_OBJECTS = 100000, REPS = 5 };

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<unsigned char> ReadAll(const char *path)
{
    std::vector<unsigned char> b;
    FILE *f = fopen(path, "rb");
    if (!f)
        return b;
    fseek(f, 0, SEEK_END);
    // The buffer is sized from the end offset. A short read empties it, and callers treat an empty
    // result as a failure.
    b.resize(ftell(f));
    fseek(f, 0, SEEK_SET);
    if (fread(b.data(), 1, b.size(), f) != b.size())
        b.clear();
    fclose(f);
    return b;
}

/* Best of REPS runs of fn. */
template <class Fn>
double Best(Fn fn)
{
    // The best time starts at 1e9 seconds, so the first run always replaces it.
    double best = 1e9;
    for (int r = 0; r < REPS; r++) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double t = Seconds(t0);
        if (t < best)
            best = t;
    }
    return best;
}

/* The same graph parsed by hand from the bytes: the two classes known at compile
   time, ids in a standard hash map, no checks. */
rwObjCTy *HandParse(const unsigned char *&p, std::unordered_map<uint32_t, rwObjCTy *> &ids)
{
    // The layout is a 4-byte id, where 0 means null. An id met before is a back reference with
    // nothing after it. A new id is followed by a 4-byte name length, the name, and then the
    // class's own fields.
    uint32_t id, n;
    memcpy(&id, p, 4);
    p += 4;
    if (!id)
        return nullptr;
    auto it = ids.find(id);
    if (it != ids.end())
        return it->second;
    memcpy(&n, p, 4);
    p += 4;
    // Only a 10-byte name equal to benchListC makes a list; any other class name is parsed as a
    // node.
    bool list = n == 10 && memcmp(p, "benchListC", 10) == 0;
    p += n;
    if (list) {
        BListC *l = new BListC;
        // The object is recorded before its contents are read, so a reference to it from inside
        // them resolves to this object.
        ids[id] = l;
        int32_t k;
        memcpy(&k, p, 4);
        p += 4;
        l->kids.reserve(k);
        for (int32_t i = 0; i < k; i++)
            l->kids.push_back(HandParse(p, ids));
        return l;
    }
    BNodeC *o = new BNodeC;
    ids[id] = o;
    memcpy(&o->a, p, 4);
    memcpy(o->f, p + 4, sizeof o->f);
    p += 4 + sizeof o->f;
    o->prev = HandParse(p, ids);
    return o;
}

}  // namespace

int main()
{
    BListC *root = new BListC;
    for (int i = 0; i < N_OBJECTS; i++) {
        BNodeC *n = new BNodeC;
        n->a = i;
        for (int k = 0; k < 6; k++)
            n->f[k] = i * 0.25f + k;
        // The first node's prev is null. Every later node points at the one before it, so each of
        // those references is to an object written earlier.
        n->prev = i ? root->kids.back() : nullptr;
        root->kids.push_back(n);
    }
    auto tw = std::chrono::steady_clock::now();
    rwWrFile("bod_bench_plain.bod", root, 0);
    double wrPlain = Seconds(tw);
    tw = std::chrono::steady_clock::now();
    rwWrFile("bod_bench_zlib.bod", root, RW_FL_PACKED);
    double wrZlib = Seconds(tw);
    // The graph is freed before timing starts, so only the loads' own objects are alive while they
    // are measured.
    delete root;

    std::vector<unsigned char> plain = ReadAll("bod_bench_plain.bod"), packed = ReadAll("bod_bench_zlib.bod");
    // The first 24 bytes are the file header, which the hand parser and the inflate run skip. A
    // shorter file means the write failed.
    if (plain.size() < 24 || packed.size() < 24) {
        fprintf(stderr, "bod_bench: cannot write the files\n");
        return 1;
    }
    uint32_t cap;
    memcpy(&cap, &packed[20], 4);
    printf("%d objects: plain file %zu bytes, zlib file %zu bytes; written in %.1f / %.1f ms\n", N_OBJECTS + 1,
           plain.size(), packed.size(), wrPlain * 1e3, wrZlib * 1e3);

    // Each failed load in any run adds to bad. The files are removed before bad is checked, so a
    // failure leaves none behind.
    int bad = 0;
    double oursPlain = Best([&] {
        rwObjCTy *r = rwObjLoad("bod_bench_plain.bod");
        bad += !r;
        delete r;
    });
    double freadPlain = Best([&] { bad += ReadAll("bod_bench_plain.bod").empty(); });
    double handPlain = Best([&] {
        std::vector<unsigned char> b = ReadAll("bod_bench_plain.bod");
        const unsigned char *p = b.data() + 24;
        std::unordered_map<uint32_t, rwObjCTy *> ids;
        rwObjCTy *r = HandParse(p, ids);
        bad += !r;
        delete r;
    });
    double oursZlib = Best([&] {
        rwObjCTy *r = rwObjLoad("bod_bench_zlib.bod");
        bad += !r;
        delete r;
    });
    // The output buffer is made once, outside the timing, sized as the plain file.
    std::vector<unsigned char> out(plain.size());
    double inflateZlib = Best([&] {
        std::vector<unsigned char> b = ReadAll("bod_bench_zlib.bod");
        // n is reset each round because uncompress replaces it with the length it produced.
        uLongf n = out.size();
        bad += uncompress(out.data(), &n, b.data() + 24, b.size() - 24) != Z_OK;
    });
    remove("bod_bench_plain.bod");
    remove("bod_bench_zlib.bod");
    if (bad) {
        fprintf(stderr, "bod_bench: a load failed\n");
        return 1;
    }
    printf("plain: rwObjLoad %.2f ms (object creation and free included), fread %.2f ms, ratio %.2f\n",
           oursPlain * 1e3, freadPlain * 1e3, oursPlain / freadPlain);
    printf("plain: rwObjLoad beside a hand-written loader of the two classes (fread, new, std::unordered_map) "
           "%.2f ms, ratio %.2f\n",
           handPlain * 1e3, oursPlain / handPlain);
    printf("zlib:  rwObjLoad %.2f ms, fread + inflate %.2f ms, ratio %.2f\n", oursZlib * 1e3, inflateZlib * 1e3,
           oursZlib / inflateZlib);
    return 0;
}
