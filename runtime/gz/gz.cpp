/* zlib blocks and gzip files. */
#include "runtime/gz/gz_internal.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"
#include "platform/plat_file.h"

#include <string.h>

/* ---- shared ---- */

int gzCode(int r)
{
    // Maps zlib's three non-negative results to 0, 1 and 2 and each zlib error to a library code.
    // Z_ERRNO passes through as -1, and any value not listed becomes ERR_UNKNOWN.
    switch (r) {
    case Z_OK: return 0;
    case Z_STREAM_END: return 1;
    case Z_NEED_DICT: return 2;
    case Z_ERRNO: return -1;
    case Z_STREAM_ERROR: return ERR_BAD_ARG;
    case Z_DATA_ERROR: return ERR_DATA;
    case Z_MEM_ERROR: return ERR_NO_MEM;
    case Z_BUF_ERROR: return ERR_BUF_TOO_SMALL;
    case Z_VERSION_ERROR: return ERR_FILE_VERSION;
    default: return ERR_UNKNOWN;
    }
}

// zlib allocation hook: the opaque argument is ignored and blocks come zero-filled from the
// runtime allocator, so zlib's state belongs to the current memory manager.
static voidpf gzZAlloc(voidpf, uInt items, uInt size)
{
    return _memCAlloc(items, size);
}

static void gzZFree(voidpf, voidpf p)
{
    _memFree(p);
}

// Zeroing clears opaque, the buffers and the counters. The two hooks must be in place before
// deflateInit or inflateInit, which read them, so every stream in this file passes through here
// first.
void gzStreamInit(z_stream *zs)
{
    memset(zs, 0, sizeof *zs);
    zs->zalloc = gzZAlloc;
    zs->zfree = gzZFree;
}

FILE *gzFOpen(const char *path, const char *mode)
{
    return platFOpen(path, mode);
}

/* ---- memory blocks ---- */

int gzCompress(void *dst, uint32_t *dstLen, const void *src, uint32_t srcLen, int level)
{
    z_stream zs;
    // dst may be NULL only with a zero capacity, and src only with srcLen 0, so an empty block is
    // accepted.
    if (!dstLen || (!dst && *dstLen) || (!src && srcLen))
        return _excRaise(ERR_BAD_ARG);
    gzStreamInit(&zs);
    int r = deflateInit(&zs, level);
    if (r != Z_OK)
        return _excRaise(gzCode(r));
    zs.next_in = (Bytef *)src;
    zs.avail_in = srcLen;
    zs.next_out = (Bytef *)dst;
    zs.avail_out = *dstLen;
    // One Z_FINISH call does the whole job, with the caller's full capacity as output room.
    r = deflate(&zs, Z_FINISH);
    uint32_t out = (uint32_t)zs.total_out;
    deflateEnd(&zs);
    // Z_OK after Z_FINISH means the output filled before the end, and Z_BUF_ERROR means no
    // progress was possible. Both become ERR_BUF_TOO_SMALL, and *dstLen keeps the capacity.
    if (r != Z_STREAM_END)
        return _excRaise(r == Z_OK || r == Z_BUF_ERROR ? ERR_BUF_TOO_SMALL : gzCode(r));
    *dstLen = out;
    return 0;
}

int gzCompressStd(void *dst, uint32_t *dstLen, const void *src, uint32_t srcLen)
{
    return gzCompress(dst, dstLen, src, srcLen, Z_DEFAULT_COMPRESSION);
}

int gzUnCompress(void *dst, uint32_t *dstLen, const void *src, uint32_t srcLen)
{
    z_stream zs;
    // Unlike gzCompress, src must be non-NULL even when srcLen is 0.
    if (!dstLen || (!dst && *dstLen) || !src)
        return _excRaise(ERR_BAD_ARG);
    gzStreamInit(&zs);
    int r = inflateInit(&zs);
    if (r != Z_OK)
        return _excRaise(gzCode(r));
    zs.next_in = (Bytef *)src;
    zs.avail_in = srcLen;
    zs.next_out = (Bytef *)dst;
    zs.avail_out = *dstLen;
    r = inflate(&zs, Z_FINISH);
    uint32_t out = (uint32_t)zs.total_out;
    uint32_t roomLeft = zs.avail_out;
    inflateEnd(&zs);
    if (r == Z_STREAM_END) {
        *dstLen = out;
        return 0;
    }
    // The stream is already ended, so the caller gets 2 without a raise and *dstLen unchanged.
    if (r == Z_NEED_DICT)
        return 2;
    /* A stalled inflate with room left means the input ended early. */
    if (r == Z_OK || r == Z_BUF_ERROR)
        return _excRaise(roomLeft ? ERR_DATA : ERR_BUF_TOO_SMALL);
    return _excRaise(gzCode(r));
}

/* ---- gzip files ---- */

enum { GZ_FHCRC = 0x02, GZ_FEXTRA = 0x04, GZ_FNAME = 0x08, GZ_FCOMMENT = 0x10, GZ_FRESERVED = 0xE0 };

// One open gzip file. zs.next_in and zs.avail_in also serve as the read cursor into buf, which is
// input when reading and output when writing. crc and len accumulate what the member trailer holds
// or is checked against.
struct gzFileTy {
    FILE *f;
    int writing;
    int err;                /* first failure, a library code */
    int eof;                /* reading: all data delivered */
    int transparent;        /* reading a file that is not gzip: bytes as they are */
    int inStream;           /* reading: inside a deflate stream */
    z_stream zs;
    uint32_t crc;
    uint32_t len;           /* data bytes of the current member, modulo 2^32 */
    uint8_t buf[GZ_BUF];
};

/* Next input byte of a file being read, or -1 at its end. */
static int gzGetByte(gzFileTy *h)
{
    if (h->zs.avail_in == 0) {
        size_t n = fread(h->buf, 1, GZ_BUF, h->f);
        // A zero-byte read is the end. ferror separates a read failure, kept as ERR_READ, from a
        // plain end, and both return -1.
        if (n == 0) {
            if (ferror(h->f))
                h->err = ERR_READ;
            return -1;
        }
        h->zs.next_in = h->buf;
        h->zs.avail_in = (uInt)n;
    }
    h->zs.avail_in--;
    return *h->zs.next_in++;
}

/* Reads a member header: 1 one was read, 0 no more data, or a negative code. */
static int gzRdHeader(gzFileTy *h, int first)
{
    // An empty file ends here with err still 0, so the caller gets 0 (no more data) instead of an
    // error.
    int c1 = gzGetByte(h);
    if (c1 < 0)
        return h->err ? h->err : 0;
    int c2 = gzGetByte(h);
    if (c1 != 0x1F || c2 != 0x8B) {
        if (!first)
            return ERR_DATA;
        /* not gzip: deliver the file unchanged, starting with what was read */
        h->transparent = 1;
        // On the first header both bytes came from the first buffer fill, so stepping back by the
        // bytes actually read stays inside buf. When c2 is -1, only c1 is returned.
        h->zs.next_in -= c2 < 0 ? 1 : 2;
        h->zs.avail_in += c2 < 0 ? 1 : 2;
        return 1;
    }
    int method = gzGetByte(h), flags = gzGetByte(h);
    // A -1 from either byte also fails these tests, giving err or ERR_DATA. Reserved flag bits
    // reject the member.
    if (method != Z_DEFLATED || flags < 0 || (flags & GZ_FRESERVED))
        return h->err ? h->err : ERR_DATA;
    // Each byte read here goes unchecked; a read failure left in h->err is caught after the
    // optional fields.
    for (int i = 0; i < 6; i++)             /* time, extra flags, OS */
        gzGetByte(h);
    if (flags & GZ_FEXTRA) {
        int lo = gzGetByte(h), hi = gzGetByte(h);
        if (hi < 0)
            return h->err ? h->err : ERR_DATA;
        // The extra-field length is little-endian; for example lo 0x10 and hi 0x01 skip 272 bytes.
        for (int n = lo | hi << 8; n > 0; n--)
            if (gzGetByte(h) < 0)
                return h->err ? h->err : ERR_DATA;
    }
    static const int kStrings[2] = {GZ_FNAME, GZ_FCOMMENT};
    for (int bit : kStrings)
        if (flags & bit) {
            int c;
            while ((c = gzGetByte(h)) > 0) {
            }
            if (c < 0)
                return h->err ? h->err : ERR_DATA;
        }
    if (flags & GZ_FHCRC)
        gzGetByte(h), gzGetByte(h);
    if (h->err)
        return h->err;
    // The raw inflate state from gzOpenMd is reused for every member. The CRC and length restart
    // so that each trailer check covers one member.
    int r = inflateReset(&h->zs);
    if (r != Z_OK)
        return gzCode(r);
    h->crc = crc32(0, Z_NULL, 0);
    h->len = 0;
    h->inStream = 1;
    return 1;
}

gzFileTy *gzOpenMd(const char *path, const char *mode)
{
    int level = Z_DEFAULT_COMPRESSION, strategy = Z_DEFAULT_STRATEGY;
    char fmode[4] = {0, 'b', 0, 0};
    // Letters are taken in order and later ones win. "wb9" gives fmode "wb" and level 9, and 'b'
    // or unknown letters are skipped. The strategy only affects writing.
    for (const char *p = mode ? mode : ""; *p; p++) {
        if (*p == 'r' || *p == 'w' || *p == 'a')
            fmode[0] = *p;
        else if (*p >= '0' && *p <= '9')
            level = *p - '0';
        else if (*p == 'f')
            strategy = Z_FILTERED;
        else if (*p == 'h')
            strategy = Z_HUFFMAN_ONLY;
    }
    // A mode without r, w or a is raised like a file that cannot be opened.
    if (!path || !fmode[0]) {
        _excRaiseIo(ERR_OPEN, path);
        return NULL;
    }
    gzFileTy *h = (gzFileTy *)_memAllocClr(sizeof(gzFileTy));
    if (!h) {
        _excRaise(ERR_NO_MEM);
        return NULL;
    }
    h->writing = fmode[0] != 'r';
    gzStreamInit(&h->zs);
    // Both directions use raw deflate (negative window bits) because this file writes and parses
    // the gzip header and trailer itself.
    int r = h->writing ? deflateInit2(&h->zs, level, Z_DEFLATED, -MAX_WBITS, 8, strategy)
                       : inflateInit2(&h->zs, -MAX_WBITS);
    if (r != Z_OK) {
        _memFree(h);
        _excRaise(gzCode(r));
        return NULL;
    }
    // The stream exists before the file is opened, so this failure path must end it before freeing
    // the handle.
    h->f = gzFOpen(path, fmode);
    if (!h->f) {
        if (h->writing)
            deflateEnd(&h->zs);
        else
            inflateEnd(&h->zs);
        _memFree(h);
        _excRaiseIo(ERR_OPEN, path);
        return NULL;
    }
    h->crc = crc32(0, Z_NULL, 0);
    if (h->writing) {
        static const uint8_t hdr[10] = {0x1F, 0x8B, Z_DEFLATED, 0, 0, 0, 0, 0, 0, 0x03};
        // A failed header write does not fail the open. err then makes gzWrRec ignore data, and
        // gzClose reports it.
        if (fwrite(hdr, 1, sizeof hdr, h->f) != sizeof hdr)
            h->err = ERR_WRITE;
        h->zs.next_out = h->buf;
        h->zs.avail_out = GZ_BUF;
    } else {
        // 0 (an empty file) leaves err 0 so reads return 0. A negative code is returned by the
        // first gzRdRec.
        int hr = gzRdHeader(h, 1);
        if (hr <= 0) {
            h->eof = 1;
            h->err = hr;
        }
    }
    return h;
}

/* Writes the full output buffer; 0 or -20. */
static int gzFlushOut(gzFileTy *h)
{
    uint32_t n = GZ_BUF - h->zs.avail_out;
    if (n && fwrite(h->buf, 1, n, h->f) != n) {
        h->err = ERR_WRITE;
        return ERR_WRITE;
    }
    h->zs.next_out = h->buf;
    h->zs.avail_out = GZ_BUF;
    return 0;
}

int gzWrRec(gzFileTy *h, const void *buf, uint32_t len)
{
    if (gzNoHandle(h) || !h->writing || (!buf && len))
        return ERR_BAD_ARG;
    if (h->err || !len)
        return 0;
    h->zs.next_in = (Bytef *)buf;
    h->zs.avail_in = len;
    while (h->zs.avail_in) {
        // deflate cannot progress with avail_out 0, so a full buffer is written out first. A write
        // failure stops the loop with err set.
        if (h->zs.avail_out == 0 && gzFlushOut(h))
            break;
        int r = deflate(&h->zs, Z_NO_FLUSH);
        if (r != Z_OK) {
            h->err = gzCode(r);
            break;
        }
    }
    // The CRC and length cover only bytes deflate took: with len 7000 and 2000 unconsumed, 5000 is
    // returned and counted.
    uint32_t used = len - h->zs.avail_in;
    h->crc = crc32(h->crc, (const Bytef *)buf, used);
    h->len += used;
    return (int)used;
}

int gzRdRec(gzFileTy *h, void *buf, uint32_t len)
{
    if (gzNoHandle(h) || h->writing || (!buf && len))
        return ERR_BAD_ARG;
    // A stored error is returned on every later call. This is how an error found after bytes were
    // delivered reaches the caller.
    if (h->err)
        return h->err;
    uint8_t *out = (uint8_t *)buf;
    uint32_t got = 0;
    while (got < len && !h->eof) {
        // Transparent mode first hands back bytes left in buf by the header probe, then freads
        // straight into the caller's buffer. A short fread marks the end.
        if (h->transparent) {
            uint32_t n = h->zs.avail_in < len - got ? h->zs.avail_in : len - got;
            memcpy(out + got, h->zs.next_in, n);
            h->zs.next_in += n;
            h->zs.avail_in -= n;
            got += n;
            if (got < len) {
                size_t k = fread(out + got, 1, len - got, h->f);
                got += (uint32_t)k;
                if (got < len) {
                    if (ferror(h->f))
                        h->err = ERR_READ;
                    h->eof = 1;
                }
            }
            continue;
        }
        // Between members, 0 from the header reader is a clean end and a negative code becomes the
        // error.
        if (!h->inStream) {
            int r = gzRdHeader(h, 0);
            if (r <= 0) {
                h->eof = 1;
                h->err = r;
            }
            continue;
        }
        // A byte is fetched only to refill buf and is pushed back; this stays inside buf because
        // the refill just put it at buf[0].
        if (h->zs.avail_in == 0) {
            if (gzGetByte(h) < 0) {
                h->err = h->err ? h->err : ERR_DATA;     /* the stream stops in the middle */
                break;
            }
            h->zs.next_in--;
            h->zs.avail_in++;
        }
        h->zs.next_out = out + got;
        h->zs.avail_out = len - got;
        int r = inflate(&h->zs, Z_NO_FLUSH);
        uint32_t n = len - got - h->zs.avail_out;
        if (n)
            h->crc = crc32(h->crc, out + got, n);
        h->len += n;
        got += n;
        if (r == Z_STREAM_END) {
            // The 8 trailer bytes are CRC-32 then length, both little-endian, compared with the
            // running values.
            uint8_t t[8];
            for (int i = 0; i < 8; i++) {
                int c = gzGetByte(h);
                if (c < 0) {
                    h->err = h->err ? h->err : ERR_DATA;
                    break;
                }
                t[i] = (uint8_t)c;
            }
            if (!h->err && (gzGet32(t) != h->crc || gzGet32(t + 4) != h->len))
                h->err = ERR_DATA;
            h->inStream = 0;
        } else if (r != Z_OK) {
            // Z_BUF_ERROR with input and output room available is treated as damaged data.
            h->err = r == Z_BUF_ERROR ? ERR_DATA : gzCode(r);
        }
        if (h->err)
            break;
    }
    // An error with nothing delivered is returned now. Otherwise the count goes back and the error
    // comes on the next call.
    if (h->err && got == 0)
        return h->err;
    return (int)got;
}

int gzEof(gzFileTy *h)
{
    return !gzNoHandle(h) && !h->writing && h->eof ? 1 : 0;
}

int gzClose(gzFileTy *h)
{
    if (gzNoHandle(h))
        return _excRaise(ERR_BAD_ARG);
    // A stored write error skips finishing the stream, but the handle is still ended, closed and
    // freed.
    int err = h->err;
    if (h->writing) {
        h->zs.next_in = NULL;
        h->zs.avail_in = 0;
        // Z_FINISH may need several output buffers, so the loop flushes a full buffer before each
        // deflate call until Z_STREAM_END.
        for (int r = Z_OK; !err && r != Z_STREAM_END;) {
            if (h->zs.avail_out == 0 && gzFlushOut(h))
                err = ERR_WRITE;
            else if ((r = deflate(&h->zs, Z_FINISH)) != Z_OK && r != Z_STREAM_END)
                err = gzCode(r);
        }
        if (!err && gzFlushOut(h))
            err = ERR_WRITE;
        uint8_t t[8];
        gzPut32(t, h->crc);
        gzPut32(t + 4, h->len);
        if (!err && fwrite(t, 1, 8, h->f) != 8)
            err = ERR_WRITE;
        deflateEnd(&h->zs);
        // fclose can fail while writing buffered data, so its failure counts when no error came
        // first.
        if (fclose(h->f) != 0 && !err)
            err = ERR_WRITE;
    } else {
        inflateEnd(&h->zs);
        fclose(h->f);
        err = 0;    /* read errors were reported by gzRdRec */
    }
    _memFree(h);
    return err ? _excRaise(err) : 0;
}
