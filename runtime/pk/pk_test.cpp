#define _FILE_OFFSET_BITS 64
#include "runtime/pk/pk_internal.h"
#include "runtime/exc/exc.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

/* Runs fn(arg) under a catch frame; the raised code, or fn's result when nothing was raised. */
int Caught(int (*fn)(void *), void *arg, bool *raised)
{
    excFrameTy fr;
    int code;
    *raised = false;
    fr.prev = exc_vars.innermost;
    exc_vars.innermost = &fr;
    if ((code = setjmp(fr.jb)) == 0) {
        code = fn(arg);
        exc_vars.innermost = fr.prev;
    } else {
        exc_vars.innermost = fr.prev;
        *raised = true;
        excDefExit(&exc_vars, &fr);
    }
    return code;
}

Bytes Pack(const Bytes &in)
{
    Bytes out(in.size() + in.size() / 8 + 16);
    int n = pkPackMemToMem(in.data(), (uint32_t)in.size(), out.data(), (uint32_t)out.size());
    EXPECT_GE(n, 5);
    out.resize(n < 0 ? 0 : n);
    return out;
}

Bytes UnpackN(const Bytes &in, size_t cap)
{
    Bytes out(cap + 1);
    int n = pkUnPackMemToMemN(in.data(), (uint32_t)in.size(), out.data(), (uint32_t)cap);
    EXPECT_GE(n, 0);
    out.resize(n < 0 ? 0 : n);
    return out;
}

/* A token of a stream, as an independent reading of the format sees it. */
struct Token {
    char kind;      /* 'L' literal, 'S' short copy, 'W' word copy, 'N' no-op, 'E' end */
    int len;
    int dist;
};

std::vector<Token> Tokens(const Bytes &s)
{
    std::vector<Token> t;
    size_t i = 2;
    unsigned flags = s[0] | s[1] << 8, left = 16;
    auto bit = [&]() {
        unsigned b = flags & 1;
        flags >>= 1;
        if (--left == 0) {
            flags = s[i] | s[i + 1] << 8;
            i += 2;
            left = 16;
        }
        return b;
    };
    for (;;) {
        if (bit()) {
            t.push_back({'L', 1, 0});
            i++;
        } else if (bit()) {
            unsigned lo = s[i], hi = s[i + 1];
            i += 2;
            int dist = 8192 - (int)((hi >> 3) << 8) - (int)lo;
            if (hi & 7) {
                t.push_back({'W', (int)(hi & 7) + 2, dist});
            } else {
                unsigned n = s[i++];
                if (n == 0) {
                    t.push_back({'E', 0, 0});
                    break;
                }
                t.push_back(n == 1 ? Token{'N', 0, 0} : Token{'W', (int)n + 1, dist});
            }
        } else {
            int b1 = bit(), b0 = bit();
            t.push_back({'S', 2 + 2 * b1 + b0, 256 - s[i++]});
        }
    }
    EXPECT_EQ(i, s.size());
    return t;
}

/* The test's source folder (the build passes it in ORVEX_TEST_DATA). */
std::string DataDir()
{
    if (const char *e = getenv("ORVEX_TEST_DATA"))
        return e;
    std::string f = __FILE__;
    return f.substr(0, f.rfind('/'));
}

Bytes ReadFile(const std::string &path)
{
    Bytes b;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}

/* Real files: the library's own sources, this test program, a system text. */
std::vector<std::pair<std::string, Bytes>> Corpus()
{
    std::vector<std::pair<std::string, Bytes>> c;
    std::string root = DataDir() + "/../..";
    for (const char *dir : {"/runtime/pk", "/runtime/exc", "/runtime/mem", "/platform", "/cmake"}) {
        DIR *d = opendir((root + dir).c_str());
        if (!d)
            continue;
        while (struct dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::string p = root + dir + "/" + e->d_name;
            Bytes b = ReadFile(p);
            if (!b.empty())
                c.push_back({p, b});
        }
        closedir(d);
    }
    c.push_back({"self", ReadFile("/proc/self/exe")});
    c.push_back({"libc", ReadFile("/lib/i386-linux-gnu/libc.so.6")});
    return c;
}

TEST(Pk, EmptyInputIsTheEndMarkerAlone)
{
    uint8_t out[16];
    ASSERT_EQ(pkPackMemToMem("", 0, out, sizeof out), 5);
    const uint8_t want[] = {0x02, 0x00, 0x00, 0xF0, 0x00};
    EXPECT_EQ(0, memcmp(out, want, 5));
    uint8_t dst[1] = {0x55};
    EXPECT_EQ(pkUnPackMemToMem(out, dst), 0);
    EXPECT_EQ(pkUnPackMemToMemN(out, 5, dst, 0), 0);
    EXPECT_EQ(dst[0], 0x55);
}

TEST(Pk, RunOf300EqualBytes)
{
    Bytes in(300, 'A');
    Bytes s = Pack(in);
    const Bytes want = {0x55, 0x00, 'A', 0xFF, 0xF8, 0xFC, 0xFF, 0xF8, 0x2D, 0x00, 0xF0, 0x00};
    EXPECT_EQ(s, want);
    EXPECT_EQ(UnpackN(s, 300), in);
}

TEST(Pk, TwoByteMatchesByDistance)
{
    struct Case {
        const char *name;
        int filler;
        char kind;
    } const kCases[] = {{"distance 256 is a literal", 254, 'L'}, {"distance 255 is the short form", 253, 'S'}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes in = {0x00, 0x01};
        for (int i = 0; i < c.filler; i++)
            in.push_back((uint8_t)(2 + i));
        in.push_back(0x00);
        in.push_back(0x01);
        Bytes s = Pack(in);
        std::vector<Token> t = Tokens(s);
        ASSERT_GE(t.size(), 2u);
        const Token &last = t[t.size() - 2];
        if (c.kind == 'L') {
            EXPECT_EQ(t.size(), in.size() + 1);
            EXPECT_EQ(last.kind, 'L');
        } else {
            EXPECT_EQ(last.kind, 'S');
            EXPECT_EQ(last.len, 2);
            EXPECT_EQ(last.dist, 255);
        }
        EXPECT_EQ(UnpackN(s, in.size()), in);
    }
}

TEST(Pk, WordTokenWhoseLastFlagBitIsTheSixteenth)
{
    Bytes in;
    for (char ch = 'a'; ch <= 'n'; ch++)
        in.push_back(ch);
    for (char ch = 'a'; ch <= 'g'; ch++)
        in.push_back(ch);
    Bytes want = {0xFF, 0xBF};
    for (char ch = 'a'; ch <= 'n'; ch++)
        want.push_back(ch);
    for (uint8_t b : {0x02, 0x00, 0xF2, 0xFD, 0x00, 0xF0, 0x00})
        want.push_back(b);
    Bytes s = Pack(in);
    EXPECT_EQ(s, want);
    Bytes out(in.size());
    EXPECT_EQ(pkUnPackMemToMem(s.data(), out.data()), (int)in.size());
    EXPECT_EQ(out, in);
}

TEST(Pk, LongCopiesUseTheExtraLengthByte)
{
    /* 9 and 10 equal bytes after a distinct start: the boundary of the two word forms */
    for (int n : {9, 10, 253}) {
        SCOPED_TRACE(n);
        Bytes in = {'x', 'y', 'z'};
        for (int i = 0; i < n; i++)
            in.push_back("xyz"[i % 3]);
        std::vector<Token> t = Tokens(Pack(in));
        ASSERT_EQ(t.size(), 5u);
        EXPECT_EQ(t[3].kind, 'W');
        EXPECT_EQ(t[3].len, n);
        EXPECT_EQ(t[3].dist, 3);
    }
}

struct PackArgs {
    const Bytes *in;
    Bytes *out;
    size_t cap;
};

int PackCall(void *p)
{
    PackArgs *a = (PackArgs *)p;
    return pkPackMemToMem(a->in->data(), (uint32_t)a->in->size(), a->out->data(), (uint32_t)a->cap);
}

TEST(Pk, DestinationOneByteTooSmallRaisesMinus9)
{
    Bytes in = ReadFile("/proc/self/exe");
    in.resize(20000);
    Bytes s = Pack(in);
    Bytes out(s.size());
    PackArgs a = {&in, &out, s.size() - 1};
    bool raised;
    EXPECT_EQ(Caught(PackCall, &a, &raised), -9);
    EXPECT_TRUE(raised);
    a.cap = s.size();
    EXPECT_EQ(Caught(PackCall, &a, &raised), (int)s.size());
    EXPECT_FALSE(raised);
    EXPECT_EQ(out, s);
}

TEST(Pk, RoundTripsOnRealFiles)
{
    auto corpus = Corpus();
    ASSERT_GE(corpus.size(), 10u);
    std::mt19937 rng(7);
    Bytes noise(70000);
    for (auto &b : noise)
        b = (uint8_t)rng();
    corpus.push_back({"noise", noise});
    corpus.push_back({"zeros", Bytes(100000, 0)});
    for (const auto &f : corpus) {
        SCOPED_TRACE(f.first);
        Bytes s = Pack(f.second);
        EXPECT_EQ(UnpackN(s, f.second.size()), f.second);
        Bytes out(f.second.size() + 1);
        EXPECT_EQ(pkUnPackMemToMem(s.data(), out.data()), (int)f.second.size());
    }
}

struct Chunks {
    const Bytes *in;
    size_t pos, step;
    Bytes inBuf;
    Bytes outBuf;
    Bytes got;
};

uint32_t Refill(void *u)
{
    Chunks *c = (Chunks *)u;
    size_t n = std::min(c->step, c->in->size() - c->pos);
    memcpy(c->inBuf.data(), c->in->data() + c->pos, n);
    c->pos += n;
    return (uint32_t)n;
}

int Flush(void *u, uint32_t n)
{
    Chunks *c = (Chunks *)u;
    c->got.insert(c->got.end(), c->outBuf.begin(), c->outBuf.begin() + n);
    return 0;
}

TEST(Pk, StreamedInputAndOutputGiveTheSameStream)
{
    Bytes in = ReadFile("/proc/self/exe");
    in.resize(50000);
    Bytes want = Pack(in);
    for (size_t step : {1, 7, 4096}) {
        SCOPED_TRACE(step);
        Chunks c = {&in, 0, step, Bytes(step), Bytes(13), {}};
        pkIoTy io = {c.inBuf.data(), 0, c.outBuf.data(), 13, Refill, Flush, &c};
        EXPECT_EQ(pkPackRun(&io), (int)want.size());
        EXPECT_EQ(c.got, want);
    }
}

TEST(Pk, BoundedUnpackRefusesDamagedStreams)
{
    Bytes in = ReadFile("/proc/self/exe");
    in.resize(6000);
    Bytes text;
    for (const auto &f : Corpus())
        if (f.first.find(".cpp") != std::string::npos && text.size() < 6000)
            text.insert(text.end(), f.second.begin(), f.second.end());
    text.resize(6000);
    std::mt19937 rng(12345);
    int refused = 0, total = 0;
    for (const Bytes *src : {&in, &text}) {
        Bytes s = Pack(*src);
        Bytes out(src->size());
        /* every truncation */
        for (size_t cut = 0; cut < s.size(); cut += (cut < 64 ? 1 : 37)) {
            total++;
            int r = pkUnPackMemToMemN(s.data(), (uint32_t)cut, out.data(), (uint32_t)out.size());
            EXPECT_EQ(r, -5) << cut;
            refused += r == -5;
        }
        /* a destination one byte short */
        EXPECT_EQ(pkUnPackMemToMemN(s.data(), (uint32_t)s.size(), out.data(), (uint32_t)out.size() - 1), -5);
        /* random damage: one to four bytes changed anywhere */
        for (int k = 0; k < 6000; k++) {
            Bytes m = s;
            int edits = 1 + (int)(rng() % 4);
            for (int e = 0; e < edits; e++)
                m[rng() % m.size()] ^= (uint8_t)(1 + rng() % 255);
            Bytes dst(src->size());
            int r = pkUnPackMemToMemN(m.data(), (uint32_t)m.size(), dst.data(), (uint32_t)dst.size());
            total++;
            ASSERT_TRUE(r == -5 || (r >= 0 && r <= (int)dst.size())) << r;
            refused += r == -5;
        }
    }
    EXPECT_GE(total, 10000);
    EXPECT_GT(refused, total / 4);
}

}  // namespace
