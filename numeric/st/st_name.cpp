/* Name lists: the variable names of an analysis, built from arguments or read from
   a ".nbi", ".pbi" or ".vbi" file whose image is the block itself. */
#include "numeric/st/st.h"
#include "runtime/exc/exc.h"
#include "runtime/io/io.h"
#include "runtime/mem/mem.h"
#include "runtime/pth/pth.h"

#include <stdio.h>
#include <string.h>

// kHdr is the header's size in bytes. kRecFix counts a record's fixed bytes: a 4-byte index, the
// name-count byte at offset 4, and two further bytes. The record's name slots, each width + 1
// bytes, start at offset 5, and a 4-byte index of kEnd follows the last record.
enum { kHdr = sizeof(stNameLstTy), kRecFix = 7, kEnd = -1 };

// Fills only these five header fields; last is n - 1, so an empty list gets -1.
static void putHdr(stNameLstTy *l, int32_t n, int32_t w)
{
    l->state = 1;
    l->n = n;
    l->last = n - 1;
    l->width = w;
    l->one = 1;
}

// Makes two passes over the NULL-ended arguments: the first counts the names and finds the longest
// length w, and the second writes one record per name, numbered from 1, each with a count byte of
// 1 and one slot of w + 1 bytes.
stNameLstTy *stNameLstBuild(const char *name1, ...)
{
    va_list ap;
    int32_t n = 0, w = 0;
    va_start(ap, name1);
    for (const char *s = name1; s; s = va_arg(ap, const char *), n++)
        if ((int32_t)strlen(s) > w)
            w = (int32_t)strlen(s);
    va_end(ap);
    // Each record takes kRecFix + w + 1 bytes and the end marker takes 4: for "a" and "bcd", w is
    // 3 and the block is 2 * 11 + kHdr + 4 bytes.
    size_t len = (size_t)n * (w + kRecFix + 1) + kHdr + 4;
    stNameLstTy *l = (stNameLstTy *)memAlloc(len);
    if (!l)
        return NULL;
    // Zeroing first leaves every name NUL-ended, since no name is longer than w and its slot holds
    // w + 1 bytes; it also clears the two bytes after each slot.
    memset(l, 0, len);
    putHdr(l, n, w);
    char *rec = (char *)l + kHdr;
    int32_t j = 1;
    va_start(ap, name1);
    for (const char *s = name1; s; s = va_arg(ap, const char *), j++) {
        // memcpy is used because a record can start at any byte offset.
        memcpy(rec, &j, 4);
        rec[4] = 1;
        memcpy(rec + 5, s, strlen(s));
        rec = stNameLstNext(l, rec);
    }
    va_end(ap);
    // kEnd in the index field after the last record ends the list.
    int32_t end = kEnd;
    memcpy(rec, &end, 4);
    return l;
}

/* The list of n records without names. */
static stNameLstTy *unnamed(int32_t n)
{
    // A negative count gives an empty list, holding just the header and the end marker.
    if (n < 0)
        n = 0;
    // With a count byte of 0, each record is exactly kRecFix bytes and has no slots, and width is
    // 0.
    stNameLstTy *l = (stNameLstTy *)memAlloc((size_t)n * kRecFix + kHdr + 4);
    if (!l)
        return NULL;
    putHdr(l, n, 0);
    char *rec = (char *)l + kHdr;
    for (int32_t j = 1; j <= n; j++, rec += kRecFix) {
        memcpy(rec, &j, 4);
        rec[4] = 0;
        rec[5] = rec[6] = 0;
    }
    int32_t end = kEnd;
    memcpy(rec, &end, 4);
    return l;
}

/* 1 when the header and its n records lie inside the len bytes, every name ended. */
static int wellFormed(const char *b, long len)
{
    stNameLstTy h;
    // Checks the header, then walks the records the way stNameLstNext steps, so every read it
    // makes stays inside the buffer; the end marker is not checked.
    if (len < kHdr)
        return 0;
    memcpy(&h, b, kHdr);
    // A width of len or more could not fit even one slot, so it is refused before slot is formed.
    if (h.n < 0 || h.width < 0 || h.width >= len)
        return 0;
    long slot = (long)h.width + 1, p = kHdr;
    for (int32_t i = 0; i < h.n; i++) {
        if (len - p < kRecFix)
            return 0;
        int k = (uint8_t)b[p + 4];
        // The slot count is tested by division, so k * slot is only formed once it is known to
        // fit: with width 3, a record with one name needs 11 bytes from p.
        if ((len - p - kRecFix) / slot < k)
            return 0;
        for (int s = 0; s < k; s++)
            if (!memchr(b + p + 5 + s * slot, 0, slot))
                return 0;
        p += kRecFix + k * slot;
    }
    return 1;
}

stNameLstTy *stNameLstRd(const char *path, int32_t n)
{
    char dir[PTH_MAX], name[PTH_MAX], ext[PTH_MAX], file[PTH_MAX];
    pthSplit(path, dir, name, ext);
    // A path with one of the three extensions is used as given. Any other extension is replaced,
    // trying .nbi, then .pbi, and taking .vbi whether it exists or not, so a missing file fails at
    // fOpen.
    if (!strcmp(ext, ".nbi") || !strcmp(ext, ".pbi") || !strcmp(ext, ".vbi")) {
        snprintf(file, sizeof file, "%s", path);
    } else {
        pthMerge(file, dir, name, ".nbi");
        if (!ioExist(file)) {
            pthMerge(file, dir, name, ".pbi");
            if (!ioExist(file))
                pthMerge(file, dir, name, ".vbi");
        }
    }
    fStrmTy f = fOpen(file);
    // Counts a null handle, or one of the top 4095 pointer values, as a failed open; the caller
    // then gets n unnamed records.
    if ((uintptr_t)f - 1u >= (uintptr_t)-4096)
        return unnamed(n);
    long len = -1;
    if (_fSeek(f, 0, SEEK_END) == 0)
        len = _fTell(f);
    // The size must fit the int that fRdRec takes. A failed seek or tell raises ERR_SEEK and still
    // yields an unnamed list.
    if (len < 0 || len > 0x7FFFFFFF - 8 || _fSeek(f, 0, SEEK_SET) != 0) {
        fClose(f);
        _excRaiseIo(ERR_SEEK, file);
        return unnamed(n);
    }
    char *b = (char *)memAlloc(len);
    if (!b) {
        fClose(f);
        size_t nl = strlen(file);
        char *l = (char *)memAlloc(4 + nl + 1);
        if (l) {
            memset(l, 0, 4);
            memcpy(l + 4, file, nl + 1);
        }
        return (stNameLstTy *)l;
    }
    // An empty file reads nothing and then fails wellFormed, since it is shorter than a header.
    long got = len ? fRdRec(f, b, (int)len) : 0;
    fClose(f);
    if (got != len)
        return (stNameLstTy *)b;
    // Data that fails the check is freed and reported with ERR_FILE_DATA, and n unnamed records
    // take its place.
    if (!wellFormed(b, len)) {
        _memFree(b);
        _excRaiseIo(ERR_FILE_DATA, file);
        return unnamed(n);
    }
    ((stNameLstTy *)b)->state = 1;
    return (stNameLstTy *)b;
}

int stNameLstRdHdr(fStrmTy file, stNameLstTy *hdr)
{
    // Any positive count from fRdRec is taken as success; zero or a negative count gives ERR_READ.
    return fRdRec(file, hdr, kHdr) > 0 ? 0 : ERR_READ;
}

int stNameLstWrHdr(fStrmTy file, const stNameLstTy *hdr)
{
    // Succeeds only when fWrRec returns exactly 1; any other result gives ERR_WRITE.
    return fWrRec(file, hdr, kHdr) == 1 ? 0 : ERR_WRITE;
}

char *stNameLstNext(const stNameLstTy *list, const char *rec)
{
    // Steps over the fixed bytes and this record's own count of slots: with width 3 and one name,
    // that is 7 + 4 = 11 bytes on.
    return (char *)rec + kRecFix + (uint8_t)rec[4] * (list->width + 1);
}

char *stNameLstStr(const stNameLstTy *list, const char *rec, int k)
{
    // k counts from 0: with width 3, name 1 begins 5 + 4 = 9 bytes into the record. k is not
    // checked against the count byte.
    return (char *)rec + 5 + k * (list->width + 1);
}
