/*
 * Tests the state bits of input and output streams: how set_state, read, write and clear treat
 * end, fail and bad, with and without an attached sequence, and how the file streams open, reopen,
 * close and flush a W32File. MemSequence supplies an in-memory sequence whose reads and writes are
 * counted and whose capacity can be limited. ThrowingSequence overrides both hooks to throw. The
 * file tests derive from otest::ScratchTest and create their input files with otest::writeFile
 * before opening them.
 */
#include "engine/io/mem_stream.h"
#include "engine/io/stream.h"

#include "test/orvex_test.h"

#include <string>

using namespace zelt::io;

namespace {

/* A stream with nothing attached: the state a constructed stream starts in. */
class Unattached : public IStream, public OStream {};

/* A sequence whose reads and writes throw. */
class ThrowingSequence : public MemSequence {
public:
    // Throwing from the hook lets the test check that the stream has already marked fail when the
    // exception leaves read or write.
    unsigned do_read(void *, unsigned) override { throw zelt::Exc(__FILE__, __LINE__, "read broke."); }
    unsigned do_write(const void *, unsigned) override { throw zelt::Exc(__FILE__, __LINE__, "write broke."); }
};

TEST(StreamState, SetStateAddsBadWithoutSequence)
{
    // Each case gives whether a sequence is attached, the bits passed to set_state and the state
    // expected afterwards. The third case shows that only the state bits are kept: 0x78 | end
    // comes back as end.
    struct Case {
        const char *name;
        bool attached;
        int bits;
        int want;
    } cases[] = {
        {"attached end", true, Stream::end, Stream::end},
        {"attached fail", true, Stream::fail, Stream::fail},
        {"attached high bits dropped", true, 0x78 | Stream::end, Stream::end},
        {"attached nothing", true, 0, 0},
        {"unattached nothing", false, 0, Stream::bad},
        {"unattached end", false, Stream::end, Stream::bad | Stream::end},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh MemSequence, so no case sees another case's bytes or counters.
        MemSequence seq;
        if (c.attached) {
            SeqIStream in(seq);
            in.set_state(c.bits);
            EXPECT_EQ(in.state(), c.want);
        } else {
            // Unattached has no sequence, so every state it reports carries bad, even after
            // set_state(0).
            Unattached s;
            s.set_state(c.bits);
            EXPECT_EQ(s.state(), c.want);
        }
    }
}

TEST(StreamState, ReadsFollowTheEntryCheck)
{
    MemSequence seq("abc");
    SeqIStream in(seq);
    char b[8];
    // A read of 0 bytes returns 0 before the entry check changes anything: the state stays 0 and
    // the sequence is not called.
    EXPECT_EQ(in.read(b, 0), 0u);
    EXPECT_EQ(in.state(), 0);
    EXPECT_EQ(seq.reads, 0u) << "a read of 0 bytes does not touch the sequence";

    // Asking for 5 bytes when only 3 are left returns the 3 and sets end, but not fail.
    EXPECT_EQ(in.read(b, 5), 3u) << "a read past the end returns what was there";
    EXPECT_EQ(std::string(b, 3), "abc");
    EXPECT_EQ(in.state(), Stream::end);

    // With end already set, the entry check refuses the read and adds fail, and the sequence's
    // read counter stays at 1.
    EXPECT_EQ(in.read(b, 1), 0u);
    EXPECT_EQ(in.state(), Stream::end | Stream::fail) << "the next read is refused and adds fail";
    EXPECT_EQ(seq.reads, 1u);
}

TEST(StreamState, StreamWithoutFileRefusesBothWays)
{
    Unattached s;
    EXPECT_EQ(s.state(), Stream::bad);
    char b[4] = {};
    // Reads and writes differ here: the refused write returns 0 without adding fail, while the
    // refused read adds it.
    EXPECT_EQ(s.write(b, 4), 0u);
    EXPECT_EQ(s.state(), Stream::bad) << "a refused write leaves the state";
    EXPECT_EQ(s.read(b, 4), 0u);
    EXPECT_EQ(s.state(), Stream::bad | Stream::fail);
}

TEST(StreamState, ShortWriteSetsFailAndLaterWritesAreRefused)
{
    MemSequence seq;
    // A capacity of 3 caps the bytes the sequence accepts, so the 5-byte write comes up short.
    seq.capacity = 3;
    SeqOStream out(seq);
    // An empty write returns 0 and leaves the state clear. Only a short nonzero write sets fail.
    EXPECT_EQ(out.write("", 0), 0u);
    EXPECT_EQ(out.state(), 0);
    EXPECT_EQ(out.write("hello", 5), 3u);
    EXPECT_EQ(out.state(), Stream::fail);
    // Raising the capacity does not help. With fail set, the stream refuses the write before it
    // reaches the sequence, so bytes stay "hel" and writes stays 1.
    seq.capacity = 100;
    EXPECT_EQ(out.write("x", 1), 0u);
    EXPECT_EQ(out.state(), Stream::fail);
    EXPECT_EQ(seq.bytes, "hel");
    EXPECT_EQ(seq.writes, 1u);
}

TEST(StreamState, ClearKeepsBadOnlyWithoutSequence)
{
    MemSequence seq("x");
    SeqIStream in(seq);
    char b[4];
    in.read(b, 4);
    in.read(b, 4);
    ASSERT_EQ(in.state(), Stream::end | Stream::fail);
    // With a sequence attached, clear removes every bit. On Unattached it leaves bad, because bad
    // follows from having no sequence.
    in.clear();
    EXPECT_EQ(in.state(), 0);
    Unattached s;
    s.set_state(Stream::fail);
    s.clear();
    EXPECT_EQ(s.state(), Stream::bad);
}

TEST(StreamState, ExceptionDuringReadOrWriteSetsFail)
{
    ThrowingSequence seq;
    SeqIStream in(seq);
    SeqOStream out(seq);
    char b[4];
    EXPECT_THROW(in.read(b, 4), zelt::Exc);
    EXPECT_EQ(in.state(), Stream::fail);
    EXPECT_THROW(out.write(b, 4), zelt::Exc);
    EXPECT_EQ(out.state(), Stream::fail);
}

class FileStream : public otest::ScratchTest {};

TEST_F(FileStream, ConstructedStreamOpensAndAttaches)
{
    otest::writeFile("a.bin", "first");
    // Constructing with a path opens the file and attaches it: the stream's sequence is its own
    // file member.
    IFStream<W32File> in("a.bin", Open{Open::read});
    EXPECT_EQ(in.state(), 0);
    EXPECT_EQ(in.sequence(), &in.file());
    char b[8];
    EXPECT_EQ(in.read(b, 8), 5u);
    EXPECT_EQ(std::string(b, 5), "first");
}

TEST_F(FileStream, ReopeningClosesTheFirstFileFirst)
{
    otest::writeFile("a.bin", "first");
    otest::writeFile("b.bin", "second");
    IFStream<W32File> in("a.bin", Open{Open::read});
    char b[8];
    in.read(b, 8);
    ASSERT_NE(in.state(), 0);
    // The second file can only get the same handle number if open released the first handle before
    // opening the second file.
    int first = in.file().handle();
    in.open("b.bin", Open{Open::read});
    EXPECT_EQ(in.state(), 0) << "the state is cleared";
    EXPECT_EQ(in.file().handle(), first) << "the first handle was free again when the second file opened";
    EXPECT_EQ(in.read(b, 6), 6u);
    EXPECT_EQ(std::string(b, 6), "second");
}

TEST_F(FileStream, FailedOpenThrowsAndLeavesTheStreamDetached)
{
    otest::writeFile("a.bin", "first");
    // A failed open throws from the constructor and from open. A stream that already held a file
    // ends with bad set, no sequence and handle -1, and it refuses reads.
    EXPECT_THROW(IFStream<W32File>("missing.bin", Open{Open::read}), zelt::Exc);
    IFStream<W32File> in("a.bin", Open{Open::read});
    EXPECT_THROW(in.open("missing.bin", Open{Open::read}), zelt::Exc);
    EXPECT_EQ(in.state(), Stream::bad);
    EXPECT_EQ(in.sequence(), nullptr);
    EXPECT_EQ(in.file().handle(), -1);
    char b[4];
    EXPECT_EQ(in.read(b, 4), 0u);
}

TEST_F(FileStream, DestructionWritesTheBufferedBytesAndCloses)
{
    {
        // The 7 bytes only enter the buffer here. Leaving the block destroys the stream, which
        // writes them out and closes the file, so readFile then sees the whole payload.
        OFStream<W32File> out("out.bin", Open{Open::write | Open::create});
        EXPECT_EQ(out.write("payload", 7), 7u);
        EXPECT_EQ(out.state(), 0);
    }
    EXPECT_EQ(otest::readFile("out.bin"), "payload");
}

TEST_F(FileStream, CloseDetachesAndReportsWhatCouldNotBeWritten)
{
    // write reports all 10 bytes because they only reach the buffer. The failure shows when close
    // flushes, leaving bad and fail set and handle -1.
    OFStream<W32File> out("/dev/full", Open{Open::write | Open::create});
    EXPECT_EQ(out.write("0123456789", 10), 10u) << "the bytes wait in the buffer";
    out.close();
    EXPECT_EQ(out.state(), Stream::bad | Stream::fail);
    EXPECT_EQ(out.file().handle(), -1);
}

}  // namespace
