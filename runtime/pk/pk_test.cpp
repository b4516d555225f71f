// Checks the packer in pk.cpp from several sides: exact streams for small hand-traced inputs, an
// independent token reader (Tokens) that parses streams apart from the unpacker, round trips on
// real files and generated data, and byte-for-byte agreement with RefPack, a plain reference
// compressor over 12-bit hash chains. Further tests drive pkPackRun through tiny refill and flush
// buffers, try output capacities around the packed size, and feed truncated or damaged streams to
// the bounded unpacker. Pack and UnpackN wrap the public calls with generous buffers and expect
// success.
#define _FILE_OFFSET_BITS 64
#include "runtime/pk/pk_internal.h"
#include "runtime/exc/exc.h"

#include "test/orvex_test.h"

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

Bytes Pack(const Bytes &in)
{
    // With no matches every byte is a literal costing one data byte and one flag bit, so
    // in.size()/8 covers the flag bits and 16 covers the last partial flag word and the 5-byte end
    // marker.
    Bytes out(in.size() + in.size() / 8 + 16);
    int n = pkPackMemToMem(in.data(), (uint32_t)in.size(), out.data(), (uint32_t)out.size());
    // Even empty input yields a flag word and the three end-marker bytes, so any success is at
    // least 5.
    EXPECT_GE(n, 5);
    out.resize(n < 0 ? 0 : n);
    return out;
}

Bytes UnpackN(const Bytes &in, size_t cap)
{
    // The extra byte keeps data() pointing at storage when cap is 0; only cap is passed as the
    // limit.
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

// Reads without bounds checks, so it takes only streams the packer produced; the check at the end
// shows the end marker is the stream's last byte.
std::vector<Token> Tokens(const Bytes &s)
{
    std::vector<Token> t;
    size_t i = 2;
    unsigned flags = s[0] | s[1] << 8, left = 16;
    auto bit = [&]() {
        unsigned b = flags & 1;
        flags >>= 1;
        // The next flag word is loaded as soon as the 16th bit is taken, so it sits before the
        // data bytes of the token whose bit filled the word, as PK_BITS writes it.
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
            // For example, a distance-3 copy stores off 0xFFFD: lo 0xFD, hi>>3 0x1F, and 8192 -
            // 7936 - 253 = 3.
            int dist = 8192 - (int)((hi >> 3) << 8) - (int)lo;
            if (hi & 7) {
                t.push_back({'W', (int)(hi & 7) + 2, dist});
            } else {
                // Low length bits of 0 mean an extra byte: 0 ends the stream, 1 is a no-op, any
                // other n is a copy of n + 1 bytes.
                unsigned n = s[i++];
                if (n == 0) {
                    t.push_back({'E', 0, 0});
                    break;
                }
                t.push_back(n == 1 ? Token{'N', 0, 0} : Token{'W', (int)n + 1, dist});
            }
        } else {
            int b1 = bit(), b0 = bit();
            // The two bits give the length high bit first (2 to 5); the byte holds 256 minus the
            // distance.
            t.push_back({'S', 2 + 2 * b1 + b0, 256 - s[i++]});
        }
    }
    EXPECT_EQ(i, s.size());
    return t;
}

/* Real files: the library's own sources, this test program, a system text. */
std::vector<std::pair<std::string, Bytes>> Corpus()
{
    // Directories that can't be opened and files read as empty are skipped; the test executable
    // and a system library add larger binary inputs.
    std::vector<std::pair<std::string, Bytes>> c;
    std::string root = otest::dataDir() + "/../..";
    for (const char *dir : {"/runtime/pk", "/runtime/exc", "/runtime/mem", "/platform", "/cmake"}) {
        DIR *d = opendir((root + dir).c_str());
        if (!d)
            continue;
        while (struct dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::string p = root + dir + "/" + e->d_name;
            Bytes b = otest::readBytes(p);
            if (!b.empty())
                c.push_back({p, b});
        }
        closedir(d);
    }
    c.push_back({"self", otest::readBytes("/proc/self/exe")});
    c.push_back({"libc", otest::readBytes("/lib/i386-linux-gnu/libc.so.6")});
    return c;
}

/* The compressor exactly as described by its format's documentation, kept
   simple: 4096 chains of 12-bit hashes with next and previous links, each
   walked whole and compared byte by byte. The packer must give the same bytes. */
Bytes RefPack(const Bytes &in)
{
    // link holds each window slot's next-older position and, from WIN on, the 4096 chain heads;
    // prev holds the slot or head that links to each position, so a slot can be cut from its chain
    // when it is overwritten.
    enum { WIN = 8192, MASK = WIN - 1, MAXM = 253, NONE = 0xFFFF };
    std::vector<uint16_t> link(WIN + 4096, NONE), prev(WIN, NONE);
    // The first MAXM - 1 slots are mirrored past WIN so comparisons at p + 1 + n never wrap.
    std::vector<uint8_t> win(WIN + MAXM - 1, 0);
    size_t ip = 0;
    Bytes out, pend;
    uint32_t flag = 0, mask = 1;
    auto bit = [&](uint32_t b) {
        if (b)
            flag |= mask;
        mask <<= 1;
        if (mask == 0x10000) {
            out.push_back((uint8_t)flag);
            out.push_back((uint8_t)(flag >> 8));
            out.insert(out.end(), pend.begin(), pend.end());
            pend.clear();
            flag = 0;
            mask = 1;
        }
    };
    // The hash is the first byte and the low nibble of the second, so a chain's candidates always
    // share the first byte and find counts 1 plus the equal bytes after it.
    auto hash = [&](uint32_t p) { return win[p] | (win[p + 1] & 0x0F) << 8; };
    auto insert = [&](uint32_t p) {
        uint32_t h = WIN + hash(p);
        uint16_t old = link[h];
        link[p] = old;
        if (old != NONE)
            prev[old] = (uint16_t)p;
        prev[p] = (uint16_t)h;
        link[h] = (uint16_t)p;
    };
    auto find = [&](uint32_t p, uint32_t *dist) {
        uint32_t best = 0, bestC = p;
        for (uint32_t c = link[WIN + hash(p)]; c != NONE; c = link[c]) {
            uint32_t n = 0;
            while (n < MAXM - 1 && win[c + 1 + n] == win[p + 1 + n])
                n++;
            // Strictly greater keeps the first candidate of a given length, and chains run newest
            // first, so ties go to the nearest position.
            if (n + 1 > best) {
                best = n + 1;
                bestC = c;
                if (best == MAXM)
                    break;
            }
        }
        *dist = (p - bestC) & MASK;
        insert(p);
        return best;
    };
    // The lookahead starts at slot WIN - MAXM, so q, the slot for the next input byte, is the one
    // just past it; window slots not yet filled read as zeros.
    uint32_t la = 0, p = WIN - MAXM, q = 0, dist;
    while (la < MAXM && ip < in.size())
        win[p + la++] = in[ip++];
    uint32_t match = find(p, &dist);
    while (la > 0) {
        // match can run past the input into stale window bytes, so the lookahead la limits it.
        uint32_t len = std::min(match, la);
        if (len < 2 || (len == 2 && dist >= 256)) {
            bit(1);
            pend.push_back(win[p]);
            len = 1;
        } else if (len <= 5 && dist < 256) {
            bit(0), bit(0), bit(((len - 2) >> 1) & 1), bit((len - 2) & 1);
            pend.push_back((uint8_t)(256 - dist));
        } else {
            uint32_t off = (0x10000 - dist) & 0xFFFF;
            bit(0), bit(1);
            pend.push_back((uint8_t)off);
            pend.push_back((uint8_t)(((off >> 8) << 3) | (len <= 9 ? len - 2 : 0)));
            if (len > 9)
                pend.push_back((uint8_t)(len - 1));
        }
        for (uint32_t i = 0; i < len; i++) {
            // Slot q holds the oldest position, so cutting the link into it drops it and nothing
            // newer from its chain.
            if (prev[q] != NONE) {
                link[prev[q]] = NONE;
                prev[q] = NONE;
            }
            if (ip < in.size()) {
                win[q] = in[ip++];
                if (q < MAXM - 1)
                    win[WIN + q] = win[q];
            } else {
                la--;
            }
            p = (p + 1) & MASK;
            q = (q + 1) & MASK;
            // Positions inside a copy are entered here; the next find enters the position after
            // the copy itself.
            if (i + 1 < len)
                insert(p);
        }
        match = find(p, &dist);
    }
    bit(0), bit(1);
    pend.insert(pend.end(), {0x00, 0xF0, 0x00});
    out.push_back((uint8_t)flag);
    out.push_back((uint8_t)(flag >> 8));
    out.insert(out.end(), pend.begin(), pend.end());
    return out;
}

TEST(Pk, EmptyInputIsTheEndMarkerAlone)
{
    uint8_t out[16];
    // Flag bits 0 then 1 (0x0002) announce a word copy; hi 0xF0 carries length code 0 and the byte
    // 0 after it ends the stream.
    ASSERT_EQ(pkPackMemToMem("", 0, out, sizeof out), 5);
    const uint8_t want[] = {0x02, 0x00, 0x00, 0xF0, 0x00};
    EXPECT_EQ(0, memcmp(out, want, 5));
    uint8_t dst[1] = {0x55};
    // Nothing is written, so dst keeps 0x55 and a zero capacity is enough.
    EXPECT_EQ(pkUnPackMemToMem(out, dst), 0);
    EXPECT_EQ(pkUnPackMemToMemN(out, 5, dst, 0), 0);
    EXPECT_EQ(dst[0], 0x55);
}

TEST(Pk, RunOf300EqualBytes)
{
    Bytes in(300, 'A');
    Bytes s = Pack(in);
    // Traced: literal 'A' (bit 1), a 253-byte copy at distance 1 (FF F8 FC), the remaining 46
    // bytes at distance 1 (FF F8 2D), then the end marker; the seven flag bits 1,0,1,0,1,0,1 give
    // 0x55.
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
        // Fillers count up from 2, so the only repeat is the final 00 01, at distance filler + 2.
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
            // At distance 256 every token is a literal: one per input byte plus the end marker.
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
    // Fourteen literal bits, then the copy's bits 0 1 fill the word: 0xBFFF; the next flag word
    // 0x0002 holds only the end marker's bits and precedes the copy's data F2 FD (off 0xFFF2, then
    // 0xF8 | 7 - 2).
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
        // Three literals, the copy, and the end marker; 9 is the longest length the two-byte form
        // holds in its three bits, 253 the longest copy.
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
    // Returns the result as a plain function so otest::resultOrRaised can run it and report
    // whether it raised.
    PackArgs *a = (PackArgs *)p;
    return pkPackMemToMem(a->in->data(), (uint32_t)a->in->size(), a->out->data(), (uint32_t)a->cap);
}

/* Every capacity around the packed size, where the output's last flag words
   no longer have room for all the data they may carry: short ones fail with
   -9, the others give the same bytes, and nothing is written past the
   capacity. */
TEST(Pk, DestinationOneByteTooSmallRaisesMinus9)
{
    Bytes in = otest::readBytes("/proc/self/exe");
    in.resize(20000);
    Bytes s = Pack(in);
    for (size_t cap = s.size() - 70; cap <= s.size() + 70; cap++) {
        SCOPED_TRACE(cap);
        // The 64 bytes of 0xA5 past cap are checked at the end of each case to show nothing was
        // written past the capacity.
        Bytes out(cap + 64, 0xA5);
        PackArgs a = {&in, &out, cap};
        bool raised;
        int r = otest::resultOrRaised([&] { return PackCall(&a); }, &raised);
        if (cap < s.size()) {
            EXPECT_EQ(r, ERR_ARRAY_OVERFLOW);
            EXPECT_TRUE(raised);
        } else {
            EXPECT_EQ(r, (int)s.size());
            EXPECT_FALSE(raised);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + s.size()), s);
        }
        EXPECT_EQ(Bytes(out.begin() + cap, out.end()), Bytes(64, 0xA5));
    }
}

TEST(Pk, RoundTripsOnRealFiles)
{
    auto corpus = Corpus();
    ASSERT_GE(corpus.size(), 10u);
    // Fixed seeds keep every generated input the same from run to run.
    std::mt19937 rng(7);
    Bytes noise(70000);
    for (auto &b : noise)
        b = (uint8_t)rng();
    corpus.push_back({"noise", noise});
    // A long run of zeros is packed as copies at distance 1 of the longest length.
    corpus.push_back({"zeros", Bytes(100000, 0)});
    for (const auto &f : corpus) {
        SCOPED_TRACE(f.first);
        Bytes s = Pack(f.second);
        EXPECT_EQ(UnpackN(s, f.second.size()), f.second);
        Bytes out(f.second.size() + 1);
        EXPECT_EQ(pkUnPackMemToMem(s.data(), out.data()), (int)f.second.size());
    }
}

TEST(Pk, SameBytesAsTheDescribedCompressor)
{
    auto corpus = Corpus();
    std::mt19937 rng(3);
    Bytes runs;     /* long inputs go through the packer's renormalisation */
    while (runs.size() < 100000) {
        size_t n = 1 + rng() % 600;
        uint8_t b = (uint8_t)(rng() % 4);
        runs.insert(runs.end(), n, b);
        for (int i = rng() % 8; i > 0; i--)
            runs.push_back((uint8_t)rng());
    }
    corpus.push_back({"runs", runs});
    Bytes words;    /* many equal keys: long chains, ties between equal lengths */
    static const char *const kWords[] = {"abc", "abcd", "abcab", " the ", "xyzzy", "a", "\n"};
    while (words.size() < 80000)
        for (const char *p = kWords[rng() % 7]; *p; p++)
            words.push_back((uint8_t)*p);
    corpus.push_back({"words", words});
    for (auto &f : corpus) {
        SCOPED_TRACE(f.first);
        if (f.second.size() > 64000)
            f.second.resize(64000);
        ASSERT_EQ(Pack(f.second), RefPack(f.second));
    }
}

/* Inputs at the corners of the match finder: noise, repeats around the longest
   copy, matches at the far edge of the window, an input that ends inside a
   match, and one long enough to pass the renormalisation of the packer's
   times (a little over 1 MB). */
TEST(Pk, SameBytesAsTheDescribedCompressorAtTheEdges)
{
    std::mt19937 rng(27);
    auto noise = [&](size_t n) {
        Bytes b(n);
        for (auto &x : b)
            x = (uint8_t)rng();
        return b;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const auto &x : parts)
            b.insert(b.end(), x.begin(), x.end());
        return b;
    };
    struct Case {
        std::string name;
        Bytes in;
    };
    std::vector<Case> cases = {{"empty", {}}, {"one byte", {7}}, {"noise", noise(20000)}};
    for (size_t period : {1, 2, 3, 251, 252, 253, 254, 4096}) {
        Bytes unit = noise(period), in;
        // At least three periods and 700 more bytes, so copies both shorter and longer than 253
        // follow each repeat.
        while (in.size() < 3 * period + 700)
            in.insert(in.end(), unit.begin(), unit.end());
        cases.push_back({"period " + std::to_string(period), in});
    }
    /* a block seen again at distance d: still in reach up to 8192 - 253 */
    for (size_t d : {255, 256, 257, 7938, 7939, 7940, 8191, 8192, 8193}) {
        // For d under 300 the block is d bytes long and the noise between is empty, so the two
        // copies are back to back.
        Bytes s = noise(std::min<size_t>(d, 300));
        cases.push_back({"distance " + std::to_string(d), join({s, noise(d - s.size()), s, noise(50)})});
        /* the same, ending 40 bytes into the second copy */
        cases.push_back({"cut at distance " + std::to_string(d), join({s, noise(d - s.size()), Bytes(s.begin(), s.begin() + 40)})});
    }
    /* noise and copies of earlier stretches at every kind of distance and length */
    Bytes mix = noise(300);
    while (mix.size() < 1100000) {
        size_t n = 1 + rng() % 300;
        if (rng() % 3 == 0) {
            Bytes b = noise(n % 40 + 1);
            mix.insert(mix.end(), b.begin(), b.end());
        } else {
            // Distances reach up to 9000, past what the window can serve, and a distance below n
            // makes an overlapping repeat because bytes are appended one at a time.
            size_t d = 1 + rng() % std::min<size_t>(mix.size(), rng() % 2 ? 300 : 9000);
            for (size_t i = 0; i < n; i++)
                mix.push_back(mix[mix.size() - d]);
        }
    }
    cases.push_back({"long mix", mix});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes s = Pack(c.in);
        ASSERT_EQ(s, RefPack(c.in));
        EXPECT_EQ(UnpackN(s, c.in.size()), c.in);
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
    // Each call puts up to step bytes at the same inBuf address, and 0 once the input is used up.
    size_t n = std::min(c->step, c->in->size() - c->pos);
    memcpy(c->inBuf.data(), c->in->data() + c->pos, n);
    c->pos += n;
    return (uint32_t)n;
}

int Flush(void *u, uint32_t n)
{
    Chunks *c = (Chunks *)u;
    // The packer restarts at the start of outBuf after each flush, so the first n bytes are the
    // new output.
    c->got.insert(c->got.end(), c->outBuf.begin(), c->outBuf.begin() + n);
    return 0;
}

TEST(Pk, StreamedInputAndOutputGiveTheSameStream)
{
    Bytes in = otest::readBytes("/proc/self/exe");
    in.resize(50000);
    Bytes want = Pack(in);
    for (size_t step : {1, 7, 4096}) {
        SCOPED_TRACE(step);
        // A 13-byte output buffer is below the 50 bytes a flag word needs in place, so every word
        // goes through pend; step 1 refills before every byte, and inLen 0 makes the first fill
        // call Refill.
        Chunks c = {&in, 0, step, Bytes(step), Bytes(13), {}};
        pkIoTy io = {c.inBuf.data(), 0, c.outBuf.data(), 13, Refill, Flush, &c};
        EXPECT_EQ(pkPackRun(&io), (int)want.size());
        EXPECT_EQ(c.got, want);
    }
}

TEST(Pk, BoundedUnpackRefusesDamagedStreams)
{
    Bytes in = otest::readBytes("/proc/self/exe");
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
            // Each prefix lacks at least part of the end marker; cuts 0 and 1 are refused before
            // the first flag word is read.
            int r = pkUnPackMemToMemN(s.data(), (uint32_t)cut, out.data(), (uint32_t)out.size());
            EXPECT_EQ(r, ERR_DATA) << cut;
            refused += r == ERR_DATA;
        }
        /* a destination one byte short */
        EXPECT_EQ(pkUnPackMemToMemN(s.data(), (uint32_t)s.size(), out.data(), (uint32_t)out.size() - 1), ERR_DATA);
        /* random damage: one to four bytes changed anywhere */
        for (int k = 0; k < 6000; k++) {
            Bytes m = s;
            int edits = 1 + (int)(rng() % 4);
            for (int e = 0; e < edits; e++)
                m[rng() % m.size()] ^= (uint8_t)(1 + rng() % 255);
            Bytes dst(src->size());
            int r = pkUnPackMemToMemN(m.data(), (uint32_t)m.size(), dst.data(), (uint32_t)dst.size());
            total++;
            // Damage may still decode; it must then stay within dst and never report more bytes
            // than fit.
            ASSERT_TRUE(r == ERR_DATA || (r >= 0 && r <= (int)dst.size())) << r;
            refused += r == ERR_DATA;
        }
    }
    EXPECT_GE(total, 10000);
    EXPECT_GT(refused, total / 4);
}

}  // namespace
