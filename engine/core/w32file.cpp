/* The Win32-style file of the engine library: names resolved through the platform
   layer's case-insensitive lookup, reads and writes through one 64 KB buffer. */
#include "engine/core/mem.h"
#include "engine/io/stream.h"
#include "platform/plat_file.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

using zelt::Exc;
using namespace zelt::io;

namespace {

// The one buffer is 65536 bytes and holds either read-ahead or pending writes, never both; mode_
// tells which.
constexpr unsigned kBuf = 64u << 10;
// Each platform request is capped here, so the count that platRead or platWrite returns as an int
// cannot overflow.
constexpr unsigned kChunkMax = 1u << 30;  // largest single platform read or write

/* Writes n bytes: the count that got written. */
unsigned write_all(int fd, const unsigned char *p, unsigned n)
{
    unsigned done = 0;
    // Stops at the first call that writes nothing or fails and returns the partial count. For
    // example, 200000 bytes to a device with no space return 0 after the first call.
    while (done < n) {
        unsigned want = n - done < kChunkMax ? n - done : kChunkMax;
        int r = platWrite(fd, p + done, want);
        if (r <= 0)
            break;
        done += (unsigned)r;
    }
    return done;
}

}  // namespace

// Closed state: handle -1, no buffer, idle.
W32File::W32File() : handle_(-1), buf_(nullptr), pos_(0), len_(0), mode_(idle) {}

W32File::~W32File()
{
    // do_close writes pending bytes first; a failure there is lost because the destructor cannot
    // report it.
    if (handle_ != -1)
        do_close();
}

void W32File::do_open(const char *name, const Open &mode)
{
    if (handle_ != -1)
        throw Exc(__FILE__, __LINE__, "io::W32File::do_open. The file is already open.");
    if (!name)
        throw Exc(__FILE__, __LINE__, "io::W32File::do_open. No file name.");
    // create without write opens nothing, so mode 8 (create alone) throws the "neither reads nor
    // writes" text.
    const bool rd = mode.mode & Open::read, wr = mode.mode & Open::write;
    int flags;
    if (rd && wr)
        flags = PLAT_O_RDWR;
    else if (wr)
        flags = PLAT_O_WRONLY;
    else if (rd)
        flags = PLAT_O_RDONLY;
    else
        throw Exc(__FILE__, __LINE__, "io::W32File::do_open. Open mode %u of \"%s\" neither reads nor writes.",
                  mode.mode, name);
    // Without create, a write opens the existing file and overwrites it in place; its remaining
    // bytes are kept.
    if (wr && (mode.mode & Open::create))
        flags |= PLAT_O_CREAT | PLAT_O_TRUNC;
    flags |= PLAT_O_BINARY;
    platStatTy st;
    // Only read-only opens are checked for a folder. A failed stat, such as for a missing file,
    // falls through to platOpen, which then reports errno.
    if (!wr && platStat(name, &st) == 0 && (st.attr & PLAT_A_DIR))
        throw Exc(__FILE__, __LINE__, "io::W32File::do_open. Cannot open \"%s\": it is a folder.", name);
    // The buffer is taken before the open, so an allocation failure leaves nothing open; a failed
    // open frees it again.
    unsigned char *b = (unsigned char *)zelt::mem_alloc(kBuf);
    if (!b)
        throw Exc(__FILE__, __LINE__, "io::W32File::do_open. Out of memory.");
    int fd = platOpen(name, flags, 0666);
    if (fd < 0) {
        // errno is saved before mem_free, which may change it.
        int e = errno;
        zelt::mem_free(b);
        throw Exc(__FILE__, __LINE__, "io::W32File::do_open. Cannot open \"%s\": %s.", name, strerror(e));
    }
    // Members change only after every step succeeded, so any throw above leaves the file closed
    // with handle -1.
    handle_ = fd;
    buf_ = b;
    pos_ = len_ = 0;
    mode_ = idle;
}

void W32File::do_close()
{
    if (handle_ == -1)
        return;
    // The result of settle is dropped: a failed final write cannot be reported here.
    settle();
    platClose(handle_);
    zelt::mem_free(buf_);
    handle_ = -1;
    buf_ = nullptr;
    pos_ = len_ = 0;
    mode_ = idle;
}

bool W32File::flush()
{
    // Nothing is pending, which includes a closed file or one in reading mode.
    if (handle_ == -1 || mode_ != writing || len_ == 0)
        return true;
    unsigned n = len_;
    // len_ is cleared before writing, so bytes that fail to go out are dropped, not retried.
    len_ = 0;
    return write_all(handle_, buf_, n) == n;
}

bool W32File::settle()
{
    bool ok = true;
    // A pending write goes out. Unread read-ahead is given back by seeking back over it, so the
    // platform position matches the caller's position. For example, len_ 65536 and pos_ 100 seek
    // back by 65436.
    if (mode_ == writing)
        ok = flush();
    else if (mode_ == reading && pos_ < len_)
        platSeek(handle_, -(long)(len_ - pos_), SEEK_CUR);
    pos_ = len_ = 0;
    mode_ = idle;
    return ok;
}

unsigned W32File::do_read(void *dst, unsigned n)
{
    // Fast path: the whole request is already buffered. reading mode implies an open file.
    if (mode_ == reading && len_ - pos_ >= n) {
        memcpy(dst, buf_ + pos_, n);
        pos_ += n;
        return n;
    }
    if (handle_ == -1 || n == 0)
        return 0;
    // Pending writes go out first; otherwise the read would start at a platform position that is
    // behind them.
    if (mode_ == writing)
        settle();
    mode_ = reading;
    unsigned char *out = (unsigned char *)dst;
    unsigned done = 0;
    while (done < n) {
        // Buffered bytes are used before any new platform read.
        if (pos_ < len_) {
            unsigned c = len_ - pos_ < n - done ? len_ - pos_ : n - done;
            memcpy(out + done, buf_ + pos_, c);
            pos_ += c;
            done += c;
            continue;
        }
        unsigned want = n - done;
        // A remainder of at least 65536 bytes is read straight into dst. For example, 150000 bytes
        // with an empty buffer take no copy.
        if (want >= kBuf) {
            int r = platRead(handle_, out + done, want < kChunkMax ? want : kChunkMax);
            if (r <= 0)
                break;
            done += (unsigned)r;
            continue;
        }
        // A smaller remainder refills the whole buffer. A read that returns 0 or less ends the
        // loop with a short count.
        int r = platRead(handle_, buf_, kBuf);
        if (r <= 0)
            break;
        pos_ = 0;
        len_ = (unsigned)r;
    }
    return done;
}

unsigned W32File::do_write(const void *src, unsigned n)
{
    // Fast path: the bytes are appended to a write buffer with room.
    if (mode_ == writing && kBuf - len_ >= n) {
        memcpy(buf_ + len_, src, n);
        len_ += n;
        return n;
    }
    if (handle_ == -1 || n == 0)
        return 0;
    if (mode_ == reading)
        settle();
    mode_ = writing;
    // After a switch from reading the buffer is empty, so this holds whenever n ≤ 65536.
    if (len_ + n <= kBuf) {
        memcpy(buf_ + len_, src, n);
        len_ += n;
        return n;
    }
    // Bytes pending from earlier calls that cannot be written fail this call.
    if (len_ && !flush())
        return 0;
    // A request of at least 65536 bytes bypasses the buffer and may return a short count. For a
    // smaller one, e.g. 65000 pending plus 1000 new, the 65000 are flushed and the 1000 start a
    // fresh buffer.
    if (n >= kBuf)
        return write_all(handle_, (const unsigned char *)src, n);
    memcpy(buf_, src, n);
    len_ = n;
    return n;
}

long long W32File::do_tell()
{
    if (handle_ == -1)
        return -1;
    long t = platTell(handle_);
    if (t < 0)
        return -1;
    // While reading, the platform position is ahead by the unread read-ahead; while writing, it is
    // behind by the pending bytes.
    if (mode_ == reading)
        return (long long)t - (len_ - pos_);
    if (mode_ == writing)
        return (long long)t + len_;
    return t;
}

unsigned W32File::get_length()
{
    if (handle_ == -1)
        return 0;
    // settle first, so pending bytes count in the length and read-ahead is given back.
    settle();
    long at = platTell(handle_);
    // Seeks to the end to learn the length, then back to where it was.
    long end = platSeek(handle_, 0, SEEK_END);
    if (at >= 0)
        platSeek(handle_, at, SEEK_SET);
    return end < 0 ? 0 : (unsigned)end;
}

long long W32File::do_seek(long long pos)
{
    if (handle_ == -1)
        return -1;
    settle();
    // settle runs even when the position is rejected.
    if (pos < 0 || pos > LONG_MAX)
        return -1;
    return platSeek(handle_, (long)pos, SEEK_SET);
}

long long W32File::do_seek(long off, SeekDir dir)
{
    if (handle_ == -1)
        return -1;
    settle();
    int origin;
    switch (dir) {
    case seek_beg: origin = SEEK_SET; break;
    case seek_cur: origin = SEEK_CUR; break;
    case seek_end: origin = SEEK_END; break;
    // An unknown direction fails after settle.
    default: return -1;
    }
    return platSeek(handle_, off, origin);
}
