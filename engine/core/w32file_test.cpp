/*
 * Tests W32File on files made in the test's folder. Windows-style names, with backslashes and
 * another letter case, must reach existing files and folders. Failed opens must throw their exact
 * texts and leave the file closed. A random mix of reads, writes, seeks, tells and lengths is
 * checked against a string model around the 64 KB buffer size. Short writes on a device with no
 * space, and every call on a closed file, are checked as well.
 */
#include "engine/io/stream.h"

#include "test/orvex_test.h"

#include <random>
#include <string>

using namespace zelt::io;

namespace {

class W32FileTest : public otest::ScratchTest {};

TEST_F(W32FileTest, WindowsNamesReachTheirFiles)
{
    ASSERT_EQ(mkdir("data", 0755), 0);
    ASSERT_EQ(mkdir("data/mdl", 0755), 0);
    otest::writeFile("data/mdl/x.mdl", "model bytes");
    W32File f;
    EXPECT_EQ(f.handle(), -1);
    // The name resolves to data/mdl/x.mdl. The read asks for 32 bytes and gets only the 11 the
    // file holds.
    f.do_open(".\\DATA\\MDL\\X.MDL", Open{Open::read});
    EXPECT_NE(f.handle(), -1);
    char b[32];
    ASSERT_EQ(f.do_read(b, sizeof b), 11u);
    EXPECT_EQ(std::string(b, 11), "model bytes");
    f.do_close();
    EXPECT_EQ(f.handle(), -1);

    // A new file goes into the folder that exists under another letter case.
    f.do_open(".\\Data\\Mdl\\NEW.BIN", Open{Open::write | Open::create});
    EXPECT_EQ(f.do_write("abc", 3), 3u);
    f.do_close();
    // The folders match the existing lower-case ones, while the new file keeps the letter case
    // given.
    EXPECT_EQ(otest::readFile("data/mdl/NEW.BIN"), "abc");
}

TEST_F(W32FileTest, FailuresToOpenThrowTheirTexts)
{
    ASSERT_EQ(mkdir("folder", 0755), 0);
    // Modes 0 and create-only throw before any platform open, so x.bin is never made.
    struct Case {
        const char *name;
        uint8_t mode;
        const char *text;
    } cases[] = {
        {".\\DATA\\NONE.MDL", Open::read,
         "io::W32File::do_open. Cannot open \".\\DATA\\NONE.MDL\": No such file or directory."},
        {"missing\\out.bin", Open::write | Open::create,
         "io::W32File::do_open. Cannot open \"missing\\out.bin\": No such file or directory."},
        {"folder", Open::read, "io::W32File::do_open. Cannot open \"folder\": it is a folder."},
        {"x.bin", 0, "io::W32File::do_open. Open mode 0 of \"x.bin\" neither reads nor writes."},
        {"x.bin", Open::create, "io::W32File::do_open. Open mode 8 of \"x.bin\" neither reads nor writes."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        W32File f;
        try {
            f.do_open(c.name, Open{c.mode});
            ADD_FAILURE() << "no exception";
        } catch (const zelt::Exc &e) {
            EXPECT_STREQ(e.message, c.text);
        }
        // Every failed open leaves the handle at -1.
        EXPECT_EQ(f.handle(), -1);
    }
    EXPECT_FALSE(otest::fileExists("x.bin"));
}

TEST_F(W32FileTest, WriteWithoutCreateKeepsTheFile)
{
    otest::writeFile("keep.bin", "0123456789");
    W32File f;
    f.do_open("KEEP.BIN", Open{Open::write});
    EXPECT_EQ(f.do_write("ab", 2), 2u);
    f.do_close();
    // "ab" overwrites the first two bytes and the length stays 10, because there is no truncation
    // without create.
    EXPECT_EQ(otest::readFile("keep.bin"), "ab23456789");
}

/* Random reads, writes, seeks, tells and lengths on a file opened both ways,
   against a string: the buffer never shows. */
TEST_F(W32FileTest, BufferedAccessMatchesAModel)
{
    // The fixed seed makes any failing step repeat.
    std::mt19937 rng(5);
    std::string model;
    long long pos = 0;
    W32File f;
    f.do_open("model.bin", Open{Open::read | Open::write | Open::create});
    // Sizes around the 64 KB buffer.
    const unsigned sizes[] = {0, 1, 3, 100, 4096, 65535, 65536, 65537, 70000, 150000};
    std::string scratch;
    for (int step = 0; step < 300; step++) {
        SCOPED_TRACE(step);
        unsigned n = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
        switch (rng() % 6) {
        case 0:
        case 1: {
            scratch.resize(n);
            char c0 = (char)rng();
            for (char &c : scratch)
                c = c0++;
            ASSERT_EQ(f.do_write(scratch.data(), n), n);
            // A write past the end grows the model; a write inside it overwrites.
            if (pos + n > (long long)model.size())
                model.resize((size_t)(pos + n));
            model.replace((size_t)pos, n, scratch);
            pos += n;
            break;
        }
        case 2: {
            scratch.assign(n, 0);
            // want is the bytes left after pos, capped at n. For example, a size of 100000, pos
            // 99990 and n 100 give 10.
            unsigned want = pos < (long long)model.size() ? std::min<unsigned>(n, (unsigned)(model.size() - pos)) : 0;
            ASSERT_EQ(f.do_read(&scratch[0], n), want);
            ASSERT_EQ(scratch.substr(0, want), model.substr((size_t)pos, want));
            pos += want;
            break;
        }
        case 3: {
            // The target lies in [0, size], so seeking to the end itself is covered.
            long long to = model.empty() ? 0 : (long long)(rng() % (model.size() + 1));
            if (rng() % 2) {
                ASSERT_EQ(f.do_seek(to), to);
            } else {
                SeekDir d = (SeekDir)(rng() % 3);
                // Each origin gets an offset that lands on to. For example, seek_end with size
                // 1000 and to 200 gives -800.
                long base = d == seek_beg ? 0 : d == seek_cur ? (long)pos : (long)model.size();
                ASSERT_EQ(f.do_seek((long)(to - base), d), to);
            }
            pos = to;
            break;
        }
        case 4:
            ASSERT_EQ(f.do_tell(), pos);
            break;
        default:
            // get_length settles the buffer, and tell afterwards must still be pos.
            ASSERT_EQ(f.get_length(), (unsigned)model.size());
            ASSERT_EQ(f.do_tell(), pos);
            break;
        }
    }
    f.do_close();
    // Closing writes the pending bytes, after which the file must equal the model.
    EXPECT_EQ(otest::readFile("model.bin"), model);
}

TEST_F(W32FileTest, FullDiskShowsAsShortWrites)
{
    W32File f;
    f.do_open("/dev/full", Open{Open::write | Open::create});
    std::string big(200000, 'x');
    // 200000 bytes bypass the buffer, and the first platform write fails.
    EXPECT_EQ(f.do_write(big.data(), (unsigned)big.size()), 0u) << "a write past the buffer goes to the disk at once";
    EXPECT_EQ(f.do_write("abc", 3), 3u) << "a small write waits in the buffer";
    // The 3 buffered bytes fail and are dropped.
    EXPECT_FALSE(f.flush());
    EXPECT_EQ(f.do_write("abc", 3), 3u);
    // 3 pending + 65535 exceed 65536, so the flush runs, fails and the call returns 0.
    EXPECT_EQ(f.do_write(big.data(), 65535), 0u) << "the waiting bytes fail the write that finds them";
    f.do_close();
    EXPECT_EQ(f.handle(), -1);
}

TEST_F(W32FileTest, ClosedFileReadsAndWritesNothing)
{
    W32File f;
    char b[4];
    EXPECT_EQ(f.do_read(b, 4), 0u);
    EXPECT_EQ(f.do_write(b, 4), 0u);
    EXPECT_EQ(f.do_tell(), -1);
    EXPECT_EQ(f.do_seek(0), -1);
    EXPECT_EQ(f.get_length(), 0u);
    // flush reports success when nothing is pending.
    EXPECT_TRUE(f.flush());
    otest::writeFile("a.bin", "a");
    f.do_open("a.bin", Open{Open::read});
    // The first open stays; the destructor closes it.
    EXPECT_THROW(f.do_open("a.bin", Open{Open::read}), zelt::Exc) << "a file opens once";
}

}  // namespace
