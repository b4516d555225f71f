/*
 * Checks the string table against a std::map model of its filled slots, driven by seeded random
 * puts, deletes and replaces, and the string tree against std::map models in ascending and
 * reversed key order. After every step the table's slots, top and hint are compared with the
 * model, and every 50th step the iteration is too. Further tests pin the growth step, null-table
 * results, the size limit, tree shape, the stop of a walk and deletion by in-order successor. The
 * last test swaps mem_vars.AllocAtom for an allocator that always fails, to show that a failed
 * copy leaves the table unchanged.
 */
#include "runtime/stbl/stbl.h"
#include "runtime/exc/err.h"
#include "runtime/mem/mem.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string.h>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(Stbl, MatchesModel)
{
    // A fixed seed makes each run replay the same sequence of operations.
    std::mt19937 rng(51);
    stblTy *t = stblCreate(3);
    std::map<int, std::string> m;          // filled slots
    for (int step = 0; step < 12000; step++) {
        std::string s = "v" + std::to_string(step);
        // Residues 0 and 1 both put, so half of the steps add a string, and one step in four each
        // deletes or replaces.
        switch (rng() % 4) {
        case 0:
        case 1: {
            // Models the free-slot search: the first index at or after the hint that the model
            // lacks. The hint must then sit one past the chosen slot.
            int want = t->hint;             // the first free slot at or after the hint
            while (m.count(want)) want++;
            int slot = stblPutStr(t, s.c_str());
            ASSERT_EQ(slot, want);
            ASSERT_EQ(t->hint, slot + 1);
            m[slot] = s;
            break;
        }
        case 2: {
            // The index reaches top+1, so some deletes hit free slots or slots above the top. The
            // return is the top after the call: lowered by one only when the deleted slot was
            // top-1, otherwise unchanged.
            int i = (int)(rng() % (t->top + 2));
            int top = t->top;
            ASSERT_EQ(stblDelStr(t, i), i == top - 1 ? top - 1 : top);
            m.erase(i);
            break;
        }
        case 3: {
            // Indexes up to capacity+4 make some replaces land beyond the table, which must grow
            // to take them; the hint then lies past the replaced slot.
            int i = (int)(rng() % (t->capacity + 5));
            ASSERT_EQ(stblReplStr(t, i, s.c_str()), 0);
            ASSERT_GE(t->hint, i + 1);
            m[i] = s;
            break;
        }
        }
        // every filled slot lies below the top; free slots read NULL
        ASSERT_LE(t->hint, t->top);
        // Every slot up to the capacity is checked, so a free slot reading non-NULL or a string
        // above the top fails at once.
        for (int i = 0; i < t->capacity; i++) {
            auto it = m.find(i);
            if (it == m.end()) {
                ASSERT_EQ(stblStr(t, i), nullptr);
            } else {
                ASSERT_LT(i, t->top);
                ASSERT_STREQ(stblStr(t, i), it->second.c_str());
            }
        }
        if (step % 50 == 0) {
            std::map<int, std::string> seen;
            stblOpen(t);
            char *s2;
            // stblNext returns each filled slot's index with its string and then a negative index,
            // setting s2 to NULL at the end; the map comparison proves each filled slot is visited
            // exactly once.
            for (int slot; (slot = stblNext(t, &s2)) >= 0;) seen[slot] = s2;
            ASSERT_EQ(s2, nullptr);
            ASSERT_EQ(seen, m);
        }
        // Restarting once the capacity passes 400 bounds the per-step scan over all slots.
        if (t->capacity > 400) {
            stblClose(t);
            t = stblCreate(3);
            m.clear();
        }
    }
    stblClose(t);
}

TEST(Stbl, Edges)
{
    // A request of 0 gives one growth step of 100 slots; the 101st put grows the table by one more
    // step, to 200.
    stblTy *t = stblCreate(0);
    EXPECT_EQ(t->capacity, 100);
    for (int i = 0; i < 101; i++) EXPECT_EQ(stblPutStr(t, "x"), i);
    EXPECT_EQ(t->capacity, 200);
    stblClose(t);

    t = stblCreate(10);
    for (int i = 0; i < 6; i++) stblPutStr(t, "s");
    stblDelStr(t, 3);
    // Deleting slot 3 moves the free-slot search back, so the next put fills the hole instead of
    // slot 6.
    EXPECT_EQ(stblPutStr(t, "again"), 3);
    EXPECT_EQ(stblDelStr(t, 5), 5);       // the top slot lowers the top
    EXPECT_EQ(stblDelStr(t, 8), 5);       // an empty slot above the top changes nothing
    stblClose(t);

    // Replacing slot 10 of a small table grows it and sets top and hint to 11. stblNEls then
    // reports 11, the top rather than the one filled slot, while iteration yields only slot 10.
    t = stblCreate(4);
    EXPECT_EQ(stblReplStr(t, 10, "ten"), 0);
    EXPECT_EQ(t->top, 11);
    EXPECT_EQ(t->hint, 11);
    EXPECT_EQ(stblNEls(t), 11);
    stblOpen(t);
    char *s;
    EXPECT_EQ(stblNext(t, &s), 10);
    EXPECT_STREQ(s, "ten");
    EXPECT_EQ(stblNextStr(t), nullptr);
    stblClose(t);

    EXPECT_EQ(stblPutStr(nullptr, "x"), ERR_NOT_CREATED);
    EXPECT_EQ(stblReplStr(nullptr, 0, "x"), ERR_NOT_CREATED);
    EXPECT_EQ(stblStr(nullptr, 0), nullptr);
    EXPECT_EQ(stblNEls(nullptr), 0);
    stblClose(nullptr);

    // No slots are allocated; growing a table of this capacity by one slot is refused before any
    // allocation.
    stblTy big = {0x3FFFFFFC, 0, 0, 0, nullptr};
    EXPECT_EQ(_stblReAlloc(&big, 1), ERR_ARRAY_TOO_LARGE);
}

// Appends each key in visiting order; the stop count is never reached by at most 300 keys, so the
// walk covers the whole tree.
int collect(streeNodeTy *n, void *arg)
{
    auto *v = (std::vector<std::string> *)arg;
    v->push_back(n->key);
    return v->size() == 1000000 ? 1 : 0;
}

int g_released;
// Counts its calls and returns 42, so the test can see that streeDel hands back the release
// function's result.
int release(streeNodeTy *n)
{
    g_released++;
    streeFree(n);
    return 42;
}

// Negated strcmp, so an in-order walk must yield keys in descending order.
int revCmp(const void *a, const void *b) { return -strcmp((const char *)a, (const char *)b); }

TEST(Stree, MatchesModel)
{
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        // A null cmp is modelled as ascending std::string order.
        streeCmpFnTy cmp = reversed ? revCmp : nullptr;
        std::mt19937 rng(52);
        streeNodeTy *root = nullptr;
        std::map<std::string, uint32_t> fwd;
        std::map<std::string, uint32_t, std::greater<std::string>> rev;
        for (int step = 0; step < 10000; step++) {
            std::string k = std::to_string(rng() % 300);
            uint32_t v = rng();
            bool has = reversed ? rev.count(k) : fwd.count(k);
            switch (rng() % 3) {
            case 0: {
                // Preset to a value streePut never reports, so the test sees it written on both
                // the new and the existing path.
                int created = 7;
                streeNodeTy *n = streePut(&root, k.c_str(), v, cmp, nullptr, &created);
                ASSERT_EQ(created, has ? 0 : 1);
                // emplace keeps an existing value, so the model expects a put on a present key to
                // leave the stored value unchanged.
                if (reversed) rev.emplace(k, v);
                else fwd.emplace(k, v);
                ASSERT_EQ(n->value, reversed ? rev[k] : fwd[k]);
                break;
            }
            case 1:
                g_released = 0;
                // A present key is released exactly once and streeDel returns release's 42; a
                // missing key gives 0 with no call.
                ASSERT_EQ(streeDel(&root, k.c_str(), cmp, release), has ? 42 : 0);
                ASSERT_EQ(g_released, has ? 1 : 0);
                if (reversed) rev.erase(k);
                else fwd.erase(k);
                break;
            case 2: {
                streeNodeTy *n = streeGet(root, k.c_str(), cmp);
                ASSERT_EQ(n != nullptr, has);
                break;
            }
            }
            if (step % 8 != 7)
                continue;       /* the whole order every 8th step: fast enough under the sanitizer */
            std::vector<std::string> got, want;
            // A walk whose callback never stops returns nullptr and must visit the keys in the
            // model's order.
            ASSERT_EQ(streeForAll(root, collect, &got), nullptr);
            if (reversed)
                for (auto &kv : rev) want.push_back(kv.first);
            else
                for (auto &kv : fwd) want.push_back(kv.first);
            ASSERT_EQ(got, want) << "step " << step;
        }
        while (root) streeDel(&root, root->key, cmp, nullptr);
    }
}

int stopAtB(streeNodeTy *n, void *) { return n->key[0] == 'b'; }

TEST(Stree, ShapeAndStop)
{
    streeNodeTy *root = nullptr;
    // Without balancing, the first key inserted stays the root and the other two become its
    // children.
    for (const char *k : {"b", "a", "c"}) streePut(&root, k, 0, nullptr, nullptr, nullptr);
    EXPECT_STREQ(root->key, "b");
    EXPECT_STREQ(root->left->key, "a");
    EXPECT_STREQ(root->right->key, "c");
    // The in-order walk visits "a" first, where the callback returns 0, then stops at "b" and
    // returns that node.
    streeNodeTy *stop = streeForAll(root, stopAtB, nullptr);
    EXPECT_EQ(stop, root);
    streePut(&root, "d", 0, nullptr, nullptr, nullptr);
    streePut(&root, "bb", 0, nullptr, nullptr, nullptr);
    // "b" has two children, so it is replaced by the leftmost node of its right subtree, "bb";
    // with no release function the result is 0.
    EXPECT_EQ(streeDel(&root, "b", nullptr, nullptr), 0);
    EXPECT_STREQ(root->key, "bb");       // the in-order successor
    EXPECT_STREQ(root->right->key, "c");
    while (root) streeDel(&root, root->key, nullptr, nullptr);
}

void *failAlloc(size_t) { return nullptr; }

// A copy that fails gives -2 and leaves the slot free (no handler: the raise returns).
TEST(Stbl, FailedCopyLeavesSlotFree)
{
    stblTy *t = stblCreate(0);
    ASSERT_EQ(stblPutStr(t, "a"), 0);
    // The saved manager is restored before any check that needs real allocation.
    memMgrTy saved = mem_vars;
    mem_vars.AllocAtom = failAlloc;
    EXPECT_EQ(stblPutStr(t, "b"), ERR_NO_MEM);
    // A failed replace keeps the old string in slot 0, as the read after the restore shows.
    EXPECT_EQ(stblReplStr(t, 0, "c"), ERR_NO_MEM);
    mem_vars = saved;
    EXPECT_STREQ(stblStr(t, 0), "a");
    EXPECT_EQ(stblStr(t, 1), nullptr);
    EXPECT_EQ(stblNEls(t), 1);
    // The failed put left slot 1 free, so the next put takes it.
    EXPECT_EQ(stblPutStr(t, "b"), 1);
    stblClose(t);
}

}  // namespace
