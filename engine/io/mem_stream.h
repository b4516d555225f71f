/* A byte sequence in memory, the scripted stand-in of a file for tests and tools:
   reads deliver the bytes it holds, writes stop at a set capacity (a full disk);
   and object streams over a sequence that their caller owns. */
#ifndef ENGINE_IO_MEM_STREAM_H
#define ENGINE_IO_MEM_STREAM_H

#include "engine/io/stream.h"

#include <limits.h>
#include <string.h>
#include <string>

namespace zelt {
namespace io {

class MemSequence : public Sequence {
public:
    MemSequence() {}
    explicit MemSequence(std::string b) : bytes(std::move(b)) {}

    long long do_tell() override { return pos; }
    unsigned get_length() override { return (unsigned)bytes.size(); }
    long long do_seek(long long to) override
    {
        if (to < 0 || to > (long long)bytes.size())
            return -1;
        return pos = to;
    }
    long long do_seek(long off, SeekDir dir) override
    {
        long long base = dir == seek_beg ? 0 : dir == seek_cur ? pos : (long long)bytes.size();
        return do_seek(base + off);
    }
    unsigned do_read(void *dst, unsigned n) override
    {
        reads++;
        unsigned left = pos < (long long)bytes.size() ? (unsigned)(bytes.size() - pos) : 0;
        if (n > left)
            n = left;
        memcpy(dst, bytes.data() + pos, n);
        pos += n;
        return n;
    }
    unsigned do_write(const void *src, unsigned n) override
    {
        writes++;
        unsigned room = pos < (long long)capacity ? (unsigned)(capacity - pos) : 0;
        if (n > room)
            n = room;
        if (pos + n > (long long)bytes.size())
            bytes.resize((size_t)(pos + n));
        memcpy(&bytes[(size_t)pos], src, n);
        pos += n;
        return n;
    }

    std::string bytes;           // the sequence's content
    long long pos = 0;           // current position
    unsigned capacity = UINT_MAX;  // writes end here
    unsigned reads = 0;          // do_read calls so far
    unsigned writes = 0;         // do_write calls so far
};

/* Input stream over a sequence that outlives it; state 0. */
class SeqIStream : public IStream {
public:
    explicit SeqIStream(Sequence &s) { attach(&s); }
};

/* Output stream over a sequence that outlives it; state 0. */
class SeqOStream : public OStream {
public:
    explicit SeqOStream(Sequence &s) { attach(&s); }
};

}  // namespace io
}  // namespace zelt

#endif
