/*
 * Checks both hash tables against standard-library models under long random sequences of
 * operations, and pins down what a model cannot see: the bucket a key lands in, agreement between
 * the header's inline pointer lookups and the library's functions, the string hash table and its
 * case folding, keys at every length and alignment, failed key copies and null arguments. Pointer
 * keys are picked so that their quotients by 4 differ by multiples of 499, making chains long and
 * duplicates shadow one another. String keys are either copied by the table or lent from storage
 * the test keeps alive.
 */
#include "runtime/hash/hash.h"
#include "runtime/hash/hash_internal.h"
#include "runtime/mem/mem.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string.h>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Returns value + 1 so the test can later see that hashPtrForAll stores the callback's result in
// each entry.
uint32_t collect(uint32_t key, uint32_t value, void *arg)
{
    (*(std::multimap<uint32_t, uint32_t> *)arg).emplace(key, value);
    return value + 1;
}

TEST(HashPtr, MatchesModel)
{
    std::mt19937 rng(11);
    hashPtrTy *t = hashPtrCreate();
    // key -> values, newest last: lookups see the newest
    std::unordered_map<uint32_t, std::vector<uint32_t>> m;
    for (int step = 0; step < 30000; step++) {
        // few distinct keys, many sharing buckets (multiples of 4 x 499 apart)
        uint32_t key = 0x1000 + (rng() % 40) * 4 * 499 + (rng() % 3);
        uint32_t v = rng();
        auto it = m.find(key);
        // A vector emptied by deletions means the key is absent.
        bool has = it != m.end() && !it->second.empty();
        switch (rng() % 6) {
        case 0:
            // A plain add never checks, so a duplicate goes on top and hides the older value.
            hashPtrAdd(t, key, v);
            m[key].push_back(v);
            break;
        case 1:
            ASSERT_EQ(hashPtrAddChk(t, key, v), has ? 0 : 1);
            if (!has) m[key].push_back(v);
            break;
        case 2:
            ASSERT_EQ(hashPtrSet(t, key, v), has ? 1 : 0);
            // Set reaches only the newest entry, the one nearest the chain's head.
            if (has) it->second.back() = v;
            break;
        case 3:
            ASSERT_EQ(hashPtrDel(t, key), has ? 1 : 0);
            // Delete removes the newest entry, uncovering the one beneath it.
            if (has) it->second.pop_back();
            break;
        default:
            ASSERT_EQ(hashPtrChk(t, key), has ? 1 : 0);
            ASSERT_EQ(hashPtrVal(t, key), has ? it->second.back() : 0u);
            break;
        }
    }
    std::multimap<uint32_t, uint32_t> seen;
    // ForAll visits shadowed entries too, so each key's values are compared as a multiset against
    // all the model still holds.
    hashPtrForAll(t, collect, &seen);
    size_t total = 0;
    for (auto &[k, vs] : m) {
        total += vs.size();
        auto [a, b] = seen.equal_range(k);
        std::multiset<uint32_t> got, want(vs.begin(), vs.end());
        for (auto i = a; i != b; ++i) got.insert(i->second);
        ASSERT_EQ(got, want);
        if (!vs.empty()) {
            ASSERT_EQ(hashPtrVal(t, k), vs.back() + 1);   // ForAll stored fn's result
        }
    }
    // Equal totals rule out entries the model does not know.
    EXPECT_EQ(seen.size(), total);
    hashPtrClose(t);
    hashPtrClose(nullptr);
}

TEST(HashPtr, SharedBucket)
{
    hashPtrTy *t = hashPtrCreate();
    // b/4 is 1024 + 499, so both keys share bucket 26.
    uint32_t a = 0x1000, b = 0x1000 + 4 * 499;
    hashPtrAdd(t, a, 1);
    hashPtrAdd(t, b, 2);
    EXPECT_EQ(t->bkt[(a / 4) % 499], t->bkt[(b / 4) % 499]);
    EXPECT_EQ(hashPtrVal(t, a), 1u);
    EXPECT_EQ(hashPtrVal(t, b), 2u);
    hashPtrAdd(t, a, 3);
    EXPECT_EQ(hashPtrVal(t, a), 3u);
    EXPECT_EQ(hashPtrDel(t, a), 1);
    // Deleting the newer a uncovers the first one, which now sits behind b in the chain.
    EXPECT_EQ(hashPtrVal(t, a), 1u);
    EXPECT_EQ(hashPtrDel(t, b), 1);
    EXPECT_EQ(hashPtrVal(t, a), 1u);
    EXPECT_EQ(hashPtrChk(t, b), 0);
    hashPtrClose(t);
}

// The header's inline lookups and the library's own functions (reached through
// pointers) agree with a model at every place of a chain: head, middle, tail,
// absent from a full chain, absent from an empty bucket, and a shadowed duplicate.
TEST(HashPtr, InlineLookupsMatchTheLibrary)
{
    // Under GNU inline rules the address of an extern gnu_inline function names the out-of-line
    // definition, so these pointers reach the library while the direct calls use the header's
    // versions.
    uint32_t (*const libVal)(hashPtrTy *, uint32_t) = hashPtrVal;
    int (*const libChk)(hashPtrTy *, uint32_t) = hashPtrChk;
    // key/4 grows by 499 per step, so every key stays in bucket 0x800 % 499 = 52.
    const uint32_t kStep = 4 * HASH_PTR_BKTS;           // keys kStep apart share a bucket
    hashPtrTy *t = hashPtrCreate();
    std::unordered_map<uint32_t, uint32_t> newest;
    for (uint32_t i = 0; i < 6; i++) {
        uint32_t key = 0x2000 + i * kStep, value = 0x100 + i;
        hashPtrAdd(t, key, value);
        newest[key] = value;
    }
    // Added last, it heads the chain of seven, ahead of the entry it shadows.
    hashPtrAdd(t, 0x2000 + 2 * kStep, 0x777);           // shadows the older entry
    newest[0x2000 + 2 * kStep] = 0x777;
    // 0x2001 divides to the same bucket 52 yet equals no key; 0x2004 gives 0x801, bucket 53, which
    // nothing uses; 9*kStep walks all seven entries to the tail.
    struct Case {
        const char *name;
        uint32_t key;
    } const kCases[] = {
        {"newest at the head", 0x2000 + 2 * kStep},
        {"oldest at the tail", 0x2000},
        {"middle", 0x2000 + 3 * kStep},
        {"absent from a full chain", 0x2000 + 9 * kStep},
        {"same bucket, other low bits", 0x2001},
        {"empty bucket", 0x2004},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto it = newest.find(c.key);
        uint32_t want = it == newest.end() ? 0 : it->second;
        EXPECT_EQ(hashPtrVal(t, c.key), want);
        EXPECT_EQ(libVal(t, c.key), want);
        EXPECT_EQ(hashPtrChk(t, c.key), it == newest.end() ? 0 : 1);
        EXPECT_EQ(libChk(t, c.key), it == newest.end() ? 0 : 1);
    }
    // With a null table the inline versions answer 0 without any lookup.
    EXPECT_EQ(hashPtrVal(nullptr, 0x2000), 0u);
    EXPECT_EQ(hashPtrChk(nullptr, 0x2000), 0);
    hashPtrClose(t);
}

// Zero to three letters from ten, 1 + 10 + 100 + 1000 = 1111 possible keys including the empty
// one, so repeats are frequent and pairs such as a and A hash alike.
std::string name(std::mt19937 &rng)
{
    static const char kAlpha[] = "abcABC_xyz";
    std::string s;
    for (int n = (int)(rng() % 4); n > 0; n--) s += kAlpha[rng() % 10];
    return s;
}

// Returns the value unchanged, so walking the table leaves it as it was.
uint32_t strCollect(const char *key, uint32_t value, void *arg)
{
    (*(std::map<std::string, uint32_t> *)arg)[key] = value;
    return value;
}

// A value derived from the key, so a FindAdd result shows that make ran on the right string.
uint32_t makeLen(const char *key) { return 1000 + (uint32_t)strlen(key); }

TEST(HashStr, MatchesModel)
{
    std::mt19937 rng(12);
    hashStrTy *t = hashStrCreate();
    std::unordered_map<std::string, uint32_t> m;
    // Reserved beyond the 30000 steps so the vector never reallocates: moving short strings would
    // move their characters and leave the table pointing at freed storage.
    std::vector<std::string> borrowed;   // keys lent to the table live here
    borrowed.reserve(40000);
    for (int step = 0; step < 30000; step++) {
        std::string k = name(rng);
        // Odd and so never 0, so a zero from hashStrVal can only mean absence.
        uint32_t v = rng() | 1;
        bool has = m.count(k) != 0;
        switch (rng() % 7) {
        case 0: {
            ASSERT_EQ(hashStrAddChk(t, k.c_str(), v), has ? 0 : 1);
            if (!has) m[k] = v;
            break;
        }
        case 1: {
            borrowed.push_back(k);
            ASSERT_EQ(hashCStrAddChk(t, borrowed.back().c_str(), v), has ? 0 : 1);
            if (!has) m[k] = v;
            break;
        }
        case 2:
            ASSERT_EQ(hashStrSet(t, k.c_str(), v), has ? 1 : 0);
            if (has) m[k] = v;
            break;
        case 3:
            ASSERT_EQ(hashStrDel(t, k.c_str()), has ? 1 : 0);
            m.erase(k);
            break;
        case 4: {
            // Returns the stored value when present; otherwise adds an owned copy and stores
            // makeLen's result.
            uint32_t r = hashStrFindAdd(t, k.c_str(), makeLen);
            if (!has) m[k] = makeLen(k.c_str());
            ASSERT_EQ(r, m[k]);
            break;
        }
        default:
            ASSERT_EQ(hashStrChk(t, k.c_str()), has ? 1 : 0);
            ASSERT_EQ(hashStrVal(t, k.c_str()), has ? m[k] : 0u);
        }
    }
    std::map<std::string, uint32_t> seen;
    hashStrForAll(t, strCollect, &seen);
    const std::map<std::string, uint32_t> want(m.begin(), m.end());
    EXPECT_EQ(seen, want);
    hashStrClose(t);
}

TEST(HashStr, KeysOwnedOrBorrowed)
{
    hashStrTy *t = hashStrCreate();
    char key[] = "Alpha";
    // The owned copy has its own address, so changing key afterwards leaves the entry under
    // "Alpha".
    char *copy = hashStrAdd(t, key, 7);
    EXPECT_NE(copy, key);
    EXPECT_STREQ(copy, "Alpha");
    key[0] = 'Z';                       // the owned copy is unaffected
    EXPECT_EQ(hashStrVal(t, "Alpha"), 7u);
    char lent[] = "beta";
    EXPECT_EQ(hashCStrAdd(t, lent, 9), lent);
    EXPECT_EQ(hashStrVal(t, "beta"), 9u);
    int calls = 0;
    // Only a lambda without captures converts to hashMakeFnTy, so the counter is reached through a
    // static pointer.
    static int *pcalls;
    pcalls = &calls;
    auto make = [](const char *) -> uint32_t { return (uint32_t)++*pcalls; };
    EXPECT_EQ(hashCStrFindAdd(t, "gamma", make), 1u);
    // The second call finds the entry and does not call make again.
    EXPECT_EQ(hashCStrFindAdd(t, "gamma", make), 1u);
    EXPECT_EQ(calls, 1);
    // With no bytes to hash h stays 0, and 0 & 0x1FF is bucket 0.
    hashStrAdd(t, "", 5);               // empty key: bucket 0
    EXPECT_NE(t->bkt[0], nullptr);
    EXPECT_EQ(hashStrVal(t, ""), 5u);
    hashStrClose(t);                    // frees the copies, not lent or "gamma"
    EXPECT_STREQ(lent, "beta");
}

TEST(HashStr, BucketFunction)
{
    EXPECT_EQ(hash_str_tbl[0], 0xC94396F5u);
    EXPECT_EQ(hash_str_tbl[1], 0x8869532Au);
    EXPECT_EQ(hash_str_tbl[2], 0x747BC53Du);
    EXPECT_EQ(hash_str_tbl[3], 0xAA5BF891u);
    for (int c = 'a'; c <= 'z'; c++) EXPECT_EQ(hash_str_tbl[c], hash_str_tbl[c - 0x20]) << (char)c;
    // From h = 0 the first byte gives T[1], the second (T[1] >> 1) ^ T[2].
    EXPECT_EQ(hashStrH("\x01\x02"), (0x8869532Au >> 1) ^ 0x747BC53Du);
    // Folded letters have equal table entries, so variants that differ only in case share a hash.
    EXPECT_EQ(hashStrH("Symbol") & 0x1FF, hashStrH("SYMBOL") & 0x1FF);
    // comparisons stay case-sensitive
    hashStrTy *t = hashStrCreate();
    hashStrAdd(t, "Key", 1);
    EXPECT_EQ(hashStrChk(t, "KEY"), 0);
    hashStrClose(t);
}

// Keys of every length around the word size and the long-key limit, borrowed at
// each alignment: each lands in the bucket of the reference hash, and lookups
// tell apart keys that differ only in case (equal hash, equal length) at the
// first, a middle and the last byte, and prefixes one byte shorter.
TEST(HashStr, KeysOfEveryLengthAndAlignment)
{
    // Lengths around 4 exercise the word loops; 254 still compares through the length tag, while
    // 255 and above carry LEN_LONG and go to strcmp.
    const size_t kLens[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 254, 255, 256, 300};
    for (size_t len : kLens) {
        for (size_t align = 0; align < 4; align++) {
            SCOPED_TRACE("length " + std::to_string(len) + ", offset " + std::to_string(align));
            std::string key;
            // Only lower-case letters, so subtracting 0x20 below always gives the upper-case
            // partner.
            for (size_t i = 0; i < len; i++) key += (char)('a' + (i * 7 + len) % 26);
            // Eight spare bytes past the NUL, filled with non-zero 'Z', keep the whole-word read
            // past the end inside the buffer and would change the result if any of them were
            // hashed or compared.
            std::vector<char> buf(align + len + 8, 'Z');
            memcpy(buf.data() + align, key.c_str(), len + 1);
            // Offsets 1-3 send keyOf through its byte-by-byte run up to a word boundary first.
            const char *lent = buf.data() + align;
            hashStrTy *t = hashStrCreate();
            ASSERT_EQ(hashCStrAdd(t, lent, 7), lent);
            bool inBucket = false;
            // Scans the bucket the reference hash chooses, showing that the table's word-wise hash
            // picks the same one.
            for (hashStrEntTy *e = t->bkt[hashStrH(key.c_str()) & 0x1FF]; e; e = e->next) inBucket |= e->key == lent;
            EXPECT_TRUE(inBucket);
            EXPECT_EQ(hashStrVal(t, key.c_str()), 7u);
            for (size_t at : {(size_t)0, len / 2, len - 1}) {
                std::string other = key;
                // Same hash and length, so only the byte comparison tells the keys apart; the
                // first, middle and last positions reach the start, the middle and the overlapping
                // last word of that comparison.
                other[at] = (char)(other[at] - 0x20);             // same hash, same length
                EXPECT_EQ(hashStrChk(t, other.c_str()), 0) << "upper case at " << at;
                EXPECT_EQ(hashStrAddChk(t, other.c_str(), 9), 1) << at;
                EXPECT_EQ(hashStrVal(t, other.c_str()), 9u) << at;
                // Only the variant goes; the lookup after the loop checks the lent key is still
                // there.
                EXPECT_EQ(hashStrDel(t, other.c_str()), 1) << at;
            }
            // A prefix one byte shorter has another length; for length 1 it is the empty key.
            EXPECT_EQ(hashStrChk(t, key.substr(0, len - 1).c_str()), 0);
            EXPECT_EQ(hashStrVal(t, key.c_str()), 7u);
            hashStrClose(t);
        }
    }
}

// An allocator that always fails.
void *failAlloc(size_t) { return nullptr; }

// A key copy that fails leaves no entry behind (no handler: the raise returns).
TEST(HashStr, FailedKeyCopyAddsNothing)
{
    hashStrTy *t = hashStrCreate();
    // Only AllocAtom is swapped; since the borrowed add below still succeeds, the entry block
    // comes from elsewhere and only the key copy fails.
    memMgrTy saved = mem_vars;
    mem_vars.AllocAtom = failAlloc;
    EXPECT_EQ(hashStrAdd(t, "k", 1), nullptr);
    EXPECT_EQ(hashStrAddChk(t, "k", 1), 0);
    EXPECT_EQ(hashStrFindAdd(t, "k", makeLen), 0u);
    EXPECT_EQ(hashCStrAddChk(t, "lent", 2), 1);   // borrowed keys need no copy
    mem_vars = saved;
    EXPECT_EQ(hashStrChk(t, "k"), 0);
    EXPECT_EQ(hashStrVal(t, "lent"), 2u);
    // Each bucket's head has a key, so no half-built entry was linked in.
    for (auto *b : t->bkt) EXPECT_TRUE(!b || b->key);
    hashStrClose(t);
}

// Missing tables and keys are answered, not followed.
TEST(Hash, NullArguments)
{
    hashStrTy *t = hashStrCreate();
    EXPECT_EQ(hashStrAdd(t, nullptr, 1), nullptr);
    EXPECT_EQ(hashCStrAdd(t, nullptr, 1), nullptr);
    EXPECT_EQ(hashStrAddChk(nullptr, "a", 1), 0);
    EXPECT_EQ(hashStrFindAdd(t, nullptr, makeLen), 0u);
    EXPECT_EQ(hashStrSet(t, nullptr, 1), 0);
    EXPECT_EQ(hashStrVal(t, nullptr), 0u);
    EXPECT_EQ(hashStrChk(t, nullptr), 0);
    EXPECT_EQ(hashStrDel(t, nullptr), 0);
    // None of the rejected calls touched a bucket.
    for (auto *b : t->bkt) EXPECT_EQ(b, nullptr);
    hashStrClose(t);
    hashPtrAdd(nullptr, 4, 1);
    EXPECT_EQ(hashPtrAddChk(nullptr, 4, 1), 0);
    EXPECT_EQ(hashPtrSet(nullptr, 4, 1), 0);
    // The header's inline lookup also answers a null table with 0.
    EXPECT_EQ(hashPtrVal(nullptr, 4), 0u);
}

}  // namespace
