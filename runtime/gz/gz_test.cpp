/*
 * Tests the zlib block functions, the gzip file handle and the ZIP reader and writer, each in an
 * otest::ScratchTest fixture using relative file names. Seeded generators supply the inputs, Text
 * for compressible words and Noise for random bytes, so every run sees the same data.
 * Interoperability is checked by running the host gzip, zip and unzip tools and a minizip peer
 * command through Sh; those tests return early when otest::hostTool does not find a tool. Failure
 * cases compare returned or raised library codes. LiveBlocks wraps the memory manager to count
 * blocks left alive after the ZIP reader closes.
 */
#include "runtime/gz/gz_internal.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// Appends seeded random words until n bytes exist and cuts the last word short. The result
// compresses well and repeats exactly for a given seed.
Bytes Text(size_t n, unsigned seed)
{
    static const char *words[] = {"archive ", "member ", "stream ", "deflate ", "window ", "header\n", "zip ", "crc "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n)
        for (const char *p = words[rng() % 8]; *p; p++)
            b.push_back((uint8_t)*p);
    b.resize(n);
    return b;
}

// Each byte is the low 8 bits of an mt19937 draw, so deflate can barely shrink the data.
Bytes Noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b)
        x = (uint8_t)rng();
    return b;
}

/* Runs a shell command; its exit status, its standard output in *out. */
int Sh(const std::string &cmd, std::string *out = nullptr)
{
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        s.append(buf, n);
    // Only standard output is captured. -1 stands for a failed popen or a command that did not
    // exit normally.
    int st = pclose(p);
    if (out)
        *out = s;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Builds the peer command line: each word from otest::emulator followed by a space, then
// GZ_MINIZIP_PEER.
std::string Peer()
{
    std::string cmd;
    for (const std::string &w : otest::emulator())
        cmd += w + " ";
    return cmd + GZ_MINIZIP_PEER;
}

/* Counts the blocks of the current manager that are alive while it exists. */
class LiveBlocks {
public:
    // The hooks are plain function pointers, so the lambdas capture nothing and reach the instance
    // through the static self_. Only one LiveBlocks may exist at a time, and only blocks allocated
    // after construction are counted.
    LiveBlocks() : saved_(mem_vars)
    {
        self_ = this;
        mem_vars.Alloc = [](size_t n) { return self_->Add(self_->saved_.Alloc(n)); };
        mem_vars.CAlloc = [](size_t c, size_t n) { return self_->Add(self_->saved_.CAlloc(c, n)); };
        // The old block leaves the set only when reallocation succeeds, since after a failure it
        // is still alive.
        mem_vars.ReAlloc = [](void *b, size_t n) {
            void *p = self_->saved_.ReAlloc(b, n);
            if (p)
                self_->live_.erase(b);
            return self_->Add(p);
        };
        mem_vars.Free = [](void *b) {
            // Freeing a block allocated before construction erases nothing and is passed on as
            // usual.
            self_->live_.erase(b);
            self_->saved_.Free(b);
        };
    }
    // Restores the saved hooks; blocks still in the set are not freed.
    ~LiveBlocks()
    {
        mem_vars = saved_;
        self_ = nullptr;
    }
    size_t Count() const { return live_.size(); }

private:
    void *Add(void *p)
    {
        if (p)
            live_.insert(p);
        return p;
    }
    static LiveBlocks *self_;
    memMgrTy saved_;
    std::set<void *> live_;
};
LiveBlocks *LiveBlocks::self_;

class GzBlock : public otest::ScratchTest {};
class GzFile : public otest::ScratchTest {};
class Zip : public otest::ScratchTest {};

/* ---- zlib blocks ---- */

TEST_F(GzBlock, RoundTripAndSizes)
{
    // The empty block covers zero-length input. The output has one spare byte, so a wrong size
    // would show as m differing from the input size.
    for (const Bytes &in : {Bytes(), Text(100000, 1), Noise(5000, 2)}) {
        SCOPED_TRACE(in.size());
        Bytes packed(compressBound(in.size()));
        uint32_t n = (uint32_t)packed.size();
        ASSERT_EQ(gzCompressStd(packed.data(), &n, in.data(), (uint32_t)in.size()), 0);
        Bytes out(in.size() + 1);
        uint32_t m = (uint32_t)out.size();
        ASSERT_EQ(gzUnCompress(out.data(), &m, packed.data(), n), 0);
        EXPECT_EQ(m, in.size());
        out.resize(m);
        EXPECT_EQ(out, in);
    }
}

TEST_F(GzBlock, FailuresAreRaisedWithLibraryCodes)
{
    Bytes in = Text(20000, 3);
    Bytes packed(compressBound(in.size()));
    uint32_t n = (uint32_t)packed.size();
    ASSERT_EQ(gzCompress(packed.data(), &n, in.data(), (uint32_t)in.size(), 9), 0);
    Bytes out(in.size());
    bool raised;
    struct Case {
        const char *name;
        int want;
        std::function<int()> fn;
    };
    // small is one byte under the level-9 packed size n, so recompressing the same input at level
    // 9 must run out of room. tooSmallOut is one byte under the unpacked size.
    uint32_t small = n - 1, tooSmallOut = (uint32_t)in.size() - 1, full = (uint32_t)in.size();
    Bytes bad = packed;
    // Two middle bytes of the deflate data are flipped so that inflate fails.
    bad[n / 2] ^= 0x55;
    bad[n / 2 + 1] ^= 0xAA;
    // Level 12 is outside zlib's range, so deflateInit fails and maps to ERR_BAD_ARG. Half the
    // packed input stalls with room left and gives ERR_DATA.
    const Case kCases[] = {
        {"compress into a destination one byte short", ERR_BUF_TOO_SMALL,
         [&] { return gzCompress(out.data(), &small, in.data(), (uint32_t)in.size(), 9); }},
        {"bad level", ERR_BAD_ARG, [&] { return gzCompress(out.data(), &full, in.data(), (uint32_t)in.size(), 12); }},
        {"unpack into a destination one byte short", ERR_BUF_TOO_SMALL,
         [&] { return gzUnCompress(out.data(), &tooSmallOut, packed.data(), n); }},
        {"truncated input", ERR_DATA, [&] { return gzUnCompress(out.data(), &full, packed.data(), n / 2); }},
        {"damaged input", ERR_DATA, [&] { return gzUnCompress(out.data(), &full, bad.data(), n); }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // full is reset because a call may write its produced size back into it.
        full = (uint32_t)in.size();
        EXPECT_EQ(otest::resultOrRaised(c.fn, &raised), c.want);
        EXPECT_TRUE(raised);
    }
}

TEST_F(GzBlock, NeedDictionaryIsReturnedUnraised)
{
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    // A preset dictionary marks the stream, so inflating it without one stops at Z_NEED_DICT.
    ASSERT_EQ(deflateInit(&zs, 6), Z_OK);
    ASSERT_EQ(deflateSetDictionary(&zs, (const Bytef *)"dictionary", 10), Z_OK);
    Bytes in = Text(1000, 4), packed(2000);
    zs.next_in = in.data();
    zs.avail_in = (uInt)in.size();
    zs.next_out = packed.data();
    zs.avail_out = (uInt)packed.size();
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    uint32_t n = (uint32_t)zs.total_out;
    deflateEnd(&zs);
    Bytes out(2000);
    uint32_t m = (uint32_t)out.size();
    bool raised;
    EXPECT_EQ(otest::resultOrRaised([&] { return gzUnCompress(out.data(), &m, packed.data(), n); }, &raised), 2);
    EXPECT_FALSE(raised);
}

/* The deflate data of our blocks is what gzip reads, and gzip's is what we read. */
TEST_F(GzBlock, AgreesWithTheGzipTool)
{
    if (!otest::hostTool("/bin/gzip"))
        return;
    Bytes in = Text(50000, 5);
    otest::writeFile("block.txt", in);
    Bytes packed(compressBound(in.size()));
    uint32_t n = (uint32_t)packed.size();
    ASSERT_EQ(gzCompressStd(packed.data(), &n, in.data(), (uint32_t)in.size()), 0);
    /* zlib block = 2-byte header, raw deflate, Adler-32; gzip member = 10-byte header, raw deflate, CRC, size */
    Bytes gz = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    // Our block minus its 2-byte header and 4-byte Adler-32 trailer is raw deflate data. Here it
    // is wrapped in a gzip member header and a CRC-32 and length trailer.
    gz.insert(gz.end(), packed.begin() + 2, packed.begin() + n - 4);
    uint8_t t[8];
    gzPut32(t, crc32(0, in.data(), (uInt)in.size()));
    gzPut32(t + 4, (uint32_t)in.size());
    gz.insert(gz.end(), t, t + 8);
    otest::writeFile("block.gz", gz);
    EXPECT_EQ(Sh("gzip -dc block.gz | cmp -s - block.txt"), 0);

    // -n keeps the name and time out of gzip's header, so the header is exactly 10 bytes and the
    // deflate data ends 8 bytes before the end.
    ASSERT_EQ(Sh("gzip -9 -n -c block.txt > tool.gz"), 0);
    Bytes tool = otest::readBytes("tool.gz");
    ASSERT_GT(tool.size(), 18u);
    // The zlib trailer is the Adler-32 of the input, started at 1 and stored big-endian, unlike
    // gzip's little-endian fields.
    Bytes z = {0x78, 0xDA};
    z.insert(z.end(), tool.begin() + 10, tool.end() - 8);
    uint32_t ad = adler32(1, in.data(), (uInt)in.size());
    z.push_back((uint8_t)(ad >> 24));
    z.push_back((uint8_t)(ad >> 16));
    z.push_back((uint8_t)(ad >> 8));
    z.push_back((uint8_t)ad);
    Bytes out(in.size());
    uint32_t m = (uint32_t)out.size();
    ASSERT_EQ(gzUnCompress(out.data(), &m, z.data(), (uint32_t)z.size()), 0);
    EXPECT_EQ(out, in);
}

/* ---- gzip files ---- */

TEST_F(GzFile, WrittenFilesReadWithGzipAndBack)
{
    if (!otest::hostTool("/bin/gzip"))
        return;
    Bytes in = Text(300000, 6);
    gzFileTy *h = gzOpenMd("ours.gz", "wb9");
    ASSERT_TRUE(h);
    // 300000 bytes go out in 7000-byte records: 42 full ones and a last one of 6000, each reported
    // as fully consumed.
    for (size_t off = 0; off < in.size(); off += 7000) {
        uint32_t n = (uint32_t)std::min<size_t>(7000, in.size() - off);
        EXPECT_EQ(gzWrRec(h, in.data() + off, n), (int)n);
    }
    // A writing handle is never at its end and refuses reads with ERR_BAD_ARG.
    EXPECT_EQ(gzEof(h), 0);
    uint8_t b;
    EXPECT_EQ(gzRdRec(h, &b, 1), ERR_BAD_ARG);
    EXPECT_EQ(gzClose(h), 0);
    otest::writeFile("plain.txt", in);
    EXPECT_EQ(Sh("gzip -t ours.gz && gzip -dc ours.gz | cmp -s - plain.txt"), 0);

    /* gzip's own file, with a name in its header and two members */
    ASSERT_EQ(Sh("gzip -c plain.txt > tool.gz && gzip -c plain.txt >> tool.gz"), 0);
    // tool.gz holds two members, each with a file name in its header. Reading it exercises the
    // FNAME skip and the step from one member to the next, so the expected output is the input
    // twice.
    for (const char *name : {"tool.gz", "ours.gz"}) {
        SCOPED_TRACE(name);
        h = gzOpenMd(name, "rb");
        ASSERT_TRUE(h);
        EXPECT_EQ(gzWrRec(h, "x", 1), ERR_BAD_ARG);
        Bytes got(in.size() * 2 + 10);
        size_t total = 0;
        int n;
        while ((n = gzRdRec(h, got.data() + total, 4096)) > 0)
            total += n;
        // The loop must end with 0, not an error, and only then does gzEof report 1.
        EXPECT_EQ(n, 0);
        EXPECT_EQ(gzEof(h), 1);
        Bytes want = in;
        if (!strcmp(name, "tool.gz"))
            want.insert(want.end(), in.begin(), in.end());
        got.resize(total);
        EXPECT_EQ(got, want);
        EXPECT_EQ(gzClose(h), 0);
    }
}

TEST_F(GzFile, DamagedFileGivesDataError)
{
    Bytes in = Text(40000, 7);
    gzFileTy *h = gzOpenMd("dmg.gz", "wb");
    ASSERT_TRUE(h);
    gzWrRec(h, in.data(), (uint32_t)in.size());
    ASSERT_EQ(gzClose(h), 0);
    Bytes f = otest::readBytes("dmg.gz");
    // The last 8 bytes are CRC-32 then length, so size-6 is the third CRC byte. The data still
    // inflates, and only the trailer check fails.
    f[f.size() - 6] ^= 1;   /* the CRC */
    otest::writeFile("dmg.gz", f);
    h = gzOpenMd("dmg.gz", "rb");
    ASSERT_TRUE(h);
    Bytes out(50000);
    int n, last = 0;
    // The first read delivers all 40000 bytes while the trailer error waits; the next call returns
    // ERR_DATA.
    while ((n = gzRdRec(h, out.data(), (uint32_t)out.size())) > 0)
        last = n;
    EXPECT_EQ(n, ERR_DATA);
    EXPECT_EQ(last, (int)in.size());
    gzClose(h);
}

TEST_F(GzFile, OpenFailureRaisesMinus17WithThePath)
{
    bool raised;
    // The lambda returns -1 on NULL, so matching ERR_OPEN means the raised code is what
    // resultOrRaised reports.
    EXPECT_EQ(otest::resultOrRaised([] { return gzOpenMd("no/such/dir/x.gz", "rb") ? 0 : -1; }, &raised), ERR_OPEN);
    EXPECT_TRUE(raised);
    EXPECT_EQ(otest::resultOrRaised([] { return gzClose(NULL); }, &raised), ERR_BAD_ARG);
    EXPECT_TRUE(raised);
}

/* ---- ZIP archives ---- */

struct Member {
    std::string name;
    Bytes data;
    int method;
};

std::vector<Member> Members()
{
    // Five members cover both methods, an empty member, nested names and 70000 random bytes that
    // deflate cannot shrink.
    return {{"readme.txt", Text(3000, 10), 8},
            {"dir/sub/big.bin", Noise(70000, 11), 8},
            {"stored.txt", Text(40000, 12), 0},
            {"empty", Bytes(), 8},
            {"dir/text.jov", Text(100000, 13), 8}};
}

// Every member gets the same date, the 2-byte local extra "LX", the comment "a comment" and level
// 6. extraMethod is OR-ed into the method, for example ZIP_OBSCURED. ASSERT failures return from
// this helper only.
void WriteZip(const char *path, const std::vector<Member> &ms, int extraMethod = 0, int append = 0)
{
    zipTy *z = zipCreate(path, append);
    ASSERT_TRUE(z);
    for (const auto &m : ms) {
        zipFileInfoTy info = {};
        // Fields in order sec, min, hour, mday, mon, year: 12:15:30 on day 24 of month index 5,
        // 2021.
        info.tmz = {30, 15, 12, 24, 5, 2021};
        ASSERT_EQ(zipFileCreate(z, m.name.c_str(), &info, "LX", 2, NULL, 0, "a comment", m.method | extraMethod, 6), 0);
        for (size_t off = 0; off < m.data.size(); off += 10000)
            ASSERT_EQ(zipFileWrRec(z, m.data.data() + off, (uint32_t)std::min<size_t>(10000, m.data.size() - off)), 0);
    }
    ASSERT_EQ(zipClose(z, "archive comment"), 0);
}

/* Every member through the member streams; name -> bytes. */
std::map<std::string, Bytes> ReadAll(const char *path)
{
    std::map<std::string, Bytes> got;
    unzTy *a = unzOpen(path);
    EXPECT_TRUE(a) << path << " " << exc_vars.code;
    if (!a)
        return got;
    std::vector<std::string> names;
    // Names are collected first through the current-member walk. Each is then opened by name in
    // the archive that unzOpen made current.
    for (int r = unzCurrFileFirst(a); r == 0; r = unzCurrFileNext(a)) {
        char name[300];
        unzFileInfoTy info;
        EXPECT_EQ(unzCurrFileRdInfo(a, &info, name, sizeof name, NULL, 0, NULL, 0), 0);
        names.push_back(name);
    }
    for (const auto &n : names) {
        unzMemberTy *m = unzFileOpen(n.c_str());
        EXPECT_TRUE(m) << n;
        if (!m)
            continue;
        // 1 MB exceeds the largest member (100000 bytes), so the 3000-byte reads never overflow.
        Bytes b(1 << 20);
        size_t total = 0;
        int k;
        while ((k = unzFileRdRec(m, b.data() + total, 3000)) > 0)
            total += k;
        EXPECT_EQ(k, 0);
        // After a full read, Tell equals the byte count; the close that follows checks the CRC.
        EXPECT_EQ(unzFileTell(m), (int)total);
        EXPECT_EQ(unzFileClose(m), 0) << n;
        b.resize(total);
        got[n] = b;
    }
    EXPECT_EQ(unzClose(a), 0);
    return got;
}

TEST_F(Zip, OurArchivesPassUnzipAndMinizip)
{
    if (!otest::hostTool("/usr/bin/unzip"))
        return;
    auto ms = Members();
    WriteZip("ours.zip", ms);
    std::string out;
    EXPECT_EQ(Sh("unzip -t ours.zip", &out), 0) << out;
    EXPECT_EQ(Sh(Peer() + " list ours.zip", &out), 0);
    for (const auto &m : ms) {
        SCOPED_TRACE(m.name);
        char line[400];
        // crc32 returns an unsigned long, hence %08lx. Each member must appear in the peer's
        // listing as size, CRC and name.
        snprintf(line, sizeof line, "%zu %08lx %s\n", m.data.size(), crc32(0, m.data.data(), (uInt)m.data.size()),
                 m.name.c_str());
        EXPECT_NE(out.find(line), std::string::npos) << out;
        std::string data;
        EXPECT_EQ(Sh(Peer() + " cat ours.zip " + m.name, &data), 0);
        EXPECT_EQ(Bytes(data.begin(), data.end()), m.data);
    }
    EXPECT_EQ(Sh("unzip -z ours.zip", &out), 0);
    EXPECT_NE(out.find("archive comment"), std::string::npos);
    auto got = ReadAll("ours.zip");
    for (const auto &m : ms)
        EXPECT_EQ(got[m.name], m.data) << m.name;
}

TEST_F(Zip, ArchivesOfTheZipToolAndMinizipReadBack)
{
    if (!otest::hostTool("/usr/bin/zip"))
        return;
    // tree/empty holds no files, so only archives with directory entries list it.
    ASSERT_EQ(Sh("rm -rf tree && mkdir -p tree/sub/deeper tree/empty"), 0);
    std::map<std::string, Bytes> files = {{"tree/a.txt", Text(20000, 20)},
                                          {"tree/sub/b.bin", Noise(30000, 21)},
                                          {"tree/sub/deeper/c.txt", Text(1, 22)},
                                          {"tree/zero", Bytes()}};
    for (const auto &f : files)
        otest::writeFile(f.first, f.second);
    struct Case {
        const char *name, *cmd;
    } const kCases[] = {{"deflated", "zip -q -r deflated.zip tree"},
                        {"stored", "zip -q -0 -r stored.zip tree"},
                        {"streamed", "cat tree/a.txt | zip -q streamed.zip - && printf '@ -\\n@=tree/a.txt\\n' | zipnote -w streamed.zip"},
                        {"piped", "cat tree/a.txt | zip -q piped.zip -"}};
    // deflated and stored take the whole tree. streamed reads a.txt from standard input and
    // renames the entry "-" to tree/a.txt with zipnote; piped keeps the name "-".
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Sh(c.cmd), 0);
        auto got = ReadAll((std::string(c.name) + ".zip").c_str());
        for (const auto &f : files) {
            // Only names present in the archive are compared; the count checks below decide which
            // names must exist.
            if (got.count(f.first)) {
                EXPECT_EQ(got[f.first], f.second) << f.first;
            }
        }
        if (!strcmp(c.name, "piped")) {
            /* a data descriptor and Zip64 end records */
            EXPECT_EQ(got.size(), 1u);
            EXPECT_EQ(got["-"], files["tree/a.txt"]);
        } else if (strcmp(c.name, "streamed")) {
            EXPECT_EQ(got.size(), files.size() + 4);   /* with tree/, tree/sub/, tree/sub/deeper/, tree/empty/ */
            EXPECT_TRUE(got.count("tree/empty/"));
        } else {
            EXPECT_EQ(got.size(), 1u);
            EXPECT_EQ(got["tree/a.txt"], files["tree/a.txt"]);
        }
    }
    // The peer stores a.txt under the name inner/name.txt.
    ASSERT_EQ(Sh(Peer() + " make mini.zip inner/name.txt tree/a.txt"), 0);
    auto got = ReadAll("mini.zip");
    EXPECT_EQ(got["inner/name.txt"], files["tree/a.txt"]);
}

TEST_F(Zip, BadCrcGivesMinus75OnCloseAfterAFullRead)
{
    Bytes data = Text(5000, 30);
    WriteZip("crc.zip", {{"m.txt", data, 0}});
    Bytes f = otest::readBytes("crc.zip");
    // A local header is 30 fixed bytes, then the 5-byte name and the 2-byte extra, so offset 137
    // is byte 100 of the data. A stored member passes the flip through unchanged.
    size_t at = 30 + 5 + 2 + 100;   /* a byte of the stored data */
    f[at] ^= 0x20;
    otest::writeFile("crc.zip", f);
    unzTy *a = unzOpen("crc.zip");
    ASSERT_TRUE(a);
    // unzFileOpen ignores letter case here: "M.TXT" opens m.txt.
    unzMemberTy *m = unzFileOpen("M.TXT");
    ASSERT_TRUE(m);
    Bytes b(6000);
    EXPECT_EQ(unzFileRdRec(m, b.data(), (uint32_t)b.size()), 5000);
    EXPECT_EQ(unzFileRdRec(m, b.data(), (uint32_t)b.size()), 0);
    // The mismatch shows only on close, after the read returned 0.
    EXPECT_EQ(unzFileClose(m), ERR_CRC);
    /* closing early checks nothing */
    m = unzFileOpen("m.txt");
    ASSERT_TRUE(m);
    EXPECT_EQ(unzFileRdRec(m, b.data(), 10), 10);
    EXPECT_EQ(unzFileClose(m), 0);
    unzClose(a);
}

TEST_F(Zip, MemberStreamOperations)
{
    auto ms = Members();
    WriteZip("ops.zip", ms);
    unzTy *a = unzOpen("ops.zip");
    ASSERT_TRUE(a);
    unzGlobInfoTy gi;
    ASSERT_EQ(unzRdGlobInfo(a, &gi), 0);
    EXPECT_EQ(gi.nEntries, ms.size());
    char comment[64];
    // The return value is the comment length: 15 for "archive comment".
    EXPECT_EQ(unzRdGlobComment(a, comment, sizeof comment), 15);
    EXPECT_STREQ(comment, "archive comment");

    /* seek does not move */
    unzMemberTy *m = unzFileOpen("dir/text.jov");
    ASSERT_TRUE(m);
    Bytes b(300);
    EXPECT_EQ(unzFileRdRec(m, b.data(), 150), 150);
    // Seek reports 100, but the next read continues at 150, so b ends up as the first 300 bytes.
    EXPECT_EQ(unzFileSeek(m, 100, 0), 100);
    EXPECT_EQ(unzFileRdRec(m, b.data() + 150, 150), 150);
    EXPECT_EQ(b, Bytes(ms[4].data.begin(), ms[4].data.begin() + 300));
    EXPECT_EQ(unzFileTell(m), 300);

    /* a second member open at the same time, and the position restored on close */
    ASSERT_EQ(unzCurrFileFind(a, "stored.txt", 1), 0);
    unzMemberTy *m2 = unzFileOpen("README.TXT");
    ASSERT_TRUE(m2);
    Bytes c(3000);
    // A 5000-byte request yields the 3000 bytes readme.txt holds.
    EXPECT_EQ(unzFileRdRec(m2, c.data(), 5000), 3000);
    EXPECT_EQ(c, ms[0].data);
    EXPECT_EQ(unzFileRdRec(m, b.data(), 100), 100);
    EXPECT_EQ(b[0], ms[4].data[300]);
    EXPECT_EQ(unzFileClose(m2), 0);
    char name[64];
    // After m2 closes, the current member is still stored.txt.
    ASSERT_EQ(unzCurrFileRdInfo(a, NULL, name, sizeof name, NULL, 0, NULL, 0), 0);
    EXPECT_STREQ(name, "stored.txt");
    EXPECT_EQ(unzFileClose(m), 0);

    /* finding */
    std::string longName(255, 'x');
    ASSERT_EQ(unzCurrFileFind(a, "empty", 1), 0);
    // The 255-character name is rejected as an argument rather than searched for.
    EXPECT_EQ(unzCurrFileFind(a, longName.c_str(), 0), ERR_BAD_ARG);
    EXPECT_EQ(unzCurrFileFind(a, "EMPTY", 1), ERR_PATH_NOT_FOUND);
    EXPECT_EQ(unzCurrFileFind(a, "nothing", 0), ERR_PATH_NOT_FOUND);
    unzFileInfoTy info;
    ASSERT_EQ(unzCurrFileRdInfo(a, &info, name, sizeof name, NULL, 0, comment, sizeof comment), 0);
    EXPECT_STREQ(name, "empty");
    EXPECT_STREQ(comment, "a comment");
    // The date comes back as WriteZip wrote it, with mon still the 0-based 5.
    EXPECT_EQ(info.tmu.year, 2021u);
    EXPECT_EQ(info.tmu.mon, 5u);
    EXPECT_EQ(info.tmu.mday, 24u);
    EXPECT_EQ(info.tmu.hour, 12u);
    EXPECT_EQ(info.tmu.sec, 30u);

    /* the unzCurrFile forms */
    EXPECT_EQ(unzCurrFileRdRec(a, b.data(), 1), ERR_BAD_ARG);
    ASSERT_EQ(unzCurrFileFind(a, "readme.txt", 0), 0);
    ASSERT_EQ(unzCurrFileOpen(a), 0);
    // With no buffer the call returns the field size, 2. With a buffer it copies "LX", and the
    // zeroed third byte ends the string.
    EXPECT_EQ(unzCurrFileRdLocExtraFld(a, NULL, 0), 2);
    char extra[4] = {0};
    EXPECT_EQ(unzCurrFileRdLocExtraFld(a, extra, sizeof extra), 2);
    EXPECT_STREQ(extra, "LX");
    EXPECT_EQ(unzCurrFileEof(a), 0);
    EXPECT_EQ(unzCurrFileRdRec(a, c.data(), 3000), 3000);
    // Eof becomes 1 as soon as all 3000 bytes are read, without a further read call.
    EXPECT_EQ(unzCurrFileEof(a), 1);
    EXPECT_EQ(unzCurrFileTell(a), 3000);
    EXPECT_EQ(unzCurrFileClose(a), 0);
    EXPECT_EQ(unzCurrFileClose(a), ERR_BAD_ARG);

    /* the member list ends */
    ASSERT_EQ(unzCurrFileFirst(a), 0);
    // n starts at 1 for the member that unzCurrFileFirst selects.
    int n = 1;
    while (unzCurrFileNext(a) == 0)
        n++;
    EXPECT_EQ(n, (int)ms.size());
    EXPECT_EQ(unzCurrFileNext(a), ERR_PATH_NOT_FOUND);

    /* a stream outliving its archive fails instead of reading freed memory */
    m = unzFileOpen("readme.txt");
    ASSERT_TRUE(m);
    EXPECT_EQ(unzClose(a), 0);
    EXPECT_EQ(unzFileRdRec(m, b.data(), 10), ERR_BAD_ARG);
    EXPECT_EQ(unzFileClose(m), 0);
    // With the archive closed there is no current archive, so opening by name fails.
    EXPECT_EQ(unzFileOpen("readme.txt"), nullptr);
    EXPECT_EQ(unzClose(NULL), ERR_BAD_ARG);
}

TEST_F(Zip, OpenFailures)
{
    otest::writeFile("notzip.zip", Text(1000, 40));
    otest::writeFile("tiny.zip", Bytes(5, 0));
    struct Case {
        const char *path;
        int code;
    } const kCases[] = {{"nothere.zip", ERR_OPEN}, {"notzip.zip", ERR_FILE_DATA}, {"tiny.zip", ERR_FILE_DATA}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path);
        // The code is cleared before each case so a leftover value cannot pass the check. The 5
        // bytes of tiny.zip are too short for an end record.
        exc_vars.code = 0;
        EXPECT_EQ(unzOpen(c.path), nullptr);
        EXPECT_EQ(exc_vars.code, c.code);
    }
    // Cleared again so later tests start from 0.
    exc_vars.code = 0;
}

TEST_F(Zip, WriterArguments)
{
    zipTy *z = zipCreate("args.zip", 0);
    ASSERT_TRUE(z);
    // Method 12 is rejected; with no member open, writing and closing a member fail too.
    EXPECT_EQ(zipFileCreate(z, "a", NULL, NULL, 0, NULL, 0, NULL, 12, 6), ERR_BAD_ARG);
    EXPECT_EQ(zipFileWrRec(z, "x", 1), ERR_BAD_ARG);
    EXPECT_EQ(zipFileClose(z), ERR_BAD_ARG);
    /* a date in 1980 exactly keeps its year field at 0 */
    zipFileInfoTy info = {};
    // Midnight on January 1: day 1 in bits 0-4, month 1 in bits 5-8 and year offset 0 give 0x21 in
    // the high half, that is 0x00210000.
    info.tmz = {0, 0, 0, 1, 0, 1980};
    ASSERT_EQ(zipFileCreate(z, "1980", &info, NULL, 0, NULL, 0, NULL, 0, 0), 0);
    // 80 is read as years since 1900 and must give the same DOS date.
    info.tmz.year = 80;
    ASSERT_EQ(zipFileCreate(z, "80", &info, NULL, 0, NULL, 0, NULL, 0, 0), 0);
    ASSERT_EQ(zipClose(z, NULL), 0);
    unzTy *a = unzOpen("args.zip");
    ASSERT_TRUE(a);
    for (const char *n : {"1980", "80"}) {
        unzFileInfoTy fi;
        ASSERT_EQ(unzCurrFileFind(a, n, 1), 0);
        ASSERT_EQ(unzCurrFileRdInfo(a, &fi, NULL, 0, NULL, 0, NULL, 0), 0);
        EXPECT_EQ(fi.dosDate, 0x00210000u) << n;
        EXPECT_EQ(fi.tmu.year, 1980u);
    }
    unzClose(a);
}

TEST_F(Zip, ObscuredMembersRoundTripAndUnzipRefusesThem)
{
    if (!otest::hostTool("/usr/bin/unzip"))
        return;
    auto ms = Members();
    WriteZip("obsc.zip", ms, ZIP_OBSCURED);
    Bytes raw = otest::readBytes("obsc.zip");
    std::string s(raw.begin(), raw.end());
    // Neither a member name nor the standard local header signature appears in the raw bytes.
    EXPECT_EQ(s.find("readme.txt"), std::string::npos);
    EXPECT_EQ(s.find("PK\x03\x04"), std::string::npos);
    // Both external readers reject the archive, while ReadAll reads every member back.
    EXPECT_NE(Sh("unzip -t obsc.zip >/dev/null 2>&1"), 0);
    EXPECT_NE(Sh(Peer() + " list obsc.zip >/dev/null 2>&1"), 0);
    auto got = ReadAll("obsc.zip");
    ASSERT_EQ(got.size(), ms.size());
    for (const auto &m : ms)
        EXPECT_EQ(got[m.name], m.data) << m.name;
}

TEST_F(Zip, AppendedArchiveBehindOtherData)
{
    // 777 bytes of text come before the archive written with append 1; the reader must still find
    // both members.
    otest::writeFile("stub.zip", Text(777, 50));
    auto ms = Members();
    ms.resize(2);
    WriteZip("stub.zip", ms, 0, 1);
    auto got = ReadAll("stub.zip");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[ms[0].name], ms[0].data);
    EXPECT_EQ(got[ms[1].name], ms[1].data);
}

TEST_F(Zip, EmptyAndNullWritesKeepTheCrc)
{
    Bytes data = Text(5000, 60);
    zipTy *z = zipCreate("nullwr.zip", 0);
    ASSERT_TRUE(z);
    for (int method : {0, 8}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(zipFileCreate(z, method ? "deflated" : "stored", NULL, NULL, 0, NULL, 0, NULL, method, 6), 0);
        EXPECT_EQ(zipFileWrRec(z, data.data(), (uint32_t)data.size()), 0);
        // A zero-length NULL write is accepted and leaves the CRC as it was; NULL with a length
        // fails.
        EXPECT_EQ(zipFileWrRec(z, NULL, 0), 0);
        EXPECT_EQ(zipFileWrRec(z, NULL, 10), ERR_BAD_ARG);
        ASSERT_EQ(zipFileClose(z), 0);
    }
    ASSERT_EQ(zipClose(z, NULL), 0);
    auto got = ReadAll("nullwr.zip");     /* closes every member after a full read: checks the CRC */
    EXPECT_EQ(got["stored"], data);
    EXPECT_EQ(got["deflated"], data);

    gzFileTy *h = gzOpenMd("nullwr.gz", "wb");
    ASSERT_TRUE(h);
    EXPECT_EQ(gzWrRec(h, data.data(), (uint32_t)data.size()), (int)data.size());
    EXPECT_EQ(gzWrRec(h, NULL, 0), 0);
    EXPECT_EQ(gzWrRec(h, NULL, 10), ERR_BAD_ARG);
    ASSERT_EQ(gzClose(h), 0);
    h = gzOpenMd("nullwr.gz", "rb");
    ASSERT_TRUE(h);
    Bytes back(data.size() + 10);
    EXPECT_EQ(gzRdRec(h, NULL, 10), ERR_BAD_ARG);
    // After the stream end the trailer is checked, and the next header probe finds the file end,
    // so one read returns exactly 5000.
    EXPECT_EQ(gzRdRec(h, back.data(), (uint32_t)back.size()), (int)data.size());   /* trailer CRC checked */
    back.resize(data.size());
    EXPECT_EQ(back, data);
    gzClose(h);
}

TEST_F(Zip, CloseFreesTheArchivesOwnMembers)
{
    auto ms = Members();
    WriteZip("own.zip", ms);
    // Counting starts after WriteZip, so only the reader's blocks are tracked.
    LiveBlocks blocks;
    unzTy *a = unzOpen("own.zip");
    ASSERT_TRUE(a);
    ASSERT_EQ(unzCurrFileFind(a, "readme.txt", 0), 0);
    ASSERT_EQ(unzCurrFileOpen(a), 0);
    unzMemberTy *m = unzFileOpen("stored.txt");    /* displaces the archive's open member */
    ASSERT_TRUE(m);
    uint8_t b[16];
    EXPECT_EQ(unzCurrFileRdRec(a, b, sizeof b), (int)sizeof b);
    EXPECT_EQ(unzClose(a), 0);
    EXPECT_EQ(unzFileRdRec(m, b, sizeof b), ERR_BAD_ARG);
    EXPECT_EQ(unzFileRdRec(NULL, b, sizeof b), ERR_BAD_ARG);
    EXPECT_EQ(unzFileClose(m), 0);
    // Zero expects that unzClose freed the archive's own open member and that closing m freed the
    // rest.
    EXPECT_EQ(blocks.Count(), 0u);
}

TEST_F(Zip, DamagedArchivesNeverCrash)
{
    auto ms = Members();
    ms.resize(3);
    WriteZip("fuzz0.zip", ms);
    Bytes orig = otest::readBytes("fuzz0.zip");
    std::mt19937 rng(99);
    int opened = 0, read = 0;
    for (int k = 0; k < 300; k++) {
        Bytes f = orig;
        // Each copy gets three random bytes overwritten, and every third copy is also cut to
        // between 1 and its full size.
        for (int e = 0; e < 3; e++)
            f[rng() % f.size()] = (uint8_t)rng();
        if (k % 3 == 0)
            f.resize(1 + rng() % f.size());
        otest::writeFile("fuzz.zip", f);
        unzTy *a = unzOpen("fuzz.zip");
        if (!a) {
            // A failed open may only report damaged data or a read error.
            EXPECT_TRUE(exc_vars.code == ERR_FILE_DATA || exc_vars.code == ERR_READ) << exc_vars.code;
            continue;
        }
        opened++;
        int r;
        for (r = unzCurrFileFirst(a); r == 0; r = unzCurrFileNext(a)) {
            int o = unzCurrFileOpen(a);
            if (o != 0) {
                EXPECT_TRUE(o == ERR_FILE_DATA || o == ERR_READ) << o;
                continue;
            }
            Bytes b(4096);
            int n;
            while ((n = unzCurrFileRdRec(a, b.data(), (uint32_t)b.size())) > 0) {
            }
            // Reads may end cleanly or with a data or read error; close may then report a CRC
            // mismatch.
            EXPECT_TRUE(n == 0 || n == ERR_DATA || n == ERR_READ) << n;
            int c = unzCurrFileClose(a);
            EXPECT_TRUE(c == 0 || c == ERR_CRC) << c;
            read += n == 0 && c == 0;
        }
        EXPECT_TRUE(r == ERR_PATH_NOT_FOUND || r == ERR_FILE_DATA || r == ERR_READ) << r;
        EXPECT_EQ(unzClose(a), 0);
    }
    // Both counters must be positive, so the run exercised complete reads and not only early
    // failures.
    EXPECT_GT(opened, 0);
    EXPECT_GT(read, 0);
}

}  // namespace
