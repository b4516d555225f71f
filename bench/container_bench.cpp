// Containers against their standard counterparts: hash tables against
// std::unordered_map, the intrusive lists against std::list, the queue against
// std::deque and the stack against std::vector. Prints one ratio per pair
// (ours / theirs; below 1 means ours is faster).
#include "runtime/hash/hash.h"
#include "runtime/lst/lst.h"
#include "runtime/mem/mem.h"
#include "runtime/que/que.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <list>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

volatile uint32_t g_sink;

// Each timed body is a function of its own at the start of a code page. Under
// qemu a jump to another page is not chained and costs a lookup, so a loop that
// happens to straddle a page boundary runs several times slower: where the
// compiler placed the code would decide the ratio, not the code itself. Flattened:
// all that the compiler can see of either side is inlined into its loop alike.
template <typename F>
__attribute__((noinline, flatten, aligned(4096))) double once(F fn)
{
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Ours and theirs run alternately, round by round, so that a change of the
// host's load hits both; the best round of each counts. Prints ours / theirs.
template <typename A, typename B>
void compare(const char *what, A ours, B theirs, int rounds = 5)
{
    double o = 1e30, t = 1e30;
    for (int r = 0; r < rounds; r++) {
        o = std::min(o, once(ours));
        t = std::min(t, once(theirs));
    }
    std::printf("%-34s ours %8.3f ms  std %8.3f ms  ratio %.2f\n", what, o * 1e3, t * 1e3, o / t);
}

struct Node {
    Node *next;
    Node *prev;
    uint32_t v;
};

}  // namespace

int main()
{
    const int kKeys = 3000;             // the tables are fixed-size: a symbol-table load
    const int kLookups = 300000;
    std::mt19937 rng(1);

    std::vector<uint32_t> ptrs(kKeys);
    for (auto &p : ptrs) p = (rng() & ~3u) | 0x10000;
    std::vector<std::string> names(kKeys);
    for (int i = 0; i < kKeys; i++) names[i] = "sym_" + std::to_string(rng() % 1000000) + "_" + std::to_string(i);

    // pointer keys
    compare("hashPtr insert", [&] {
        hashPtrTy *t = hashPtrCreate();
        for (int i = 0; i < kKeys; i++) hashPtrAdd(t, ptrs[i], i);
        hashPtrClose(t);
    }, [&] {
        std::unordered_map<uint32_t, uint32_t> m;
        for (int i = 0; i < kKeys; i++) m.emplace(ptrs[i], i);
    });
    {
        hashPtrTy *t = hashPtrCreate();
        std::unordered_map<uint32_t, uint32_t> m;
        for (int i = 0; i < kKeys; i++) hashPtrAdd(t, ptrs[i], i), m.emplace(ptrs[i], i);
        compare("hashPtr lookup", [&] {
            uint32_t s = 0;
            for (int i = 0; i < kLookups; i++) s += hashPtrVal(t, ptrs[i % kKeys]);
            g_sink = s;
        }, [&] {
            uint32_t s = 0;
            for (int i = 0; i < kLookups; i++) s += m.find(ptrs[i % kKeys])->second;
            g_sink = s;
        });
        hashPtrClose(t);
    }

    // pointer keys at about one entry a bucket: the per-entry cost without the
    // long chains that a fixed table of 499 buckets gets under 3000 keys
    {
        const int kFew = 400;
        hashPtrTy *t = hashPtrCreate();
        std::unordered_map<uint32_t, uint32_t> m;
        for (int i = 0; i < kFew; i++) hashPtrAdd(t, ptrs[i], i), m.emplace(ptrs[i], i);
        compare("hashPtr lookup, 400 keys", [&] {
            uint32_t s = 0;
            for (int i = 0; i < kLookups; i++) s += hashPtrVal(t, ptrs[i % kFew]);
            g_sink = s;
        }, [&] {
            uint32_t s = 0;
            for (int i = 0; i < kLookups; i++) s += m.find(ptrs[i % kFew])->second;
            g_sink = s;
        });
        hashPtrClose(t);
    }

    // string keys
    compare("hashStr insert", [&] {
        hashStrTy *t = hashStrCreate();
        for (int i = 0; i < kKeys; i++) hashStrAdd(t, names[i].c_str(), i);
        hashStrClose(t);
    }, [&] {
        std::unordered_map<std::string, uint32_t> m;
        for (int i = 0; i < kKeys; i++) m.emplace(names[i], i);
    });
    {
        hashStrTy *t = hashStrCreate();
        std::unordered_map<std::string, uint32_t> m;
        for (int i = 0; i < kKeys; i++) hashStrAdd(t, names[i].c_str(), i), m.emplace(names[i], i);
        compare("hashStr lookup", [&] {
            uint32_t s = 0;
            for (int i = 0; i < kLookups; i++) s += hashStrVal(t, names[i % kKeys].c_str());
            g_sink = s;
        }, [&] {
            uint32_t s = 0;
            for (int i = 0; i < kLookups; i++) s += m.find(names[i % kKeys])->second;
            g_sink = s;
        });
        hashStrClose(t);
    }

    // doubly linked list: append, walk, remove from the front
    const int kNodes = 200000;
    std::vector<Node> pool(kNodes);
    compare("lstD append/walk/delete", [&] {
        lstDHdrTy h;
        lstDCreate(&h);
        for (int i = 0; i < kNodes; i++) pool[i].v = i, lstDAppend(&h, &pool[i]);
        uint32_t s = 0;
        for (Node *p = (Node *)h.first; p; p = p->next) s += p->v;
        while (h.first) lstDDel(&h, h.first);
        g_sink = s;
    }, [&] {
        std::list<uint32_t> l;
        for (int i = 0; i < kNodes; i++) l.push_back(i);
        uint32_t s = 0;
        for (uint32_t v : l) s += v;
        while (!l.empty()) l.pop_front();
        g_sink = s;
    });

    // singly linked list with link nodes: insert at the head, reverse, free
    compare("lstLn insert/reverse/free", [&] {
        lstLnNodeTy *l = nullptr;
        for (int i = 0; i < kNodes; i++) lstLnIns(&l, (void *)(uintptr_t)i);
        lstInv(&l);
        g_sink = (uint32_t)lstNEls(l);
        lstLnFreeLnk(&l);
    }, [&] {
        std::list<uint32_t> l;
        for (int i = 0; i < kNodes; i++) l.push_front(i);
        l.reverse();
        g_sink = (uint32_t)l.size();
    });

    // queue: a bounded FIFO kept half full
    const int kOps = 2000000;
    compare("que push/pop", [&] {
        queTy *q = queCreate(1024, 4);
        uint32_t s = 0, v;
        for (int i = 0; i < kOps; i++) {
            quePushEl(q, &i);
            if (i & 1) quePopEl(q, &v), s += v;
        }
        g_sink = s;
        _memFree(q);
    }, [&] {
        std::deque<uint32_t> q;
        uint32_t s = 0;
        for (int i = 0; i < kOps; i++) {
            if (q.size() < 1024) q.push_back(i);
            if (i & 1) s += q.front(), q.pop_front();
        }
        g_sink = s;
    });

    // stack: push and pop 32-bit words
    compare("stk push/pop", [&] {
        stkTy *st = stkCreate(4, 0);
        uint32_t s = 0, v;
        for (int i = 0; i < kOps; i++) {
            stkPushWo32(st, i);
            if (i % 3 == 0) stkPopEl(st, &v), s += v;
        }
        g_sink = s;
        stkClose(st);
    }, [&] {
        std::vector<uint32_t> st;
        uint32_t s = 0;
        for (int i = 0; i < kOps; i++) {
            st.push_back(i);
            if (i % 3 == 0) s += st.back(), st.pop_back();
        }
        g_sink = s;
    });
    return 0;
}
