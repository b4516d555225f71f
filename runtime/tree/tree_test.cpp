/*
 * Tests keyed trees and identifier tables against standard-library models. Random runs of puts,
 * deletes and lookups for every integer and string kind are checked after each step by an in-order
 * walk, which must match a std::map. Further tests fix node shape on insertion and deletion, the
 * root key 2, the key helpers, user kinds, by-value storage, and the identifier table's levels,
 * iteration and value index.
 */
#include "runtime/tree/tree.h"
#include "runtime/mem/mem.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string.h>
#include <random>
#include <string>
#include <vector>

namespace {

typedef treeNodeTy Node;

// Packs an integer into the low 32 bits of a pointer, the form integer kinds take keys in, so -1
// becomes 0xFFFFFFFF.
const void *K(int64_t v) { return (const void *)(uintptr_t)(uint32_t)v; }

// Counts discard calls so removals can be matched against the model.
int g_discarded;
void countDiscard(void *) { g_discarded++; }

// In-order keys, checking the search-tree order on the way.
template <typename Key>
void inorder(tblTy *t, Node *n, std::vector<Key> &out, std::function<Key(void *)> key)
{
    // Visiting left, node, then right yields keys in ascending order only if the tree keeps search
    // order.
    if (!n) return;
    inorder(t, n->left, out, key);
    out.push_back(key(tblGetKey(t, n)));
    inorder(t, n->right, out, key);
}

TEST(Tree, IntegerKindsMatchModel)
{
    struct Case {
        const char *name;
        unsigned kind;
        std::vector<int64_t> keys;   // drawn from these, near the ends of the range too
    };
    const Case kCases[] = {
        {"signed 32", TBL_I32, {INT32_MIN, INT32_MIN + 1, -5, -1, 0, 1, 2, 3, 7, INT32_MAX - 1, INT32_MAX}},
        {"unsigned 32", TBL_U32, {0, 1, 2, 3, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF}},
        {"signed 16", TBL_I16, {-32768, -2, 0, 2, 9, 32767}},
        {"unsigned 8", TBL_U8, {0, 1, 2, 127, 128, 255}},
        {"signed 8", TBL_I8, {-128, -1, 0, 2, 127}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(21);
        // Header 8 holds the left and right links. With TBL_LEN and TBL_CREATED each treePut takes
        // a value, its length and a created-byte address, and TBL_BYVAL stores the value word
        // itself.
        tblTy *t = tblOpen(nullptr, c.kind, countDiscard, TBL_LEN | TBL_CREATED | TBL_BYVAL, 0, 8);
        ASSERT_TRUE(t->flags & TBL_ALLOC);
        std::map<int64_t, uint32_t> m;
        g_discarded = 0;
        int removed = 0;
        for (int step = 0; step < 10000; step++) {
            // Keys come from a short list, including range ends, so puts, deletes and lookups keep
            // hitting the same keys.
            int64_t k = c.keys[rng() % c.keys.size()];
            uint32_t v = rng();
            switch (rng() % 4) {
            case 0:
            case 1: {
                // 9 is neither expected answer, so a put that never writes created is caught.
                uint8_t created = 9;
                void *el = treePut(t, K(k), (const void *)(uintptr_t)v, 4, &created);
                ASSERT_EQ(created, m.count(k) ? 0 : 1);
                // emplace keeps an existing entry, just as treePut keeps the first value.
                m.emplace(k, v);
                ASSERT_EQ(*(uint32_t *)tblGetVal(t, el), m[k]);   // an existing value is kept
                break;
            }
            case 2:
                // Only keys really erased are counted, so deleting a missing key must not call
                // discard.
                removed += (int)m.erase(k);
                treeDel(t, K(k));
                break;
            case 3: {
                void *el = treeGet(t, K(k));
                ASSERT_EQ(el != nullptr, m.count(k) == 1);
                if (el) {
                    ASSERT_EQ(*(uint32_t *)tblGetVal(t, el), m[k]);
                }
                break;
            }
            }
            std::vector<int64_t> got;
            inorder<int64_t>(t, (Node *)t->root, got, [&](void *p) {
                uint32_t w = 0;
                // Each stored key is read back as keySize bytes and sign-extended per kind before
                // comparing with the model.
                memcpy(&w, p, t->keySize);
                switch (c.kind) {
                case TBL_I8: return (int64_t)(int8_t)w;
                case TBL_I16: return (int64_t)(int16_t)w;
                case TBL_I32: return (int64_t)(int32_t)w;
                default: return (int64_t)w;
                }
            });
            std::vector<int64_t> want;
            for (auto &kv : m) want.push_back(kv.first);
            ASSERT_EQ(got, want) << "step " << step;
            ASSERT_EQ(g_discarded, removed);
        }
        treeClose(t);
        // Closing discards each remaining element exactly once.
        EXPECT_EQ(g_discarded, removed + (int)m.size());
    }
}

TEST(Tree, StringKindsMatchModel)
{
    for (unsigned kind : {TBL_STR, TBL_STRI}) {
        SCOPED_TRACE(kind);
        std::mt19937 rng(22);
        tblTy own;
        // A caller-owned descriptor comes back unchanged, and TBL_LEN gives string keys a 2-byte
        // length prefix.
        tblTy *t = tblOpen(&own, kind, nullptr, TBL_LEN, sizeof own, 8);
        ASSERT_EQ(t, &own);
        ASSERT_EQ(t->prefixSize, 2);
        auto fold = [&](std::string s) {
            if (kind == TBL_STRI)
                for (auto &ch : s) {
                    unsigned char u = (unsigned char)ch;   // cp866: a-z, а-п (A0-AF), р-я (E0-EF)
                    // Bytes 'a'-'z' drop by 32, 0xA0-0xAF by 0x20 and 0xE0-0xEF by 0x50.
                    ch = (char)(u >= 'a' && u <= 'z' ? u - 32 : u >= 0xA0 && u <= 0xAF ? u - 0x20
                                                       : u >= 0xE0 && u <= 0xEF ? u - 0x50 : u);
                }
            return s;
        };
        // The model keeps the first stored spelling for each folded key, as the tree does.
        std::map<std::string, std::string> m;   // folded key -> stored key
        static const char *kWords[] = {"", "a", "A", "ab", "Ab", "b", "ba", "\x80", "\xa0", "\xe5", "\x95"};
        for (int step = 0; step < 10000; step++) {
            std::string k = kWords[rng() % 11];
            switch (rng() % 3) {
            case 0: {
                int v = step;
                void *el = treePut(t, k.c_str(), &v, (int)sizeof v);
                m.emplace(fold(k), k);
                ASSERT_STREQ((char *)tblGetKey(t, el), m[fold(k)].c_str());
                uint16_t len;
                // The length prefix sits right after the 8-byte header and counts the terminator,
                // so "ab" stores 3.
                memcpy(&len, (char *)el + 8, 2);
                ASSERT_EQ(len, m[fold(k)].size() + 1);
                break;
            }
            case 1:
                m.erase(fold(k));
                treeDel(t, k.c_str());
                break;
            case 2:
                ASSERT_EQ(treeGet(t, k.c_str()) != nullptr, m.count(fold(k)) == 1);
                break;
            }
            std::vector<std::string> got, want;
            inorder<std::string>(t, (Node *)t->root, got, [](void *p) { return std::string((char *)p); });
            for (auto &kv : m) want.push_back(kv.second);
            if (kind == TBL_STR) {
                ASSERT_EQ(got, want) << "step " << step;
            } else {
                ASSERT_EQ(got.size(), want.size());
            }
        }
        treeClose(t);
        // The descriptor is not freed, but its root is left null.
        EXPECT_EQ(own.root, nullptr);
    }
}

TEST(Tree, ShapeAndRootDeletion)
{
    tblTy *t = tblOpen(nullptr, TBL_I32, nullptr, 0, 0, 8);
    // Without rebalancing, 3 becomes the root, 1 its left child and 2 the right child of 1.
    for (int k : {3, 1, 2}) treePut(t, K(k));
    Node *root = (Node *)t->root;
    auto key = [&](Node *n) { return *(int32_t *)tblGetKey(t, n); };
    EXPECT_EQ(key(root), 3);
    EXPECT_EQ(key(root->left), 1);
    EXPECT_EQ(key(root->left->right), 2);
    // Root 3 has a single child, so deleting it lifts 1 into its place.
    treeDel(t, K(3));
    EXPECT_EQ(key((Node *)t->root), 1);
    // 2 is a real key for an integer kind, not "the root"
    treeDel(t, K(2));
    EXPECT_EQ(key((Node *)t->root), 1);
    EXPECT_EQ(treeGet(t, K(2)), nullptr);
    treeClose(t);

    // two children: the leftmost node of the right subtree takes the place
    tblTy *s = tblOpen(nullptr, TBL_STR, nullptr, 0, 0, 8);
    // This gives m at the root with c and t below it, p and z under t, and r to the right of p.
    for (const char *k : {"m", "c", "t", "p", "r", "z"}) treePut(s, k);
    // m has two children. p, leftmost in the right subtree, becomes the root, and its right child
    // r moves to t's left.
    treeDel(s, (const void *)2);        // by address: 2 stands for the root
    Node *r = (Node *)s->root;
    EXPECT_STREQ((char *)tblGetKey(s, r), "p");
    EXPECT_STREQ((char *)tblGetKey(s, r->right->left), "r");
    treeClose(s);
}

TEST(Tree, KeyHelpers)
{
    EXPECT_EQ(_tblStrICmp("Abc", "aBC"), 0);
    // The test expects 0xA0 to match 0x80 and 0xE0 to match 0x90.
    EXPECT_EQ(_tblStrICmp("\x80\x90", "\xa0\xe0"), 0);   // cp866 Cyrillic pairs
    EXPECT_LT(_tblStrICmp("abc", "abd"), 0);
    EXPECT_EQ(_tblStrCmp("b", "a"), 1);
    EXPECT_EQ(streeCmp("a", "b"), -1);
    EXPECT_EQ(_tblKeyLen("abc"), 4);

    tblTy *t = tblOpen(nullptr, TBL_STRI, nullptr, TBL_CREATED, 0, 8);
    uint8_t created = 7;
    // With TBL_CREATED but no TBL_LEN, only the created-byte address follows the key.
    void *a = treePut(t, "Abc", &created);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(treePut(t, "aBC", &created), a);
    EXPECT_EQ(created, 0);
    treeClose(t);

    // a user kind: 8-byte keys compared as two words
    static const tblKindTy pair = {
        20, 8,
        [](const void *a, const void *b) { return memcmp(a, b, 8); },
        nullptr,
    };
    // Because keySize is nonzero, no length prefix is added even under TBL_LEN.
    tblTy *u = tblOpen(nullptr, (uintptr_t)&pair, nullptr, TBL_LEN, 0, 8);
    EXPECT_EQ(u->kind, 20);
    EXPECT_EQ(u->keySize, 8);
    EXPECT_EQ(u->prefixSize, 0);
    uint32_t k1[2] = {1, 2}, k2[2] = {1, 3};
    uint32_t v = 0xABCD;
    void *e = treePut(u, k1, &v, 4);
    treePut(u, k2, &v, 4);
    EXPECT_EQ(treeGet(u, k1), e);
    EXPECT_EQ(tblKeyLen(u, k1), 8);
    EXPECT_EQ(*(uint32_t *)tblGetVal(u, e), 0xABCDu);
    uint32_t w = 5;
    // 0x10004 is masked to 4 bytes, and tblPutVal returns that 4.
    EXPECT_EQ(tblPutVal(u, e, &w, 0x10004), 4);
    EXPECT_EQ(*(uint32_t *)tblGetVal(u, e), 5u);
    treeClose(u);

    // a value passed in place of its address: the word itself, zero beyond it
    tblTy *b = tblOpen(nullptr, TBL_I32, nullptr, TBL_BYVAL, 0, 8);
    // An 8-byte value under TBL_BYVAL gets the pointer word followed by zeros.
    uint8_t *el = (uint8_t *)tblNewEl(b, K(9), (const void *)(uintptr_t)0x11223344u, 8);
    const uint32_t want[2] = {0x11223344u, 0};
    EXPECT_EQ(memcmp(tblGetVal(b, el), want, 8), 0);
    // The element was never linked into the tree, so it is freed directly.
    _memFree(el);
    treeClose(b);
}

// Identifier table fixture: buckets by key mod 7, entries {link, level} + key + value.
struct IdTbl : ::testing::Test {
    idTblTy *t = nullptr;
    void SetUp() override
    {
        // tblOpen prepares only the descriptor, so the buckets, their count and the value kind are
        // set by hand.
        t = (idTblTy *)tblOpen(nullptr, TBL_I32, countDiscard, TBL_LEV | TBL_BYVAL, sizeof(idTblTy), 8);
        t->nBkts = 7;
        t->bkts = (void **)memAllocClr(7 * sizeof(void *));
        t->valKind = TBL_I32;
        g_discarded = 0;
    }
    void TearDown() override { idTblClose(t); }
    void add(int key, int value)
    {
        // Values are stored by value. Each entry takes the current level and is pushed at its
        // bucket's head, the order delLevel needs to remove a whole level.
        auto *e = (idEntTy *)tblNewEl(&t->tbl, K(key), (const void *)(uintptr_t)value, 4);
        e->level = t->level;
        void **b = &t->bkts[(unsigned)key % 7];
        e->next = (idEntTy *)*b;
        *b = e;
        t->nEls++;
    }
    std::multiset<int> keys()
    {
        std::multiset<int> s;
        // Iteration restarts from the first bucket.
        idTblReInit(t);
        while (void *e = idTblNext(t)) s.insert(*(int *)tblGetKey(&t->tbl, e));
        return s;
    }
};

TEST_F(IdTbl, LevelsMatchModel)
{
    std::mt19937 rng(23);
    std::vector<std::vector<int>> levels(1);   // keys added at each level
    for (int step = 0; step < 10000; step++) {
        switch (rng() % 5) {
        case 0:
        case 1: {
            int k = (int)(rng() % 40);
            add(k, k * 10);
            levels.back().push_back(k);
            break;
        }
        case 2:
            idTblIncLev(t);
            levels.emplace_back();
            break;
        case 3:
            if (levels.size() > 1) {
                int before = g_discarded;
                idTblDecLev(t);
                // Dropping a level must discard exactly the entries added at that level.
                ASSERT_EQ(g_discarded - before, (int)levels.back().size());
                levels.pop_back();
            }
            break;
        case 4: {
            int k = (int)(rng() % 40);
            // Each value is its key times 10, so a hit must lead back to key k. Duplicate keys are
            // allowed, so any copy may match.
            void *e = idTblFindVal(t, (const void *)(uintptr_t)(k * 10));
            bool present = false;
            for (auto &l : levels)
                for (int x : l) present |= x == k;
            ASSERT_EQ(e != nullptr, present);
            if (e) {
                ASSERT_EQ(*(int *)tblGetKey(&t->tbl, e), k);
            }
            break;
        }
        }
        if (step % 8 != 7)
            continue;           /* the whole contents every 8th step: fast enough under the sanitizer */
        std::multiset<int> want;
        for (auto &l : levels) want.insert(l.begin(), l.end());
        ASSERT_EQ(keys(), want) << "step " << step;
        ASSERT_EQ(t->nEls, (int)want.size());
        // Levels count from 0, so the level equals the number of levels opened.
        ASSERT_EQ(t->level, levels.size() - 1);
    }
}

TEST_F(IdTbl, DecLevKeepsOuterAndIndexIsRebuilt)
{
    idTblIncLev(t);
    add(1, 100);
    add(2, 200);
    idTblIncLev(t);
    // 8 mod 7 is 1, so 8 shares key 1's bucket and sits ahead of it in the chain.
    add(8, 800);                        // same bucket as 1
    add(3, 300);
    EXPECT_NE(idTblFindVal(t, (const void *)300), nullptr);
    idTblDecLev(t);
    EXPECT_EQ(t->level, 1);
    EXPECT_EQ(keys(), (std::multiset<int>{1, 2}));
    EXPECT_TRUE(t->tbl.flags & TBL_DIRTY);
    // Removing level 2 set TBL_DIRTY again, so this lookup rebuilds the index without 300.
    EXPECT_EQ(idTblFindVal(t, (const void *)300), nullptr);
    EXPECT_NE(idTblFindVal(t, (const void *)200), nullptr);
    idTblDelAll(t);
    EXPECT_EQ(t->nEls, 0);
    EXPECT_EQ(idTblFindVal(t, (const void *)200), nullptr);
}

}  // namespace
