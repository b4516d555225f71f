/* Running out of memory: scenarios of containers, strings, files, archives and
   start-up run again and again with the Nth allocation failing, for every N until
   a run completes. Each run completes, or fails with a code or the no-memory
   raise; nothing it allocated stays behind once its objects are closed; and what
   it leaves reads right afterwards. */
#include "test/orvex_test.h"
#include "runtime/darr/darr.h"
#include "runtime/dir/dir.h"
#include "runtime/gz/gz.h"
#include "runtime/hash/hash.h"
#include "runtime/io/h.h"
#include "runtime/io/io.h"
#include "runtime/lst/lst.h"
#include "runtime/mem/mem.h"
#include "runtime/pk/pk.h"
#include "runtime/prg/prg.h"
#include "runtime/stbl/stbl.h"
#include "runtime/str/srch.h"
#include "runtime/str/str.h"

#include <algorithm>
#include <unordered_set>

namespace {

// The code everyN expects both from a raise and from a run's negative return when the only thing
// that went wrong was a failed allocation.
enum { kNoMem = -2 };

/* ---------------------------------------------------------------- the failing manager */

/* A copy of the manager in use whose allocation slots fail at the Nth call, counting
   the blocks it handed out that are still live. Blocks made before it was installed
   are freed through it without being counted. */
struct FailMgr {
    // The manager current when install ran: every slot forwards to it, and uninstall puts it back.
    static memMgrTy saved;
    // calls counts every slot call since install, including reAlloc. failAt is the one call number
    // that fails. For failAt 3, the third call returns null and the fourth and later go through
    // again, so a run sees a single failure even before disarm.
    static long calls, failAt;
    // Set once the failing call has happened; everyN reads it to learn whether the run reached its
    // Nth allocation at all.
    static bool failed;
    // Made on the first install and kept for every later one; it holds the blocks this manager
    // handed out that are not yet freed or moved by reAlloc.
    static std::unordered_set<void *> *live;

    // The pre-increment numbers the first call 1, so failAt 0 never matches and only the exact
    // call number fails.
    static bool fail()
    {
        if (++calls == failAt) {
            failed = true;
            return true;
        }
        return false;
    }
    // Records only non-null blocks; a null from the saved manager passes through unrecorded.
    static void *took(void *p)
    {
        if (p)
            live->insert(p);
        return p;
    }
    // Erasing a pointer the set never held does nothing, which is how blocks made before install
    // are freed without being counted.
    static void gone(void *p)
    {
        if (p)
            live->erase(p);
    }

    // fail is asked first, so the failing call never reaches the saved manager.
    static void *alloc(size_t n) { return fail() ? nullptr : took(saved.Alloc(n)); }
    static void *cAlloc(size_t c, size_t n) { return fail() ? nullptr : took(saved.CAlloc(c, n)); }
    // A failed reAlloc leaves p live and counted. On success the old pointer is dropped before the
    // new one is added, so a block moved in place stays counted; the other order would erase it.
    static void *reAlloc(void *p, size_t n)
    {
        if (fail())
            return nullptr;
        void *q = saved.ReAlloc(p, n);
        if (q) {
            gone(p);
            took(q);
        }
        return q;
    }
    // Uncounts before freeing, so the set never names a block that is already gone.
    static void free_(void *p)
    {
        gone(p);
        saved.Free(p);
    }
    // Each of these slots counts as one call, like alloc.
    static void *allocAtom(size_t n) { return fail() ? nullptr : took(saved.AllocAtom(n)); }
    static void *allocNoGc(size_t n) { return fail() ? nullptr : took(saved.AllocNoGc(n)); }
    static void *allocAtomNoGc(size_t n) { return fail() ? nullptr : took(saved.AllocAtomNoGc(n)); }
    static void *allocKind(size_t n, int k) { return fail() ? nullptr : took(saved.AllocKind(n, k)); }

    /* Installs the manager; failAt 0 never fails. */
    static void install(long n)
    {
        // Installing over itself would save these functions as the manager to forward to, and
        // every call would then forward to itself.
        ASSERT_NE(mem_vars.Alloc, alloc) << "installed twice";
        saved = mem_vars;
        // Refuses a current manager whose kind has its lowest bit set, which the message calls a
        // debugging manager.
        ASSERT_EQ(saved.kind & 1, 0u) << "a debugging manager is current";
        memMgrTy m = saved;
        m.Alloc = alloc;
        m.CAlloc = cAlloc;
        m.ReAlloc = reAlloc;
        m.Free = free_;
        m.AllocAtom = allocAtom;
        m.AllocNoGc = allocNoGc;
        m.AllocAtomNoGc = allocAtomNoGc;
        m.AllocKind = allocKind;
        if (!live)
            live = new std::unordered_set<void *>;
        // Each install starts with an empty set and a fresh count.
        live->clear();
        calls = 0;
        failAt = n;
        failed = false;
        // The failing slots take effect only now, after the counters are reset.
        mem_vars = m;
    }
    /* From now on nothing fails; the count goes on. */
    static void disarm() { failAt = 0; }
    // Only the slots are restored; live, calls and failed keep their values for the checks that
    // follow.
    static void uninstall() { mem_vars = saved; }
};

memMgrTy FailMgr::saved;
long FailMgr::calls, FailMgr::failAt;
bool FailMgr::failed;
std::unordered_set<void *> *FailMgr::live;

/* ---------------------------------------------------------------- the harness */

/* A scenario. run works under the failing manager and keeps every object it makes
   where close finds it; it holds no C++ object with a destructor (a raise jumps over
   it). check runs without failures: given run's result (0 complete, else the code),
   it tests that what run left reads right and finishes the work. */
struct Scenario {
    // Resets the globals and files before each run, outside the failing manager.
    void (*prepare)();
    int (*run)();
    void (*check)(int rc);
    void (*close)();
    bool anyCode;       /* failures may carry codes other than no memory */
};

// For a run that makes 17 allocations, passes N = 1 to 17 each fail one of them; at N = 18 nothing
// fails, the run must complete, and the loop stops.
void everyN(const Scenario &s)
{
    /* once through first: statics that the library makes on first use are made here */
    s.prepare();
    // raised gives 0 when nothing was raised; the first pass must neither raise nor return a code.
    ASSERT_EQ(otest::raised([&] { ASSERT_EQ(s.run(), 0); }), 0);
    s.check(0);
    s.close();
    // Without a working first pass the failing runs would have nothing sound to compare against.
    if (testing::Test::HasFailure())
        return;
    for (long n = 1;; n++) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        s.prepare();
        FailMgr::install(n);
        int rc = 0;
        int code = otest::raised([&] { rc = s.run(); });
        // Read before disarm, which leaves failed as it is but ends any further failure.
        bool hit = FailMgr::failed;
        // check and close then run without failures, while frees still reach gone and leave the
        // live set.
        FailMgr::disarm();
        // A raise may carry only the no-memory code; a returned code must be negative and, unless
        // anyCode, exactly kNoMem.
        if (code) {
            EXPECT_EQ(code, kNoMem) << "raised";
        } else if (rc) {
            EXPECT_LT(rc, 0);
            if (!s.anyCode) {
                EXPECT_EQ(rc, kNoMem);
            }
        }
        // When the Nth allocation never came, the run saw no failure and must have completed.
        if (!hit) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(rc, 0);
        }
        // A raised code takes the place of the return value, which the raise skipped.
        s.check(code ? code : rc);
        s.close();
        // After close, every block the run got through the failing manager must be freed.
        EXPECT_TRUE(FailMgr::live->empty()) << FailMgr::live->size() << " blocks left";
        // Uninstalled only after the leak check, so the frees made by close are still counted.
        FailMgr::uninstall();
        if (!hit || testing::Test::HasFailure())
            break;
    }
}

class AllocFail : public otest::ScratchTest {};

/* ---------------------------------------------------------------- hash tables */

const int kKeys = 24;

// Static buffers keep each key at a fixed address across runs, which the pointer table uses as its
// key. keyOf(5) gives "key05".
char *keyOf(int i)
{
    static char k[kKeys][16];
    snprintf(k[i], sizeof k[i], "key%02d", i);
    return k[i];
}

// "key07" gives atoi("07") + 1000 = 1007; hashStrFindAdd also calls it to make the value of a new
// key.
uint32_t makeValue(const char *key) { return (uint32_t)atoi(key + 3) + 1000; }

struct {
    hashStrTy *str;
    hashPtrTy *ptr;
    int added;          /* keys fully added to both tables */
} g_hash;

/* Every key added by one of the three adding forms; rc of the failing step. */
int hashRun()
{
    g_hash.str = hashStrCreate();
    g_hash.ptr = hashPtrCreate();
    if (!g_hash.str || !g_hash.ptr)
        return kNoMem;
    for (int i = 0; i < kKeys; i++) {
        const char *k = keyOf(i);
        // Rotates the forms by i % 3: key04 goes through hashStrAddChk and key05 through
        // hashStrFindAdd.
        switch (i % 3) {
        case 0:
            if (!hashStrAdd(g_hash.str, k, makeValue(k)))
                return kNoMem;
            break;
        case 1:
            // Only 1 counts as success; hashCheck treats that as a new key.
            if (hashStrAddChk(g_hash.str, k, makeValue(k)) != 1)
                return kNoMem;
            break;
        default:
            if (hashStrFindAdd(g_hash.str, k, makeValue) != makeValue(k))
                return kNoMem;
            break;
        }
        // Its result is not checked, so a failure here can surface only as a raise.
        hashPtrAdd(g_hash.ptr, (uint32_t)(uintptr_t)k, (uint32_t)i);
        // Moves on only once both tables hold the key.
        g_hash.added = i + 1;
    }
    return 0;
}

void hashCheck(int rc)
{
    // A run that failed making a table has nothing to read back.
    if (!g_hash.str || !g_hash.ptr)
        return;
    if (!rc) {
        EXPECT_EQ(g_hash.added, kKeys);
    }
    /* the keys before the failure are there; the one that failed is not */
    for (int i = 0; i < kKeys; i++) {
        const char *k = keyOf(i);
        // Index added is the key in flight: the string table may hold it while the pointer table
        // does not, so it is neither required nor forbidden.
        if (i < g_hash.added) {
            EXPECT_EQ(hashStrVal(g_hash.str, k), makeValue(k)) << k;
            EXPECT_EQ(hashPtrVal(g_hash.ptr, (uint32_t)(uintptr_t)k), (uint32_t)i) << k;
        } else if (i > g_hash.added) {
            EXPECT_EQ(hashStrChk(g_hash.str, k), 0) << k;
        }
    }
    /* and the tables take the rest */
    for (int i = g_hash.added; i < kKeys; i++) {
        const char *k = keyOf(i);
        EXPECT_EQ(hashStrFindAdd(g_hash.str, k, makeValue), makeValue(k));
        // The pointer table may already hold the key in flight, so it is added only when missing.
        if (!hashPtrChk(g_hash.ptr, (uint32_t)(uintptr_t)k))
            hashPtrAdd(g_hash.ptr, (uint32_t)(uintptr_t)k, (uint32_t)i);
    }
    for (int i = 0; i < kKeys; i++)
        EXPECT_EQ(hashStrVal(g_hash.str, keyOf(i)), makeValue(keyOf(i)));
}

void hashClose()
{
    hashStrClose(g_hash.str);
    hashPtrClose(g_hash.ptr);
    g_hash = {};
}

TEST_F(AllocFail, HashTables)
{
    // prepare clears the globals, so check and close never see the last run's tables.
    everyN({[] { g_hash = {}; }, hashRun, hashCheck, hashClose, false});
}

/* The entry and the key copy of a string key: a failure of either leaves nothing
   behind, also when the raise jumps away. */
TEST_F(AllocFail, FailedStringKeyAddLeavesNothing)
{
    struct Case {
        const char *name;
        int (*add)(hashStrTy *t);
    } const kCases[] = {
        {"hashStrAdd", [](hashStrTy *t) { return hashStrAdd(t, "k", 7) ? 1 : 0; }},
        {"hashStrAddChk", [](hashStrTy *t) { return hashStrAddChk(t, "k", 7); }},
        {"hashStrFindAdd", [](hashStrTy *t) { return (int)hashStrFindAdd(t, "k", makeValue); }},
    };
    for (const auto &c : kCases)
        for (long n = 1; n <= 2; n++) {
            SCOPED_TRACE(testing::Message() << c.name << ", allocation " << n << " fails");
            // Statics, because the lambda passed to raised captures nothing and reaches t and add
            // only this way.
            static hashStrTy *t;
            t = hashStrCreate();
            FailMgr::install(n);
            static int (*add)(hashStrTy *);
            add = c.add;
            EXPECT_EQ(otest::raised([] { add(t); }), kNoMem);
            EXPECT_TRUE(FailMgr::failed);
            FailMgr::disarm();
            // With failures off, the key must be missing whichever allocation failed.
            EXPECT_EQ(hashStrChk(t, "k"), 0);
            hashStrClose(t);
            EXPECT_TRUE(FailMgr::live->empty()) << FailMgr::live->size() << " blocks left";
            FailMgr::uninstall();
        }
}

/* ---------------------------------------------------------------- arrays, lists, string tables */

const int kItems = 40;

struct Item {
    int32_t a, b, c;
};

struct {
    darrTy *darr;
    sarrTy *sarr;
    stblTy *stbl;
    streeNodeTy *stree;
    lstLnNodeTy *lst;
    char *pending;      /* a copy on its way into the list */
    int added;
} g_arr;

int arrRun()
{
    // A failed creation returns before any item; the containers not yet made stay null for check
    // and close.
    if (!(g_arr.darr = darrCreate(NULL, 2, sizeof(Item), 3)) || !(g_arr.sarr = sarrCreate(NULL, 2, 3)) ||
        !(g_arr.stbl = stblCreate(2)))
        return kNoMem;
    for (int i = 0; i < kItems; i++) {
        Item it = {i, -i, i * i};
        const char *k = keyOf(i % kKeys);
        int created;
        // The chain stops at the first failure, so earlier containers may hold item i and later
        // ones not; this is why arrCheck allows a or a + 1 items.
        if (darrAppend(g_arr.darr, &it) < 0 || sarrAppend(g_arr.sarr, k) < 0 || stblPutStr(g_arr.stbl, k) < 0 ||
            !(g_arr.pending = strAlloc(k)) || !lstLnAppend(&g_arr.lst, g_arr.pending))
            return kNoMem;
        // Cleared only once the list holds the copy; if lstLnAppend fails, pending still owns it
        // and arrClose frees it.
        g_arr.pending = NULL;
        // Keys repeat from item 24 on, so only the first kKeys items go into the tree.
        if (i < kKeys && !streePut(&g_arr.stree, k, (uint32_t)i, NULL, NULL, &created))
            return kNoMem;
        g_arr.added = i + 1;
    }
    return 0;
}

void arrCheck(int rc)
{
    if (!rc) {
        EXPECT_EQ(g_arr.added, kItems);
    }
    /* each container holds the items before the failure, perhaps the one that
       failed further on, all readable, and takes more */
    int a = g_arr.added;
    if (g_arr.darr) {
        int n = g_arr.darr->count;
        // a + 1 covers the item in flight when the failure hit a later container.
        EXPECT_TRUE(n == a || n == a + 1) << n;
        for (int i = 0; i < n; i++) {
            Item it;
            ASSERT_GE(darrEl(g_arr.darr, i, &it), 0);
            // Item i has c = i * i, so item 6 reads back 36.
            EXPECT_EQ(it.c, i * i);
        }
        Item more = {1, 2, 3};
        EXPECT_GE(darrAppend(g_arr.darr, &more), 0);
    }
    if (g_arr.sarr) {
        int n = g_arr.sarr->count;
        EXPECT_TRUE(n == a || n == a + 1) << n;
        for (int i = 0; i < n; i++)
            EXPECT_STREQ(g_arr.sarr->items[i], keyOf(i % kKeys));
        EXPECT_GE(sarrAppend(g_arr.sarr, "more"), 0);
    }
    if (g_arr.stbl) {
        int n = stblNEls(g_arr.stbl);
        EXPECT_TRUE(n == a || n == a + 1) << n;
        for (int i = 0; i < n; i++)
            EXPECT_STREQ(stblStr(g_arr.stbl, i), keyOf(i % kKeys));
        EXPECT_GE(stblPutStr(g_arr.stbl, "more"), 0);
    }
    int n = 0;
    for (lstLnNodeTy *l = g_arr.lst; l; l = l->next, n++)
        EXPECT_STREQ((const char *)l->value, keyOf(n % kKeys));
    EXPECT_TRUE(n == a || n == a + 1) << n;
    // The tree holds at most kKeys keys, and the key in flight may be missing, so only earlier
    // ones are looked up.
    for (int i = 0; i < std::min(a, kKeys); i++) {
        streeNodeTy *node = streeGet(g_arr.stree, keyOf(i), NULL);
        ASSERT_TRUE(node) << keyOf(i);
        EXPECT_EQ(node->value, (uint32_t)i);
    }
}

// Frees children before their node, since the node holds the links to them; always returns 0.
int streeFreeAll(streeNodeTy *n)
{
    if (n) {
        streeFreeAll(n->left);
        streeFreeAll(n->right);
        streeFree(n);
    }
    return 0;
}

void arrClose()
{
    darrClose(g_arr.darr);
    sarrClose(g_arr.sarr);
    stblClose(g_arr.stbl);
    streeFreeAll(g_arr.stree);
    lstLnFreeAll(&g_arr.lst);
    // Frees a copy that never reached the list.
    _memFree(g_arr.pending);
    g_arr = {};
}

TEST_F(AllocFail, ArraysListsAndStringTables)
{
    everyN({[] { g_arr = {}; }, arrRun, arrCheck, arrClose, false});
}

/* ---------------------------------------------------------------- strings */

enum { kStrs = 6 };

struct {
    char *s[kStrs];
} g_str;

// Indexed like strRun's slots, one expected text for each call.
const char *const kStrWant[kStrs] = {"plain copy", "a copy", "first", "one two three", "said \"hi\"\n", "abc"};

int strRun()
{
    // The raw text reads said \"hi\"\n" rest; kStrWant[4] is what strLitStr must make of it with
    // its escapes turned into characters, stopping at the bare quote.
    static const char lit[] = "said \\\"hi\\\"\\n\" rest";
    char *cur = (char *)lit;
    // strNAlloc keeps 5 characters of "first of many", giving "first"; strCatN joins its arguments
    // up to the NULL into "one two three".
    if (!(g_str.s[0] = _strAlloc("plain copy")) || !(g_str.s[1] = strAlloc("a copy")) ||
        !(g_str.s[2] = strNAlloc("first of many", 5)) || !(g_str.s[3] = strCatN(NULL, "one ", "two ", "three", NULL)) ||
        !(g_str.s[4] = strLitStr(NULL, &cur, '"', 0)) || !(g_str.s[5] = tStrAlloc("abc")))
        return kNoMem;
    return 0;
}

// The result code is ignored: any slot that was set must hold the whole string, so a failure never
// leaves half a string.
void strCheck(int)
{
    for (int i = 0; i < kStrs; i++)
        if (g_str.s[i]) {
            EXPECT_STREQ(g_str.s[i], kStrWant[i]) << i;
        }
}

void strClose()
{
    // Taken by reference so each slot is nulled for the next run.
    for (char *&s : g_str.s) {
        _memFree(s);
        s = nullptr;
    }
}

TEST_F(AllocFail, Strings)
{
    everyN({[] { g_str = {}; }, strRun, strCheck, strClose, false});
}

/* ---------------------------------------------------------------- files */

struct {
    darrTy *saved, *loaded;
    ioInclTy *incl[3];
    // -1 while no handle is open.
    int fd;
} g_file;

const std::string kFileText = [] {
    std::string s;
    for (int i = 0; i < 2000; i++)
        s += "line " + std::to_string(i) + "\n";
    return s;
}();

int fileRun()
{
    // A failed copy is reported as no memory whatever its cause.
    if (_ioCopy("src.txt", "copy.txt", 0) < 0)
        return kNoMem;
    if (!(g_file.saved = darrCreate(NULL, 4, sizeof(Item), 4)))
        return kNoMem;
    for (int i = 0; i < 30; i++) {
        Item it = {i, 2 * i, 3 * i};
        if (darrAppend(g_file.saved, &it) < 0)
            return kNoMem;
    }
    // The codes returned here are not no memory; the Files scenario sets anyCode so that everyN
    // accepts them.
    if ((g_file.fd = _hCreate("arr.bin")) < 0)
        return -18;
    int r = darrSave(g_file.saved, g_file.fd);
    // The handle is closed and fd reset before r is checked, so a failed save never leaves it
    // open.
    _hClose(g_file.fd);
    g_file.fd = -1;
    if (r < 0)
        return r;
    if ((g_file.fd = _hOpen("arr.bin")) < 0)
        return -17;
    g_file.loaded = darrLoad(NULL, g_file.fd);
    _hClose(g_file.fd);
    g_file.fd = -1;
    if (!g_file.loaded)
        return kNoMem;
    static const char *const names[3] = {"src.txt", "copy.txt", "arr.bin"};
    // Opened in this order; fileCheck expects the last one, arr.bin, on top of io_incl_stk.
    for (int i = 0; i < 3; i++)
        if (!(g_file.incl[i] = _ioInclOpen(names[i])))
            return kNoMem;
    return 0;
}

void fileCheck(int rc)
{
    if (!rc) {
        EXPECT_EQ(otest::readFile("copy.txt"), kFileText);
        ASSERT_TRUE(g_file.loaded);
        EXPECT_EQ(g_file.loaded->count, 30);
        Item it;
        ASSERT_GE(darrEl(g_file.loaded, 29, &it), 0);
        // Item 29 was saved with c = 3 * 29 = 87.
        EXPECT_EQ(it.c, 87);
        EXPECT_EQ(io_incl_stk, g_file.incl[2]);
    }
    /* a later run over what this one left reads right */
    EXPECT_EQ(_ioCopy("src.txt", "copy.txt", 0), 0);
    EXPECT_EQ(otest::readFile("copy.txt"), kFileText);
}

void fileClose()
{
    darrClose(g_file.saved);
    darrClose(g_file.loaded);
    // Closed newest first, the reverse of opening, after which the stack must be empty.
    for (int i = 2; i >= 0; i--)
        if (g_file.incl[i])
            ioInclClose(g_file.incl[i]);
    EXPECT_EQ(io_incl_stk, nullptr);
    g_file = {};
    g_file.fd = -1;
}

TEST_F(AllocFail, Files)
{
    // Each run starts with a fresh source and no outputs from the last one.
    everyN({[] {
                g_file = {};
                g_file.fd = -1;
                otest::writeFile("src.txt", kFileText);
                unlink("copy.txt");
                unlink("arr.bin");
            },
            fileRun, fileCheck, fileClose, true});
}

/* The tree walk ends with no memory, never with "nothing matched" or a part of
   the names. */
struct {
    dtrTy t;
} g_walk;

// 3 folders plus 3 * 4 files, 15 names.
const int kWalkNames = 3 * 4 + 3;

int walkRun() { return dtrBuildArr(&g_walk.t, "w/*", DTR_DESCEND | DTR_SORT); }

void walkCheck(int rc)
{
    if (rc == 0) {
        EXPECT_EQ(g_walk.t.nNames, kWalkNames);
    } else {
        EXPECT_EQ(rc, kNoMem);
    }
}

TEST_F(AllocFail, TreeWalk)
{
    ASSERT_EQ(mkdir("w", 0755), 0);
    for (int d = 0; d < 3; d++) {
        std::string dir = "w/d" + std::to_string(d);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        for (int f = 0; f < 4; f++)
            otest::writeFile(dir + "/f" + std::to_string(f) + ".txt", "x");
    }
    // dtrTy is zeroed as a whole before each run.
    everyN({[] { memset(&g_walk, 0, sizeof g_walk); }, walkRun, walkCheck, [] { dtrClose(&g_walk.t); }, false});
}

/* ---------------------------------------------------------------- archives */

const int kMembers = 3;

// Members are 3000, 6000 and 9000 bytes. For members 0 and 1, k % 3 == 0 gives 'a' + k % 26 and
// every other k gives 'a', so k = 3 is 'd' and k = 4 is 'a'; member 2 takes its bytes from the
// formula.
std::string memberData(int i)
{
    std::string s;
    for (int k = 0; k < 3000 * (i + 1); k++)
        s += (char)(i == 2 ? (k * 7919 + k / 13) & 0xFF : 'a' + (k % 26) * (k % 3 == 0));
    return s;
}

struct {
    zipTy *zip;
    unzTy *unz;
    unzMemberTy *member;
    gzFileTy *gz;
    char *data[kMembers];
    uint32_t len[kMembers];
    char *got[kMembers];
    uint8_t *packed;
    uint32_t packedLen;
    uint8_t *lz;
    int lzLen;
} g_zip;

const char *const kMemberNames[kMembers] = {"a.txt", "dir/b.txt", "c.bin"};

int zipRun()
{
    if (!(g_zip.zip = zipCreate("t.zip", 0)))
        return kNoMem;
    for (int i = 0; i < kMembers; i++) {
        zipFileInfoTy info = {};
        // Per the zip format, method 0 stores member 1 and method 8 deflates the others.
        int r = zipFileCreate(g_zip.zip, kMemberNames[i], &info, NULL, 0, NULL, 0, NULL, i == 1 ? 0 : 8, 6);
        if (!r)
            r = zipFileWrRec(g_zip.zip, g_zip.data[i], g_zip.len[i]);
        if (!r)
            r = zipFileClose(g_zip.zip);
        if (r)
            return r;
    }
    int r = zipClose(g_zip.zip, "comment");
    // Nulled whatever r is, so zipClose_ never closes the archive a second time.
    g_zip.zip = NULL;
    if (r)
        return r;
    if (!(g_zip.unz = unzOpen("t.zip")))
        return exc_vars.code ? exc_vars.code : kNoMem;
    for (int i = 0; i < kMembers; i++) {
        if (!(g_zip.member = unzFileOpen(kMemberNames[i])))
            return exc_vars.code ? exc_vars.code : kNoMem;
        // One byte beyond the member's length, so a member longer than expected would show in n.
        if (!(g_zip.got[i] = (char *)memAlloc(g_zip.len[i] + 1)))
            return kNoMem;
        int n = unzFileRdRec(g_zip.member, g_zip.got[i], g_zip.len[i] + 1);
        if (n < 0)
            return n;
        if ((r = unzFileClose(g_zip.member)) != 0)
            return r;
        g_zip.member = NULL;
    }
    r = unzClose(g_zip.unz);
    g_zip.unz = NULL;
    if (r)
        return r;
    /* a gzip file and a buffer, both ways */
    if (!(g_zip.gz = gzOpenMd("t.gz", "wb6")))
        return kNoMem;
    // A short write is taken as no memory.
    if (gzWrRec(g_zip.gz, g_zip.data[2], g_zip.len[2]) != (int)g_zip.len[2])
        return kNoMem;
    r = gzClose(g_zip.gz);
    g_zip.gz = NULL;
    if (r)
        return r;
    // packedLen is the buffer size going in, 4000 for member 0, and the packed size coming out.
    g_zip.packedLen = g_zip.len[0] + 1000;
    if (!(g_zip.packed = (uint8_t *)memAlloc(g_zip.packedLen)))
        return kNoMem;
    if ((r = gzCompress(g_zip.packed, &g_zip.packedLen, g_zip.data[0], g_zip.len[0], 9)) != 0)
        return r;
    /* the library's own packer */
    if (!(g_zip.lz = (uint8_t *)memAlloc(g_zip.len[1] * 2 + 64)))
        return kNoMem;
    g_zip.lzLen = pkPackMemToMem(g_zip.data[1], g_zip.len[1], g_zip.lz, g_zip.len[1] * 2 + 64);
    return g_zip.lzLen < 0 ? g_zip.lzLen : 0;
}

void zipCheck(int rc)
{
    if (rc == 0) {
        for (int i = 0; i < kMembers; i++)
            EXPECT_EQ(memcmp(g_zip.got[i], g_zip.data[i], g_zip.len[i]), 0) << kMemberNames[i];
        std::string back(g_zip.len[0], 0);
        uint32_t n = g_zip.len[0];
        // n likewise goes in as the room in back and comes out as the unpacked length.
        EXPECT_EQ(gzUnCompress(back.data(), &n, g_zip.packed, g_zip.packedLen), 0);
        EXPECT_EQ(n, g_zip.len[0]);
        EXPECT_EQ(back, memberData(0));
        back.assign(g_zip.len[1], 0);
        EXPECT_EQ(pkUnPackMemToMemN(g_zip.lz, (uint32_t)g_zip.lzLen, back.data(), g_zip.len[1]), (int)g_zip.len[1]);
        EXPECT_EQ(back, memberData(1));
    }
    /* whatever it left, the archive and the gzip file read back right: what a run
       wrote whole is whole, and a broken file is refused, not misread */
    unzTy *a = unzOpen("t.zip");
    if (a) {
        for (int i = 0; i < kMembers; i++) {
            unzMemberTy *m = unzFileOpen(kMemberNames[i]);
            if (!m)
                continue;
            std::string got(g_zip.len[i] + 1, 0);
            int n = unzFileRdRec(m, got.data(), g_zip.len[i] + 1);
            int closed = unzFileClose(m);
            // Contents are compared only when both the read and the close succeed; a refused
            // member is accepted.
            if (n >= 0 && closed == 0) {
                EXPECT_EQ(got.substr(0, n), memberData(i)) << kMemberNames[i];
            }
        }
        EXPECT_EQ(unzClose(a), 0);
    } else {
        EXPECT_NE(rc, 0) << "the archive of a complete run opens";
    }
    // Cleared so a code left by a failed open cannot be picked up by the next run.
    exc_vars.code = 0;
}

// Closes a member before its archive, then frees the buffers.
void zipClose_()
{
    if (g_zip.member)
        unzFileClose(g_zip.member);
    if (g_zip.unz)
        unzClose(g_zip.unz);
    if (g_zip.zip)
        zipClose(g_zip.zip, NULL);
    if (g_zip.gz)
        gzClose(g_zip.gz);
    for (int i = 0; i < kMembers; i++) {
        _memFree(g_zip.data[i]);
        _memFree(g_zip.got[i]);
    }
    _memFree(g_zip.packed);
    _memFree(g_zip.lz);
    g_zip = {};
    exc_vars.code = 0;
}

// The member data is allocated before install, so freeing it later through the failing manager is
// not counted.
void zipPrepare()
{
    g_zip = {};
    unlink("t.zip");
    unlink("t.gz");
    for (int i = 0; i < kMembers; i++) {
        std::string d = memberData(i);
        g_zip.len[i] = (uint32_t)d.size();
        g_zip.data[i] = (char *)_memAlloc(d.size());
        memcpy(g_zip.data[i], d.data(), d.size());
    }
}

TEST_F(AllocFail, Archives)
{
    everyN({zipPrepare, zipRun, zipCheck, zipClose_, true});
}

/* ---------------------------------------------------------------- start-up */

struct {
    int argc;
    char **argv;
} g_prg;

const char *const kPrgWant[] = {"prog", "-x", "file1", "-y", "b", "c", "w/one.c", "w/two.c", "z"};
const int kPrgWantN = sizeof kPrgWant / sizeof kPrgWant[0];

int prgRun()
{
    // Static storage, so the argument vector outlives this call for prgInit and the checks.
    static char a0[] = "prog", a1[] = "@resp", a2[] = "w/*.c", a3[] = "z";
    static char *in[] = {a0, a1, a2, a3, NULL};
    g_prg.argc = 4;
    g_prg.argv = in;
    return prgArgInit(&g_prg.argc, &g_prg.argv, PRG_RESP | PRG_WILD);
}

void prgExpectWhole()
{
    ASSERT_EQ(g_prg.argc, kPrgWantN);
    std::vector<std::string> got(g_prg.argv, g_prg.argv + g_prg.argc);
    std::sort(got.begin() + 6, got.begin() + 8);
    for (int i = 0; i < kPrgWantN; i++)
        EXPECT_EQ(got[i], kPrgWant[i]);
    // The vector ends with a null pointer.
    EXPECT_EQ(g_prg.argv[g_prg.argc], nullptr);
    EXPECT_EQ(prg_glob.opt['x'], 1);
}

void prgCheck(int rc)
{
    /* never a vector without the configuration file's options */
    if (rc == 0) {
        prgExpectWhole();
    } else {
        EXPECT_EQ(rc, kNoMem);
    }
    /* start-up once more reads it all */
    prgExit();
    memset(prg_glob.opt, 0, sizeof prg_glob.opt);
    ASSERT_EQ(prgRun(), 0);
    prgExpectWhole();
}

TEST_F(AllocFail, StartUp)
{
    // Three lines: the -x option, a comment line and file1.
    otest::writeFile("PROG.cfg", "-x\n;comment\nfile1\n");
    otest::writeFile("resp", "-y @resp2");
    otest::writeFile("resp2", "b c");
    ASSERT_EQ(mkdir("w", 0755), 0);
    otest::writeFile("w/one.c", "");
    otest::writeFile("w/two.c", "");
    everyN({[] {
                prgExit();
                memset(prg_glob.opt, 0, sizeof prg_glob.opt);
            },
            prgRun, prgCheck,
            [] {
                prgExit();
                memset(prg_glob.opt, 0, sizeof prg_glob.opt);
            },
            false});
}

}  // namespace
