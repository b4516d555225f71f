/*
 * Checks the intrusive list library by running each list kind through seeded random operations on
 * a fixed pool of N records. After every step, the links the library built are compared with a
 * std::list model of the expected order. N can serve as a singly linked node, a ring node and a
 * doubly linked node because next and prev are its first two words, the lstDNodeTy layout. Fixed
 * cases cover the callback walk, the freeing calls, link-node lists, ring concatenation and the
 * sentinel ring.
 */
#include "runtime/lst/lst.h"
#include "runtime/mem/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <vector>

namespace {

// Test node: next and prev fill the first two words, so one record fits both the {next} layout of
// singly linked lists and rings and the {next, prev} layout of lstDNodeTy; id is read only by the
// callback test.
struct N {
    N *next;
    N *prev;
    int id;
};

// Follows next from first until NULL; the 10000 cap turns an accidental cycle into a mismatching
// result instead of a hang.
std::vector<N *> walk(N *first)
{
    std::vector<N *> v;
    for (N *p = first; p && v.size() < 10000; p = p->next) v.push_back(p);
    return v;
}

// A ring variable holds the last node, so the walk starts at last->next and stops after pushing
// last. For a ring a->b->c->a with last c this gives a, b, c; a one-node ring links to itself and
// gives one entry.
std::vector<N *> walkRing(N *last)
{
    std::vector<N *> v;
    if (!last) return v;
    N *p = last->next;
    for (;;) {
        v.push_back(p);
        if (p == last || v.size() > 10000) break;
        p = p->next;
    }
    return v;
}

std::vector<N *> toVec(const std::list<N *> &l) { return {l.begin(), l.end()}; }

// ForAll callback that reads its extra arguments in the order lstForAll received them, a counter
// pointer and then an id. It counts each visited node and returns 5 at the matching id, so the
// test can see that non-zero value come back from lstForAll.
int countNode(void *node, va_list ap)
{
    int *count = va_arg(ap, int *);
    int stopAt = va_arg(ap, int);
    ++*count;
    return ((N *)node)->id == stopAt ? 5 : 0;
}

// Fuzzes the singly linked calls over 20000 steps; the model changes only when a call reports that
// it changed the list, and seed 1 makes failures reproducible.
TEST(Lst, SinglyMatchesModel)
{
    std::mt19937 rng(1);
    N pool[48] = {};
    for (int i = 0; i < 48; i++) pool[i].id = i;
    N *list = nullptr;
    std::list<N *> model;
    auto in = [&](N *n) { return std::find(model.begin(), model.end(), n) != model.end(); };
    for (int step = 0; step < 20000; step++) {
        N *n = &pool[rng() % 48];
        switch (rng() % 8) {
        case 0:
            if (!in(n)) {
                // The node's old link is set to garbage, so the walk comparison below fails unless
                // lstAppend ends the list at this node.
                n->next = (N *)0xDEAD;  // garbage link
                lstAppend(&list, n);
                model.push_back(n);
            }
            break;
        case 1: {
            // Only a free node gets a garbage link; a node already listed keeps its real link,
            // because lstAppendOne must leave it untouched and return 0.
            if (!in(n)) n->next = (N *)0xBEEF;  // garbage link of a free node
            int r = lstAppendOne(&list, n);
            ASSERT_EQ(r, in(n) ? 0 : 1);
            if (r) model.push_back(n);
            break;
        }
        case 2: {
            int r = lstInsOne(&list, n);
            ASSERT_EQ(r, in(n) ? 0 : 1);
            if (r) model.push_front(n);
            break;
        }
        case 3: {
            bool was = in(n);
            // lstDel returns 1 only when it found the node; for an absent node the model's remove
            // does nothing.
            ASSERT_EQ(lstDel(&list, n), was ? 1 : 0);
            model.remove(n);
            break;
        }
        case 4: {
            // lstDelNext is expected to return the new first node after dropping the old one,
            // which is NULL when the list ends up empty; an empty list stays empty.
            void *r = lstDelNext(&list);
            if (!model.empty()) model.pop_front();
            ASSERT_EQ(r, model.empty() ? nullptr : model.front());
            break;
        }
        case 5:
            lstInv(&list);
            model.reverse();
            break;
        case 6: {
            // k ranges over 0..5 and can pass the end. lstFindPtr then gives NULL while lstPtr
            // clamps to the last node: with three nodes, k = 4 gives NULL and the third node. An
            // empty list gives NULL for both.
            int k = (int)(rng() % 6);
            auto v = toVec(model);
            ASSERT_EQ(lstFindPtr(list, k), k < (int)v.size() ? v[k] : nullptr);
            ASSERT_EQ(lstPtr(list, k), v.empty() ? nullptr : v[std::min<size_t>(k, v.size() - 1)]);
            ASSERT_EQ(lstGet(list, n), in(n) ? n : nullptr);
            break;
        }
        case 7: {
            // tail-keeping insertion: build after the current last node
            N *tail = model.empty() ? nullptr : model.back();
            // lstInsAfter links n after *ptail and moves tail to n; with an empty model tail is
            // NULL and n becomes the only node.
            if (!in(n)) {
                lstInsAfter(&list, &tail, n);
                model.push_back(n);
                ASSERT_EQ(tail, n);
            }
            break;
        }
        }
        // Checked after every step, so a failure names the first step whose links diverge from the
        // model.
        ASSERT_EQ(walk(list), toVec(model)) << "step " << step;
        ASSERT_EQ(lstNEls(list), (int)model.size());
    }
}

TEST(Lst, ForAllStopsAtFirstNonZero)
{
    N a{}, b{}, c{};
    a.id = 1, b.id = 2, c.id = 3;
    N *list = nullptr;
    lstAppend(&list, &a);
    lstAppend(&list, &b);
    lstAppend(&list, &c);
    int count = 0;
    // With stop id 2 the walk visits a and b only and returns the callback's 5; with an id that
    // never occurs it visits all three nodes and returns 0.
    EXPECT_EQ(lstForAll(list, countNode, &count, 2), 5);
    EXPECT_EQ(count, 2);
    count = 0;
    EXPECT_EQ(lstForAll(list, countNode, &count, 99), 0);
    EXPECT_EQ(count, 3);
}

TEST(Lst, FreeMarkAndLinkNodes)
{
    N *list = nullptr;
    N *nodes[4];
    for (auto &n : nodes) {
        // Nodes come from the allocation family because the free calls below release them.
        n = (N *)memAllocClr(sizeof(N));
        lstAppend(&list, n);
    }
    // lstFreeMark frees the nodes before the mark and leaves the mark as the first node, so of
    // four nodes only nodes[2] and nodes[3] remain.
    lstFreeMark(&list, nodes[2]);
    EXPECT_EQ(walk(list), (std::vector<N *>{nodes[2], nodes[3]}));
    lstFreeAll(&list);
    EXPECT_EQ(list, nullptr);

    lstLnNodeTy *ln = nullptr;
    int v1, v2, v3;
    lstLnAppend(&ln, &v1);
    lstLnIns(&ln, &v2);
    // t is the second link node, the one holding &v1; inserting after it through &t appends v3, so
    // the order becomes v2, v1, v3.
    lstLnNodeTy *t = ln->next;
    lstLnInsAfter(&ln, &t, &v3);
    EXPECT_EQ(ln->value, &v2);
    EXPECT_EQ(ln->next->value, &v1);
    EXPECT_EQ(ln->next->next->value, &v3);
    EXPECT_EQ(lstLnInsOne(&ln, &v1), ln->next);         // present: no new node
    EXPECT_EQ(lstLnNEls(ln), 3);
    // lstLnGet returns the link node whose value matches; that is the node lstLnInsAfter moved t
    // onto.
    EXPECT_EQ(lstLnGet(ln, &v3), t);
    // v1 is a stack variable, so lstLnDelFree may free only the link node. A second removal of v1
    // through lstLnDel finds nothing and returns NULL.
    lstLnDelFree(&ln, &v1);
    EXPECT_EQ(lstLnNEls(ln), 2);
    EXPECT_EQ(lstLnDel(&ln, &v1), nullptr);
    // Frees the remaining link nodes without touching the stack values, and clears the list
    // variable.
    lstLnFreeLnk(&ln);
    EXPECT_EQ(ln, nullptr);

    // lstLnFreeAll frees the values too
    lstLnIns(&ln, memAlloc(10));
    lstLnIns(&ln, memAlloc(20));
    lstLnFreeAll(&ln);
    EXPECT_EQ(ln, nullptr);

    // link word at index 1 of each block
    uint32_t **offs = nullptr;
    for (int i = 0; i < 3; i++) {
        uint32_t *blk = (uint32_t *)memAllocClr(16);
        // The list links the address blk + 1, so lstFreeAllOffs with index 1 has to free each
        // block from its start, one word before the linked address.
        lstAppend(&offs, blk + 1);
    }
    lstFreeAllOffs(&offs, 1);
    EXPECT_EQ(offs, nullptr);
}

// Fuzzes the ring calls; after every step the ring variable must equal the model's back, and the
// full walk must match the model's order.
TEST(Lst, RingMatchesModel)
{
    std::mt19937 rng(2);
    N pool[40] = {};
    N *ring = nullptr;
    std::list<N *> model;
    auto in = [&](N *n) { return std::find(model.begin(), model.end(), n) != model.end(); };
    for (int step = 0; step < 20000; step++) {
        N *n = &pool[rng() % 40];
        N *other = &pool[rng() % 40];
        switch (rng() % 7) {
        case 0:
            // lstRIns adds at the front and leaves the ring variable on the last node; lstRAppend
            // adds at the back and moves the variable to the new node.
            if (!in(n)) lstRIns(&ring, n), model.push_front(n);
            break;
        case 1:
            if (!in(n)) lstRAppend(&ring, n), model.push_back(n);
            break;
        case 2:
            if (!in(n) && (in(other) || model.empty())) {
                // With an empty ring the after node is NULL and n becomes the only node. Otherwise
                // n goes right after other, and becomes the new last when other was last.
                lstRInsAfter(&ring, model.empty() ? nullptr : other, n);
                if (model.empty()) model.push_back(n);
                else model.insert(std::next(std::find(model.begin(), model.end(), other)), n);
            }
            break;
        case 3:
            if (!in(n) && in(other)) {
                lstRInsBefore(&ring, other, n);
                model.insert(std::find(model.begin(), model.end(), other), n);
            }
            break;
        case 4: {
            bool was = in(n);
            ASSERT_EQ(lstRDel(&ring, n), was ? 1 : 0);
            model.remove(n);
            break;
        }
        case 5:
            if (in(n)) {
                auto it = std::find(model.begin(), model.end(), n);
                // lstRPrev of the first node is NULL even though the ring wraps. lstRTail returns
                // the ring's last node, or NULL when n itself is last.
                ASSERT_EQ(lstRPrev(ring, n), it == model.begin() ? nullptr : *std::prev(it));
                ASSERT_EQ(lstRTail(n, &ring), n == model.back() ? nullptr : model.back());
            }
            // With a NULL node, lstRPrev returns the last node, which is the ring variable itself.
            ASSERT_EQ(lstRPrev(ring, nullptr), model.empty() ? nullptr : model.back());
            break;
        case 6:
            // lstRPtr gives the first node, last->next, or NULL for an empty ring.
            ASSERT_EQ(lstRPtr(ring), model.empty() ? nullptr : model.front());
            break;
        }
        ASSERT_EQ(ring, model.empty() ? nullptr : model.back());
        ASSERT_EQ(walkRing(ring), toVec(model)) << "step " << step;
    }
}

TEST(Lst, RingCatAndFreeMark)
{
    N a{}, b{}, c{}, d{};
    N *r1 = nullptr, *r2 = nullptr;
    lstRAppend(&r1, &a);
    lstRAppend(&r1, &b);
    lstRAppend(&r2, &c);
    lstRAppend(&r2, &d);
    // lstRCat splices r2 after r1's last node, so r1 now names d, and the order a, b, c, d starts
    // from a.
    lstRCat(&r1, r2);
    EXPECT_EQ(walkRing(r1), (std::vector<N *>{&a, &b, &c, &d}));

    // one-node ring: RPtr is the node, RDel empties
    N *one = nullptr;
    lstRIns(&one, &a);
    EXPECT_EQ(lstRPtr(one), &a);
    EXPECT_EQ(lstRDel(&one, &a), 1);
    EXPECT_EQ(one, nullptr);

    N *r = nullptr;
    N *blk[4];
    for (auto &x : blk) {
        x = (N *)memAllocClr(sizeof(N));
        lstRAppend(&r, x);
    }
    // lstRFreeMark frees from the node after the mark to the end, which leaves the mark as the
    // ring's last node.
    lstRFreeMark(&r, blk[1]);           // frees 2 and 3
    EXPECT_EQ(walkRing(r), (std::vector<N *>{blk[0], blk[1]}));
    lstRFreeAll(&r);
    EXPECT_EQ(r, nullptr);
}

// Walks a header forward and checks each prev against the node before it, and then last against
// the final node, so a link updated on one side only fails here.
std::vector<N *> walkD(const lstDHdrTy &h)
{
    std::vector<N *> v;
    N *prev = nullptr;
    for (N *p = (N *)h.first; p && v.size() < 10000; p = p->next) {
        EXPECT_EQ(p->prev, prev);
        v.push_back(p);
        prev = p;
    }
    EXPECT_EQ((N *)h.last, prev);
    return v;
}

// Fuzzes the headed doubly linked calls; other supplies the anchor for the positional inserts.
TEST(Lst, DoublyMatchesModel)
{
    std::mt19937 rng(3);
    N pool[40] = {};
    lstDHdrTy h;
    lstDCreate(&h);
    std::list<N *> model;
    auto in = [&](N *n) { return std::find(model.begin(), model.end(), n) != model.end(); };
    for (int step = 0; step < 20000; step++) {
        N *n = &pool[rng() % 40];
        N *other = &pool[rng() % 40];
        switch (rng() % 7) {
        case 0: {
            int r = lstDInsOne(&h, n);
            ASSERT_EQ(r, in(n) ? 0 : 1);
            if (r) model.push_front(n);
            break;
        }
        case 1: {
            int r = lstDAppendOne(&h, n);
            ASSERT_EQ(r, in(n) ? 0 : 1);
            if (r) model.push_back(n);
            break;
        }
        case 2:
            if (!in(n) && in(other)) {
                // With an anchor, both positional inserts return the inserted node. A NULL after
                // inserts at the front, and a NULL before (case 3) appends at the back.
                ASSERT_EQ(lstDInsAfter(&h, other, n), n);
                model.insert(std::next(std::find(model.begin(), model.end(), other)), n);
            } else if (!in(n) && rng() % 2) {
                lstDInsAfter(&h, nullptr, n);
                model.push_front(n);
            }
            break;
        case 3:
            if (!in(n) && in(other)) {
                ASSERT_EQ(lstDInsBefore(&h, other, n), n);
                model.insert(std::find(model.begin(), model.end(), other), n);
            } else if (!in(n) && rng() % 2) {
                lstDInsBefore(&h, nullptr, n);
                model.push_back(n);
            }
            break;
        case 4:
        case 5:
            // lstDDel is called only for listed nodes; two of the seven cases remove, which keeps
            // the list from filling the pool.
            if (in(n)) lstDDel(&h, n), model.remove(n);
            break;
        case 6:
            ASSERT_EQ(lstDChk(&h, n), in(n) ? 1 : 0);
            break;
        }
        ASSERT_EQ(walkD(h), toVec(model)) << "step " << step;
    }
}

TEST(Lst, SentinelRingAndDoublyLinkNodes)
{
    lstDNodeTy s = {nullptr, nullptr};   // not yet set up
    N a{}, b{}, c{};
    // The first lstDrAppend on the zeroed sentinel makes it link to itself before adding a.
    lstDrAppend(&s, &a);
    // lstDrIns links right after the sentinel and lstDrAppend right before it, so the order
    // becomes b, a, c.
    lstDrIns(&s, &b);
    lstDrAppend(&s, &c);
    // b a c around the sentinel, both directions
    EXPECT_EQ(s.next, (lstDNodeTy *)&b);
    EXPECT_EQ(((N *)s.next)->next, &a);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.next, (N *)&s);
    EXPECT_EQ(s.prev, (lstDNodeTy *)&c);
    lstDrDel(&s, &a);
    EXPECT_EQ(b.next, &c);
    EXPECT_EQ(c.prev, &b);
    lstDrDel(&s, &b);
    lstDrDel(&s, &c);
    // After the last removal the sentinel links to itself in both directions, which is the empty
    // state.
    EXPECT_EQ(s.next, &s);
    EXPECT_EQ(s.prev, &s);

    lstDNodeTy fresh = {nullptr, nullptr};
    lstDrDel(&fresh, &a);               // only sets it up
    EXPECT_EQ(fresh.next, &fresh);

    lstDHdrTy h;
    lstDCreate(&h);
    int v1, v2;
    // lstDLnIns and lstDLnAppend allocate link nodes holding the value at the front and at the
    // back; lstDLnDelFree finds a node by value, frees it, and keeps first and last consistent.
    lstDLnAppend(&h, &v1);
    lstDLnIns(&h, &v2);
    EXPECT_EQ(((lstDLnNodeTy *)h.first)->value, &v2);
    EXPECT_EQ(((lstDLnNodeTy *)h.last)->value, &v1);
    lstDLnDelFree(&h, &v2);
    EXPECT_EQ(h.first, h.last);
    lstDLnDelFree(&h, &v1);
    EXPECT_EQ(h.first, nullptr);
    EXPECT_EQ(h.last, nullptr);
    // lstDLnFreeAll is given a heap value because it releases the values as well as the link
    // nodes.
    lstDLnAppend(&h, memAlloc(8));
    lstDLnFreeAll(&h);
    EXPECT_EQ(h.first, nullptr);
    lstDLnAppend(&h, &v1);
    // lstDLnFreeLnk frees the link node and leaves the stack value v1 alone; for this one-node
    // list it returns NULL and empties the header.
    EXPECT_EQ(lstDLnFreeLnk(&h), nullptr);
    EXPECT_EQ(h.first, nullptr);
}

}  // namespace
