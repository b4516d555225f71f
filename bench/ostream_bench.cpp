// Saving and loading a graph of 100,000 small objects with shared references
// through the engine's object streams, beside writing and reading the same bytes
// in the same pieces with stdio's fwrite and fread.
#include "engine/core/factory.h"
#include "engine/io/mem_stream.h"
#include "engine/io/stream.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zelt::io;

namespace bench {

/* A small object: two values, a reference to an earlier one, a share count. */
class Small : public Object {
public:
    // The last Small to drop a shared count to zero frees it with zelt::mem_free.
    ~Small() override
    {
        if (share && --*share == 0)
            zelt::mem_free(share);
    }
    void save(OStream &out) const override
    {
        out.write(&a, 4);
        out.write(&b, 4);
        // main's check requires ref to come back as the same object as the graph's item, not as a
        // copy.
        out.save_obj(ref);
        // The count is saved as a 4-byte block named "long"; main's check requires items 3 and 15
        // to share one block again after loading.
        out.save(share, 4, "long");
    }
    void load(IStream &in) override
    {
        in.read(&a, 4);
        in.read(&b, 4);
        ref = static_cast<Small *>(in.load_obj());
        // A null block leaves share null, and the destructor then skips it.
        if ((share = (int32_t *)in.load(4)) != nullptr)
            ++*share;
    }
    int32_t a = 0;
    float b = 0;
    Small *ref = nullptr;
    int32_t *share = nullptr;
};

/* The graph: owns its objects. */
class Graph : public Object {
public:
    ~Graph() override
    {
        for (Small *s : items)
            delete s;
    }
    void save(OStream &out) const override
    {
        // The count is written as a 4-byte int32 ahead of the objects, and load reads it back
        // first.
        int32_t n = (int32_t)items.size();
        out.write(&n, 4);
        for (Small *s : items)
            out.save_obj(s);
    }
    void load(IStream &in) override
    {
        int32_t n = 0;
        in.read(&n, 4);
        // A negative count reserves nothing, and the loop below then runs zero times.
        items.reserve(n > 0 ? n : 0);
        // in.good() stops the loop at the first failed read, so items can end up shorter than n.
        for (int32_t i = 0; i < n && in.good(); i++)
            items.push_back(static_cast<Small *>(in.load_obj()));
    }
    std::vector<Small *> items;
};

}  // namespace bench

static zelt::Factory<bench::Small> small_factory;
static zelt::Factory<bench::Graph> graph_factory;

namespace {

const int kObjects = 100000;

/* A sequence that notes the size of every write. */
class Recorder : public MemSequence {
public:
    // Records each write's size before passing the bytes on, so stdio can later write in exactly
    // the same pieces.
    unsigned do_write(const void *src, unsigned n) override
    {
        pieces.push_back(n);
        return MemSequence::do_write(src, n);
    }
    std::vector<unsigned> pieces;
};

bench::Graph *make_graph()
{
    auto *g = new bench::Graph;
    int32_t *share = nullptr;
    for (int i = 0; i < kObjects; i++) {
        auto *s = new bench::Small;
        s->a = i;
        s->b = i * 0.5f;
        // Item 0 refers to itself and each other item i refers to item i / 2, which already
        // exists; for example, 99,999 refers to 49,999, the item main checks as items[kObjects / 2
        // - 1].
        s->ref = i ? g->items[i / 2] : s;
        // A new count starts every 16 items, so items 0..15 share one and 16..31 the next; each
        // count holds the number of items that point at it.
        if (i % 16 == 0)
            share = (int32_t *)zelt::mem_alloc(4), *share = 0;
        s->share = share;
        ++*share;
        g->items.push_back(s);
    }
    return g;
}

double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/* Best times of two rivals run in turns, so that a busy machine slows both alike. */
template <class F, class G>
void best_of(int reps, F ours, G theirs, double *t_ours, double *t_theirs)
{
    *t_ours = *t_theirs = 1e30;
    for (int r = 0; r < reps; r++) {
        // Each round runs ours and then theirs back to back.
        double a = ours(), b = theirs();
        *t_ours = a < *t_ours ? a : *t_ours;
        *t_theirs = b < *t_theirs ? b : *t_theirs;
    }
}

}  // namespace

int main()
{
    const char *dir = getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/ostream_bench.bin";
    bench::Graph *g = make_graph();

    // A save into memory, done once, gives the bytes and write sizes that the stdio rivals replay.
    Recorder rec;
    {
        // The inner block ends out's life before rec.bytes is read.
        SeqOStream out(rec);
        out.save_obj(g);
    }
    const std::string &bytes = rec.bytes;

    auto ours_save_fn = [&] {
        auto t0 = std::chrono::steady_clock::now();
        {
            // The scope closes the file inside the timed region, just as fclose is timed for
            // stdio.
            OFStream<W32File> out(path.c_str(), Open{Open::write | Open::create});
            out.save_obj(g);
        }
        return seconds(t0);
    };
    auto stdio_save_fn = [&] {
        auto t0 = std::chrono::steady_clock::now();
        FILE *f = fopen(path.c_str(), "wb");
        size_t at = 0;
        for (unsigned n : rec.pieces) {
            fwrite(bytes.data() + at, 1, n, f);
            at += n;
        }
        fclose(f);
        return seconds(t0);
    };
    auto ours_load_fn = [&] {
        auto t0 = std::chrono::steady_clock::now();
        Object *o;
        {
            IFStream<W32File> in(path.c_str(), Open{Open::read});
            o = in.load_obj();
        }
        double s = seconds(t0);
        auto *back = static_cast<bench::Graph *>(o);
        // Checks the item count, the i / 2 reference of the last item, and that items 3 and 15
        // still share one count; any mismatch exits with status 1.
        if (!back || back->items.size() != (size_t)kObjects || back->items[kObjects - 1]->ref != back->items[kObjects / 2 - 1] ||
            back->items[3]->share != back->items[15]->share)
            fprintf(stderr, "graph did not come back whole\n"), exit(1);
        // Deleting the Graph deletes its items, which brings each share count back to zero.
        delete o;
        return s;
    };
    // into is sized outside the timing, so stdio_load only reads.
    std::string into(bytes.size(), 0);
    auto stdio_load_fn = [&] {
        auto t0 = std::chrono::steady_clock::now();
        FILE *f = fopen(path.c_str(), "rb");
        size_t at = 0;
        for (unsigned n : rec.pieces) {
            if (fread(&into[at], 1, n, f) != n)
                fprintf(stderr, "short read\n"), exit(1);
            at += n;
        }
        fclose(f);
        return seconds(t0);
    };
    double ours_save, stdio_save, ours_load, stdio_load;
    // All saves run before any load, so the file exists when loading starts.
    best_of(9, ours_save_fn, stdio_save_fn, &ours_save, &stdio_save);
    best_of(9, ours_load_fn, stdio_load_fn, &ours_load, &stdio_load);
    remove(path.c_str());
    delete g;

    printf("graph of %d objects, %zu bytes in %zu writes\n", kObjects, bytes.size(), rec.pieces.size());
    printf("%-6s %12s %12s %8s\n", "", "ours ms", "stdio ms", "ratio");
    printf("%-6s %12.1f %12.1f %8.2f\n", "save", ours_save * 1e3, stdio_save * 1e3, ours_save / stdio_save);
    printf("%-6s %12.1f %12.1f %8.2f\n", "load", ours_load * 1e3, stdio_load * 1e3, ours_load / stdio_load);
    return 0;
}
