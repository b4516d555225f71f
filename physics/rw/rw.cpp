/* Body-file streams: field primitives, reading a whole file into memory and
   finishing a stream (packing, the file or a memory image). */
#include "physics/rw/rw_internal.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"
#include "runtime/str/str.h"
#include "runtime/pk/pk.h"
#include "runtime/gz/gz.h"
#include "runtime/fmap/fmap.h"
#include "platform/plat_file.h"

#include <stdio.h>
#include <string.h>

// The %s slots take the path passed through rwRdOpenFail.
static const char kWrongFormat[] = "rwRdOpen(%s): Wrong file or obsolete file format.";
static const char kDamaged[] = "rwRdOpen(%s): Damaged file.";
static const char kCantUnpack[] = "rwRdOpen(%s): Can't unpack.";
static const char kRdUnknownPacker[] = "rwRdOpen: Unknown packer type";
static const char kCantPack[] = "rwClose: Can't pack file.";
static const char kWrUnknownPacker[] = "rwClose: Unknown packer type";
// Not static: these two texts are shared beyond this file.
const char rw_past_end_text[] = "rwRd: Read past the end of the data.";
const char rw_bad_length_text[] = "rwRdStr: Bad string length.";

/* Neither packer turns one stored byte into more than this many bytes (deflate's
   limit; the library's packer stays below 128): the bound of a reader's buffer,
   whatever capacity a file claims. */
enum { RW_MAX_RATIO = 1032, RW_RATIO_SLACK = 64 };

/* Runs a packer's call with its own raises held back: a failure reaches the
   caller as this layer's text. */
#define RW_QUIET(expr)                          \
    do {                                        \
        uint8_t held_ = exc_vars.suppress;      \
        exc_vars.suppress = 1;                  \
        expr;                                   \
        exc_vars.suppress = held_;              \
    } while (0)

/* ---- writing ---- */

rwStreamS *rwWrOpen(const char *path, uint32_t flags)
{
    // Each resource is made only if the one before it was: ids, then the record, then the path
    // copy.
    rwIdTblS *ids = rwIdCreate();
    rwStreamS *s = ids ? (rwStreamS *)_memAllocClr(sizeof *s) : NULL;
    char *copy = s ? _strAlloc(path) : NULL;
    // A null path is accepted and leaves path null; only a failed copy of a real path counts. A
    // failed rwIdCreate returns null without a raise here.
    if (!s || (path && !copy)) {
        rwIdClose(ids);
        _memFree(s);
        if (ids)
            _excRaise(RW_E_NO_MEM);
        return NULL;
    }
    s->magic = RW_MAGIC;
    s->mode = RW_WRITER;
    s->path = copy;
    // Only the packed bit of the caller's flags is kept; zlib is the default packer.
    s->flags = flags & RW_FL_PACKED;
    s->packer = RW_PK_ZLIB;
    s->ids = ids;
    return s;
}

void rwWr(rwStreamS *s, const void *src, int n)
{
    // Once failed, a stream ignores all later writes.
    if (n < 0 || (s->flags & RW_FL_FAILED))
        return;
    // Guards the int32 sums below: pos + n + RW_GROW and capacity + n + RW_GROW must both fit.
    if (s->pos < 0 || n > INT32_MAX - RW_GROW - s->pos || n > INT32_MAX - RW_GROW - s->capacity) {
        s->flags |= RW_FL_FAILED;
        _excRaise(RW_E_NO_MEM);
        return;
    }
    // Growth happens at pos + n == capacity too, so after a write pos stays below capacity and the
    // written size stays below the capacity stored in the header.
    if (s->pos + n >= s->capacity) {
        int32_t cap = s->capacity + n + RW_GROW;
        // Covers a position beyond the capacity, where capacity + n would not reach the end of the
        // write.
        if (cap < s->pos + n)
            cap = s->pos + n + RW_GROW;
        uint8_t *p = (uint8_t *)_memReAlloc(s->data, (size_t)cap);
        if (!p) {
            s->flags |= RW_FL_FAILED;
            _excRaise(RW_E_NO_MEM);
            return;
        }
        s->data = p;
        s->capacity = cap;
    }
    // A zero-byte write skips the copy, since data may still be null.
    if (n)
        memcpy(s->data + s->pos, src, (size_t)n);
    s->pos += n;
    // size is the high-water mark, so rewriting after moving pos back never shrinks the output.
    if (s->pos > s->size)
        s->size = s->pos;
}

void rwWrInt(rwStreamS *s, int32_t v)
{
    rwWr(s, &v, 4);
}

// A null text is stored as length -1; otherwise the length then the bytes with no terminator,
// "abc" taking 7 bytes.
void rwWrStr(rwStreamS *s, const char *text)
{
    if (!text) {
        rwWrInt(s, -1);
        return;
    }
    int n = (int)strlen(text);
    rwWrInt(s, n);
    rwWr(s, text, n);
}

/* ---- reading ---- */

void rwRdFail(rwStreamS *s, const char *text)
{
    // Only the first failure raises; the flag then makes every read zero-fill quietly.
    if (s->flags & RW_FL_FAILED)
        return;
    s->flags |= RW_FL_FAILED;
    _excRaiseStrN(EXC_FATAL, "%s", text);
}

void rwRd(rwStreamS *s, void *dst, int n)
{
    // A read ending exactly at size is allowed; on any failure dst is zeroed so callers see zeros
    // rather than stale bytes.
    if (n < 0 || (s->flags & RW_FL_FAILED) || s->pos < 0 || n > s->size - s->pos) {
        if (n > 0)
            memset(dst, 0, (size_t)n);
        rwRdFail(s, rw_past_end_text);
        return;
    }
    memcpy(dst, s->data + s->pos, (size_t)n);
    s->pos += n;
}

int32_t rwRdInt(rwStreamS *s)
{
    int32_t v;
    // Inline fast path with the same checks as rwRd; otherwise rwRd zeros v and reports.
    if (!(s->flags & RW_FL_FAILED) && s->pos >= 0 && s->size - s->pos >= 4) {
        memcpy(&v, s->data + s->pos, 4);
        s->pos += 4;
        return v;
    }
    rwRd(s, &v, 4);
    return v;
}

char *rwRdStr(rwStreamS *s)
{
    int32_t n = rwRdInt(s);
    // -1 matches rwWrStr's null; the flag test catches a failed length read, which returned 0.
    if (n == -1 || (s->flags & RW_FL_FAILED))
        return NULL;
    if (n < -1) {
        rwRdFail(s, rw_bad_length_text);
        return NULL;
    }
    // The length is checked against the remaining data before allocating, so a bogus length cannot
    // request a huge block.
    if (n > s->size - s->pos) {
        rwRdFail(s, rw_past_end_text);
        return NULL;
    }
    // One extra zeroed byte supplies the terminator.
    char *t = (char *)memAllocClr((size_t)n + 1);
    if (!t) {
        s->flags |= RW_FL_FAILED;
        return NULL;
    }
    rwRd(s, t, n);
    return t;
}

/* Releases everything a stream owns, and the record. */
static void rwFree(rwStreamS *s)
{
    // A mapped stream's data belongs to the file map, so the map is closed instead of freeing
    // data.
    if (s->flags & RW_FL_MAPPED)
        fmapClose(s->fmap, 0);
    else
        _memFree(s->data);
    rwIdClose(s->ids);
    _memFree(s->path);
    _memFree(s);
}

/* Closes f and frees what rwRdOpen holds, then raises; null for the caller. */
static rwStreamS *rwRdOpenFail(FILE *f, rwIdTblS *ids, void *block, void *buf, int code, const char *fmt,
                               const char *path)
{
    if (f)
        platFClose(f);
    rwIdClose(ids);
    _memFree(block);
    _memFree(buf);
    // RW_E_TEXT formats fmt with the path; other codes go through the I/O raise, with a null path
    // for memory failures.
    if (code == RW_E_TEXT)
        _excRaiseStrN(EXC_FATAL, fmt, path);
    else
        _excRaiseIo(code, path);
    return NULL;
}

rwStreamS *rwRdOpen(const char *path)
{
    rwIdTblS *ids = rwIdCreate();
    if (!ids)
        return NULL;
    FILE *f = platFOpen(path, "rb");
    if (!f)
        return rwRdOpenFail(NULL, ids, NULL, NULL, RW_E_OPEN, NULL, path);
    uint32_t hdr[RW_HDR_WORDS];
    // Fewer than 4 bytes means even the magic word is missing.
    size_t got = fread(hdr, 1, sizeof hdr, f);
    if (got < 4 || hdr[0] != RW_MAGIC)
        return rwRdOpenFail(f, ids, NULL, NULL, RW_E_TEXT, kWrongFormat, path);
    long end = -1;
    // The file length is measured only after a full header; otherwise end stays -1 and the file
    // counts as damaged.
    if (got == sizeof hdr && fseek(f, 0, SEEK_END) == 0)
        end = ftell(f);
    uint32_t flags = hdr[1] & RW_FL_PACKED;
    // Header words: 0 magic, 1 flags, 2 packer, 3 reserved, 4 stored byte count, 5 unpacked
    // capacity, as rwWrFileOut writes them.
    int32_t packer = (int32_t)hdr[2], n = (int32_t)hdr[4], cap = (int32_t)hdr[5];
    // The stored bytes must fit in the file after the header; the seek then returns to the start
    // of the data.
    if (end < 0 || n < 0 || n > end - (long)sizeof hdr || fseek(f, sizeof hdr, SEEK_SET) != 0)
        return rwRdOpenFail(f, ids, NULL, NULL, RW_E_TEXT, kDamaged, path);
    if ((flags & RW_FL_PACKED) && packer != RW_PK_OWN && packer != RW_PK_ZLIB)
        return rwRdOpenFail(f, ids, NULL, NULL, RW_E_TEXT, kRdUnknownPacker, path);
    if ((flags & RW_FL_PACKED) && cap < 0)
        return rwRdOpenFail(f, ids, NULL, NULL, RW_E_TEXT, kDamaged, path);

    uint8_t *block = (uint8_t *)_memAlloc((size_t)n), *buf;
    if (!block)
        return rwRdOpenFail(f, ids, NULL, NULL, RW_E_NO_MEM, NULL, NULL);
    if (fread(block, 1, (size_t)n, f) != (size_t)n)
        return rwRdOpenFail(f, ids, block, NULL, RW_E_TEXT, kDamaged, path);
    platFClose(f);

    int32_t size = n, room = n;
    if (flags & RW_FL_PACKED) {
        // Caps the buffer whatever the header claims: n = 100 allows at most 103264 bytes. 64-bit
        // math avoids overflow, and the int32 cast is reached only when bound is at most cap.
        uint64_t bound = (uint64_t)n * RW_MAX_RATIO + RW_RATIO_SLACK;
        room = (uint64_t)cap < bound ? cap : (int32_t)bound;
        buf = (uint8_t *)_memAlloc((size_t)room);
        if (!buf)
            return rwRdOpenFail(NULL, ids, block, NULL, RW_E_NO_MEM, NULL, NULL);
        int r;
        if (packer == RW_PK_OWN) {
            RW_QUIET(r = pkUnPackMemToMemN(block, (uint32_t)n, buf, (uint32_t)room));
            size = r;
        } else {
            uint32_t len = (uint32_t)room;
            RW_QUIET(r = rwGzUnpack(block, (uint32_t)n, buf, &len));
            // The zlib path returns 0 on success, with len updated to the unpacked length.
            size = r == 0 ? (int32_t)len : -1;
        }
        if (size < 0)
            return rwRdOpenFail(NULL, ids, block, buf, RW_E_TEXT, kCantUnpack, path);
        _memFree(block);
    } else {
        buf = block;
    }

    rwStreamS *s = (rwStreamS *)_memAllocClr(sizeof *s);
    // buf is passed in block's slot so it is freed; when unpacked it is the same block.
    if (!s)
        return rwRdOpenFail(NULL, ids, buf, NULL, RW_E_NO_MEM, NULL, NULL);
    s->magic = RW_MAGIC;
    s->mode = RW_READER;
    s->flags = flags;
    s->packer = packer;
    s->size = size;
    s->capacity = room;
    s->data = buf;
    s->ids = ids;
    return s;
}

/* ---- finishing ---- */

/* The name of the last file that could not be written: a raise may jump past
   rwClose, and a handler reads the name after that. */
static char *rw_fail_path;

/* Packs a writer's buffer in place of itself; 0, or the failure's text. */
static const char *rwPack(rwStreamS *s)
{
    if (s->packer != RW_PK_OWN && s->packer != RW_PK_ZLIB)
        return kWrUnknownPacker;
    // 2 size + 12 bytes of room for the packed output.
    uint32_t room = 2 * (uint32_t)s->size + 12;
    uint8_t *dst = (uint8_t *)_memAlloc(room);
    if (!dst)
        return kCantPack;
    int r, packed;
    if (s->packer == RW_PK_OWN) {
        RW_QUIET(r = pkPackMemToMem(s->data, (uint32_t)s->size, dst, room));
        packed = r;
    } else {
        uint32_t len = room;
        RW_QUIET(r = rwGzPack(s->data, (uint32_t)s->size, dst, &len));
        packed = r == 0 ? (int)len : -1;
    }
    // On failure the unpacked data stays in s, and rwClose frees it with the stream.
    if (packed < 0) {
        _memFree(dst);
        return kCantPack;
    }
    _memFree(s->data);
    s->data = dst;
    s->size = packed;
    return NULL;
}

/* Writes the header words and the data; 0 or the code of the failure. */
static int rwWrFileOut(rwStreamS *s)
{
    FILE *f = platFOpen(s->path, "wb");
    if (!f)
        return RW_E_OPEN;
    // The layout that rwRdOpen reads back; capacity, at least the unpacked size, becomes the
    // reader's unpack buffer bound.
    uint32_t hdr[RW_HDR_WORDS] = {s->magic, s->flags & RW_FL_PACKED, (uint32_t)s->packer, s->reserved,
                                  (uint32_t)s->size, (uint32_t)s->capacity};
    int ok = fwrite(hdr, 1, sizeof hdr, f) == sizeof hdr &&
             (s->size == 0 || fwrite(s->data, 1, (size_t)s->size, f) == (size_t)s->size);
    // A failed close counts as a write failure, since buffered bytes are flushed there.
    if (platFClose(f) != 0)
        ok = 0;
    return ok ? 0 : RW_E_WRITE;
}

/* Leaves the memory image of a writer at *memTarget; 0 or -2. */
static int rwWrMemImg(rwStreamS *s)
{
    // One allocation holds the record and then the data, with data pointing just past the record.
    rwMemImgS *m = (rwMemImgS *)_memAlloc(RW_MEM_IMG_HDR + (size_t)s->size);
    if (!m)
        return RW_E_NO_MEM;
    m->magic = s->magic;
    m->flags = s->flags & RW_FL_PACKED;
    m->packer = s->packer;
    m->reserved = s->reserved;
    m->capacity = s->capacity;
    m->size = s->size;
    m->data = (uint8_t *)(m + 1);
    if (s->size)
        memcpy(m->data, s->data, (size_t)s->size);
    *s->memTarget = m;
    return 0;
}

void rwClose(rwStreamS *s)
{
    if (!s)
        return;
    // Readers and failed writers are only freed; nothing is written.
    if (s->mode != RW_WRITER || (s->flags & RW_FL_FAILED)) {
        rwFree(s);
        return;
    }
    // Packing comes first, so the file or image holds the packed bytes and packed size.
    const char *text = (s->flags & RW_FL_PACKED) ? rwPack(s) : NULL;
    if (text) {
        rwFree(s);
        _excRaiseStrN(EXC_FATAL, "%s", text);
        return;
    }
    int code = s->memTarget ? rwWrMemImg(s) : rwWrFileOut(s);
    if (code == 0 || code == RW_E_NO_MEM) {
        rwFree(s);
        _excRaise(code);
        return;
    }
    // For open or write failures the path moves into rw_fail_path, freeing the previous one, so
    // the name outlives rwFree and the raise.
    _memFree(rw_fail_path);
    rw_fail_path = s->path;
    s->path = NULL;
    rwFree(s);
    _excRaiseIo(code, rw_fail_path);
}

/* ---- zlib adapters ---- */

int rwGzPack(const void *src, uint32_t n, void *dst, uint32_t *dstLen)
{
    // Reorders arguments to the gz library's destination-first form; its result passes straight
    // through, with 0 read as success by the callers.
    return gzCompressStd(dst, dstLen, src, n);
}

int rwGzUnpack(const void *src, uint32_t n, void *dst, uint32_t *dstLen)
{
    return gzUnCompress(dst, dstLen, src, n);
}
