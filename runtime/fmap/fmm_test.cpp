/* Large-file readdir: inode numbers need not fit 32 bits under an emulator. */
#define _FILE_OFFSET_BITS 64

#include "runtime/fmap/fmem.h"
#include "runtime/fmap/fmap_internal.h"
#include "runtime/darr/darr.h"
#include "runtime/hash/hash.h"
#include "runtime/lst/lst.h"
#include "test/orvex_test.h"

#include <dirent.h>
#include <random>
#include <string>

namespace {

/* A list node with a payload that checks itself. */
struct Node {
    Node *next;
    uint32_t len;
    uint32_t sum;
    uint8_t data[];
};

uint32_t sumOf(const uint8_t *p, uint32_t n)
{
    uint32_t s = 0x811C9DC5u;
    for (uint32_t i = 0; i < n; i++) s = (s ^ p[i]) * 0x01000193u;
    return s;
}

std::vector<std::string> fmmFiles(const std::string &dir)
{
    std::vector<std::string> v;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (!strncmp(e->d_name, "fmm", 3)) v.push_back(e->d_name);
        closedir(d);
    }
    return v;
}

/* Lists, hash tables and dynamic arrays over the file-backed manager through
   more than 50 MB of allocation churn; the heap file grows far past its first
   4 MiB while old blocks stay where they were. Ends with a normal exit, whose
   exit routine puts the old manager back and deletes the file. */
TEST(Fmm, ContainersRunCleanWhileTheFileGrows)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string tmp = std::string(cwd) + "/fmm_tmp";
    if (!getenv("ORVEX_FRESH_CHILD")) {
        otest::removeTree(tmp);
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    }
    setenv("TMP", tmp.c_str(), 1);
    otest::inFreshProcess([&] {
        memInit(&mem_fmm_vars);
        EXPECT_EQ(mem_vars.kind, 0x80u);
        fmapTy *h = _fmmHeap();
        ASSERT_NE(h, nullptr);
        uint8_t *const base = h->view;
        EXPECT_EQ(std::string(fmemName(h)).rfind(tmp + "/fmm", 0), 0u) << fmemName(h);
        EXPECT_EQ(fmmFiles(tmp).size(), 1u);

        std::mt19937 rng(5);
        uint64_t churn = 0;
        uint32_t peak = 0;
        Node *list = NULL, *tail = NULL;
        uint32_t nodes = 0;
        char key[32];
        for (int round = 0; churn < 60u << 20; round++) {
            SCOPED_TRACE(round);
            /* a queue of self-checking nodes: ~6 MB live, replaced in order */
            for (int i = 0; i < 4000; i++) {
                uint32_t len = 8 + rng() % 1000;
                Node *n = (Node *)memAlloc(sizeof(Node) + len);
                ASSERT_NE(n, nullptr);
                n->len = len;
                for (uint32_t k = 0; k < len; k++) n->data[k] = (uint8_t)rng();
                n->sum = sumOf(n->data, len);
                lstInsAfter(&list, &tail, n);
                churn += sizeof(Node) + len;
                if (++nodes > 12000) {
                    Node *old = list;
                    ASSERT_EQ(old->sum, sumOf(old->data, old->len));
                    lstDelNext(&list);
                    memFreeP(&old);
                    nodes--;
                }
            }
            /* a hash table of string keys, half deleted again, then closed */
            hashStrTy *t = hashStrCreate();
            for (int i = 0; i < 3000; i++) {
                snprintf(key, sizeof key, "key-%d-%d", round, i);
                hashStrAdd(t, key, (uint32_t)i * 7);
                churn += 16 + strlen(key) + 1;
            }
            for (int i = 0; i < 3000; i += 2) {
                snprintf(key, sizeof key, "key-%d-%d", round, i);
                ASSERT_EQ(hashStrDel(t, key), 1);
            }
            for (int i = 1; i < 3000; i += 2) {
                snprintf(key, sizeof key, "key-%d-%d", round, i);
                ASSERT_EQ(hashStrVal(t, key), (uint32_t)i * 7);
            }
            hashStrClose(t);
            /* a dynamic array grown element by element */
            darrTy *a = darrCreate(NULL, 4, 48, 64);
            uint32_t el[12];
            for (int i = 0; i < 5000; i++) {
                for (uint32_t &w : el) w = (uint32_t)(i * 31 + round);
                ASSERT_GE(darrAppend(a, el), 0);
            }
            churn += 5000 * 48 * 2;
            for (int i = 0; i < 5000; i += 97) {
                ASSERT_EQ(darrEl(a, i, el), i);
                ASSERT_EQ(el[11], (uint32_t)(i * 31 + round));
            }
            darrClose(a);
            /* buffers grown with ReAlloc */
            char *buf = NULL;
            for (uint32_t n = 64; n < 300000; n = n * 3 / 2) {
                buf = (char *)memReAlloc(buf, n);
                buf[n - 1] = (char)n;
                churn += n;
            }
            memFreeP(&buf);
            if (fmapLen(h) > peak) peak = fmapLen(h);
            ASSERT_EQ(h->view, base);
        }
        /* every node still holds what was written, wherever the file stood */
        uint32_t seen = 0;
        for (Node *n = list; n; n = n->next, seen++) ASSERT_EQ(n->sum, sumOf(n->data, n->len));
        EXPECT_EQ(seen, nodes);
        EXPECT_GT(peak, 0x400000u + 0x200000u);
        EXPECT_GE(churn, 50u << 20);
        EXPECT_EQ(fmemChk(h), 0);
        if (!testing::Test::HasFailure()) {
            fflush(stdout);
            exit(0);
        }
    });
    EXPECT_TRUE(fmmFiles(tmp).empty());
    otest::removeTree(tmp);
}

/* Blocks of other managers and addresses outside the heap are ignored. */
TEST(Fmm, ForeignAddressesAreIgnored)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string tmp = std::string(cwd) + "/fmm_tmp_foreign";
    if (!getenv("ORVEX_FRESH_CHILD")) {
        otest::removeTree(tmp);
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    }
    setenv("TMP", tmp.c_str(), 1);
    otest::inFreshProcess([&] {
        void *before = memAlloc(40);
        memInit(&mem_fmm_vars);
        fmapTy *h = _fmmHeap();
        ASSERT_NE(h, nullptr);
        char *p = (char *)memAllocClr(100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uint8_t *)p - h->view, 36);
        uint32_t len = fmapLen(h);
        _memFree(before);
        _memFree(p + 1000000);
        EXPECT_EQ(_memReAlloc(before, 10), nullptr);
        EXPECT_EQ(fmapLen(h), len);
        char *q = (char *)memCAlloc(10, 10);
        for (int i = 0; i < 100; i++) ASSERT_EQ(q[i], 0);
        EXPECT_EQ(memAreaCreate(), 0);
        EXPECT_EQ(mem_vars.NBytes(q), -1);
        memFreeP(&q);
        memFreeP(&p);
        EXPECT_EQ(fmapLen(h), 40u);
        EXPECT_EQ(fmemChk(h), 0);
    });
    otest::removeTree(tmp);
}

}  // namespace
