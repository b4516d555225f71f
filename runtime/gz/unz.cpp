/* ZIP reading: the central directory, the current archive and member streams. */
#include "runtime/gz/gz_internal.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"

#include <string.h>

enum {
    ZIP_END_LEN = 22,           /* end-of-central-directory record without its comment */
    ZIP_CENTRAL_LEN = 46,       /* central header without its variable fields */
    ZIP_LOCAL_LEN = 30,         /* local header without its variable fields */
    ZIP_COMMENT_MAX = 0xFFFF,
    UNZ_NAME_MAX = 254          /* longest name unzCurrFileFind looks for */
};

/* Where the archive stands: the current entry and its information. */
typedef struct unzPosTy {
    uint32_t num;               /* index of the current entry */
    uint32_t posCentral;        /* its offset in the central directory */
    int ok;                     /* an entry is current */
    unzFileInfoTy info;
    uint32_t localOffset;       /* its local header, relative to the archive start */
    int obscured;
} unzPosTy;

struct unzTy {
    FILE *f;
    unzGlobInfoTy gi;
    uint32_t endPos;            /* file offset of the end record */
    uint32_t centralOffset;     /* of the central directory, relative to the archive start */
    uint32_t centralSize;
    uint32_t shift;             /* bytes in front of the archive within the file */
    unzPosTy cur;
    unzMemberTy *open;          /* the member of the unzCurrFile* operations */
    unzMemberTy *members;       /* every member stream still open on this archive */
};

struct unzMemberTy {
    uint8_t *buf;               /* GZ_BUF bytes of compressed input */
    z_stream zs;
    int inflating;              /* zs is initialised */
    uint32_t crcWant, crc;
    uint32_t pos;               /* next compressed byte, relative to the archive start */
    uint32_t restComp;          /* compressed bytes not yet read */
    uint32_t restUncomp;        /* bytes not yet delivered */
    uint32_t delivered;
    uint32_t method;
    unzTy *arch;                /* NULL once the archive was closed */
    unzMemberTy *next;          /* in arch->members */
    uint32_t extraPos, extraLen; /* its local extra field */
    int byName;                 /* opened by unzFileOpen: restores saved on close */
    unzPosTy saved;
};

// The archive that unzFileOpen searches; unzOpen and unzSetCurr set it, and unzClose clears it
// when it closes that archive.
static unzTy *unz_curr;        /* the current archive */

// Rejects a handle that gzNoHandle refuses, so every public entry point can fail with ERR_BAD_ARG
// instead of dereferencing it.
static int unzBad(const unzTy *a)
{
    return gzNoHandle(a);
}

/* Reads n bytes at an offset relative to the archive start; 0 or -19. */
static int unzRdAt(unzTy *a, uint32_t pos, void *buf, uint32_t n)
{
    // Adding shift turns an archive-relative offset into a file offset, so data placed after a
    // prefix in the file still reads correctly.
    if (fseek(a->f, (long)(a->shift + pos), SEEK_SET) != 0)
        return ERR_READ;
    // A short read counts as a failure, so callers never see a partly filled buffer.
    return fread(buf, 1, n, a->f) == n ? 0 : ERR_READ;
}

// Unpacks a packed DOS date and time: date in the high 16 bits, time in the low. For example, year
// bits 40, month bits 3 and day bits 15 give year 2020, mon 2 (0-based) and mday 15; a seconds
// field of 10 gives sec 20, because only even seconds are stored.
static void unzDate(uint32_t d, zipTmTy *t)
{
    t->mday = (d >> 16) & 0x1F;
    t->mon = ((d >> 21) & 0x0F) - 1;
    t->year = ((d >> 25) & 0x7F) + 1980;
    t->hour = (d >> 11) & 0x1F;
    t->min = (d >> 5) & 0x3F;
    t->sec = 2 * (d & 0x1F);
}

/* Reads the central header at cur.posCentral into cur. */
static int unzRdCentral(unzTy *a)
{
    uint8_t h[ZIP_CENTRAL_LEN];
    unzPosTy *c = &a->cur;
    // Bounds the fixed part inside the directory before reading, so a corrupt entry count cannot
    // make unzCurrFileNext walk past the directory.
    if (c->posCentral + ZIP_CENTRAL_LEN > a->centralSize)
        return ERR_FILE_DATA;
    int r = unzRdAt(a, a->centralOffset + c->posCentral, h, sizeof h);
    if (r)
        return r;
    // Which of the two central signatures matched decides whether the name is later XORed with
    // zipNameKey in unzCurrName.
    uint32_t sig = gzGet32(h);
    if (sig == zipSig(ZIP_SIG_CENTRAL, 0))
        c->obscured = 0;
    else if (sig == zipSig(ZIP_SIG_CENTRAL, 1))
        c->obscured = 1;
    else
        return ERR_FILE_DATA;
    unzFileInfoTy *i = &c->info;
    i->version = gzGet16(h + 4);
    i->versionNeeded = gzGet16(h + 6);
    i->flag = gzGet16(h + 8);
    i->method = gzGet16(h + 10);
    i->dosDate = gzGet32(h + 12);
    i->crc = gzGet32(h + 16);
    i->compSize = gzGet32(h + 20);
    i->uncompSize = gzGet32(h + 24);
    i->nameLen = gzGet16(h + 28);
    i->extraLen = gzGet16(h + 30);
    i->commentLen = gzGet16(h + 32);
    i->diskStart = gzGet16(h + 34);
    i->intAttr = gzGet16(h + 36);
    i->extAttr = gzGet32(h + 38);
    // Archive-relative like posCentral; unzLocal reads it through unzRdAt, which adds shift.
    c->localOffset = gzGet32(h + 42);
    unzDate(i->dosDate, &i->tmu);
    // The variable fields must also fit, so the step unzCurrFileNext takes from this header lands
    // inside the directory.
    if (c->posCentral + ZIP_CENTRAL_LEN + i->nameLen + i->extraLen + i->commentLen > a->centralSize)
        return ERR_FILE_DATA;
    return 0;
}

/* Copies a variable field of the current central header (at offset off past
   the fixed part) into buf; 0 or -19. */
static int unzRdField(unzTy *a, uint32_t off, uint32_t len, void *buf, uint32_t size)
{
    // Copies at most size bytes and adds no terminator; callers that want a string append one when
    // there is room.
    uint32_t n = len < size ? len : size;
    // A NULL buffer or zero length means the caller does not want the field, and counts as
    // success.
    if (!buf || !n)
        return 0;
    return unzRdAt(a, a->centralOffset + a->cur.posCentral + ZIP_CENTRAL_LEN + off, buf, n);
}

/* Finds the end record in the last 64 KB of the file; its offset, or -1/-19. */
static long unzFindEnd(FILE *f, int *obscured)
{
    if (fseek(f, 0, SEEK_END) != 0)
        return ERR_READ;
    long size = ftell(f);
    if (size < ZIP_END_LEN)
        return -1;
    // The window is the end record plus the longest possible comment, or the whole file if
    // smaller; a 100-byte file gives back 100 and a scan from i = 78 down to 0.
    long back = size < ZIP_COMMENT_MAX + ZIP_END_LEN ? size : ZIP_COMMENT_MAX + ZIP_END_LEN;
    uint8_t *buf = (uint8_t *)_memAlloc((size_t)back);
    if (!buf)
        return ERR_NO_MEM;
    // Stays -1 when no signature is found, which unzOpen maps to ERR_FILE_DATA, kept apart from
    // the read and memory error codes.
    long found = -1;
    if (fseek(f, size - back, SEEK_SET) != 0 || fread(buf, 1, (size_t)back, f) != (size_t)back) {
        found = ERR_READ;
    } else {
        uint32_t plain = zipSig(ZIP_SIG_END, 0), obsc = zipSig(ZIP_SIG_END, 1);
        // Scanning backwards makes the signature nearest the end of the file win, which matters
        // when a comment contains signature-like bytes.
        for (long i = back - ZIP_END_LEN; i >= 0; i--) {
            uint32_t s = gzGet32(buf + i);
            if (s == plain || s == obsc) {
                *obscured = s == obsc;
                found = size - back + i;
                break;
            }
        }
    }
    _memFree(buf);
    return found;
}

/* Where the central directory ends in the file: before the end record, or
   before the Zip64 end record and locator that streaming writers put there. */
static uint32_t unzCentralEnd(FILE *f, uint32_t end, uint32_t *nEntries)
{
    // Reads the 56-byte record and the 20-byte locator that directly precede the end record; if
    // the file is too short or any signature or field check fails, end is returned unchanged.
    uint8_t loc[20], rec[56];
    if (end < sizeof loc + sizeof rec || fseek(f, (long)(end - sizeof loc - sizeof rec), SEEK_SET) != 0 ||
        fread(rec, 1, sizeof rec, f) != sizeof rec || fread(loc, 1, sizeof loc, f) != sizeof loc ||
        gzGet32(loc) != 0x07064B50 || gzGet32(rec) != 0x06064B50 || gzGet32(rec + 4) != 44 || gzGet32(rec + 8))
        return end;
    // Only then does the record's count replace the 16-bit count taken from the end record.
    if (gzGet32(rec + 36) == 0)
        *nEntries = gzGet32(rec + 32);
    // The directory then ends 76 bytes before the end record instead of at it.
    return end - (uint32_t)(sizeof loc + sizeof rec);
}

unzTy *unzOpen(const char *path)
{
    // The else-if chain stops at the first failure, and err selects the single cleanup path below.
    int err = 0, obscured = 0;
    unzTy *a = NULL;
    FILE *f = path ? gzFOpen(path, "rb") : NULL;
    if (!f) {
        exc_vars.code = ERR_OPEN;
        return NULL;
    }
    long end = unzFindEnd(f, &obscured);
    uint8_t e[ZIP_END_LEN];
    uint32_t nEntries = 0, cdEnd = 0;
    if (end == -1)
        err = ERR_FILE_DATA;
    else if (end < 0)
        err = (int)end;
    else if (fseek(f, end, SEEK_SET) != 0 || fread(e, 1, sizeof e, f) != sizeof e)
        err = ERR_READ;
    else if (gzGet16(e + 4) != 0 || gzGet16(e + 6) != 0 || gzGet16(e + 8) != gzGet16(e + 10))
        err = ERR_FILE_DATA;
    else if (nEntries = gzGet16(e + 10), cdEnd = unzCentralEnd(f, (uint32_t)end, &nEntries),
             cdEnd < gzGet32(e + 12) + (uint64_t)gzGet32(e + 16))
        err = ERR_FILE_DATA;
    else if (!(a = (unzTy *)_memAllocClr(sizeof(unzTy))))
        err = ERR_NO_MEM;
    // On any failure the file is closed and the code is left in exc_vars.code for the caller, who
    // gets NULL.
    if (err) {
        fclose(f);
        exc_vars.code = err;
        return NULL;
    }
    a->f = f;
    a->endPos = (uint32_t)end;
    a->gi.nEntries = nEntries;
    a->gi.commentLen = gzGet16(e + 20);
    a->centralSize = gzGet32(e + 12);
    a->centralOffset = gzGet32(e + 16);
    // Bytes in front of the archive: if the directory really ends at file offset 1100 but the end
    // record gives offset 900 and size 100, shift is 100.
    a->shift = cdEnd - (a->centralOffset + a->centralSize);
    // Positions on the first entry; an empty or unreadable directory leaves cur.ok at 0 but the
    // open still succeeds.
    unzCurrFileFirst(a);
    unz_curr = a;
    return a;
}

// The second argument is ignored.
unzTy *unzOpenMd(const char *path, int)
{
    return unzOpen(path);
}

/* Frees a member stream and takes it off its archive. */
static void unzMemberFree(unzMemberTy *m)
{
    // Unlinks through a pointer-to-pointer so the head needs no special case; a stream whose
    // archive is gone is on no list.
    if (m->arch) {
        for (unzMemberTy **p = &m->arch->members; *p; p = &(*p)->next)
            if (*p == m) {
                *p = m->next;
                break;
            }
        // Clearing open stops the unzCurrFile* forms from reaching freed memory.
        if (m->arch->open == m)
            m->arch->open = NULL;
    }
    // inflateEnd runs only for deflated members, whose stream was initialised.
    if (m->inflating)
        inflateEnd(&m->zs);
    _memFree(m->buf);
    _memFree(m);
}

int unzClose(unzTy *a)
{
    if (unzBad(a))
        return ERR_BAD_ARG;
    // Closing the open member through unzCurrFileClose checks its CRC, but the result is dropped
    // here.
    if (a->open && !a->open->byName)
        unzCurrFileClose(a);
    /* members of unzCurrFileOpen belong to the archive, even one that a later
       unzFileOpen displaced; streams of unzFileOpen belong to their callers and
       now fail with -63 */
    for (unzMemberTy *m = a->members, *next; m; m = next) {
        next = m->next;
        // Clearing arch first keeps unzMemberFree from walking the list being torn down, and makes
        // unzMemberBad refuse the surviving byName streams; their owners must still call
        // unzFileClose to free them.
        m->arch = NULL;
        if (!m->byName)
            unzMemberFree(m);
    }
    fclose(a->f);
    if (unz_curr == a)
        unz_curr = NULL;
    _memFree(a);
    return 0;
}

unzTy *unzSetCurr(unzTy *a)
{
    // Returns the previous current archive so a caller can restore it; NULL is accepted.
    unzTy *prev = unz_curr;
    unz_curr = a;
    return prev;
}

int unzRdGlobInfo(unzTy *a, unzGlobInfoTy *info)
{
    if (unzBad(a) || !info)
        return ERR_BAD_ARG;
    *info = a->gi;
    return 0;
}

int unzRdGlobComment(unzTy *a, char *buf, uint32_t size)
{
    if (unzBad(a))
        return ERR_BAD_ARG;
    // Copies min(commentLen, size) bytes from just after the end record; endPos is a file offset,
    // so no shift is added.
    uint32_t n = a->gi.commentLen < size ? a->gi.commentLen : size;
    if (n) {
        if (!buf)
            return ERR_BAD_ARG;
        if (fseek(a->f, (long)(a->endPos + ZIP_END_LEN), SEEK_SET) != 0 || fread(buf, 1, n, a->f) != n)
            return ERR_READ;
    }
    // Terminated only when there is room: a 10-byte comment into a 10-byte buffer returns 10 with
    // no NUL.
    if (buf && n < size)
        buf[n] = 0;
    return (int)n;
}

int unzCurrFileFirst(unzTy *a)
{
    if (unzBad(a))
        return ERR_BAD_ARG;
    // Resetting before the count check leaves an empty archive with no current entry.
    a->cur.num = 0;
    a->cur.posCentral = 0;
    a->cur.ok = 0;
    if (a->gi.nEntries == 0)
        return ERR_PATH_NOT_FOUND;
    int r = unzRdCentral(a);
    a->cur.ok = r == 0;
    return r;
}

int unzCurrFileNext(unzTy *a)
{
    if (unzBad(a))
        return ERR_BAD_ARG;
    // Fails once the last entry is reached or after a failed read, which ends loops such as
    // unzCurrFileFind.
    if (!a->cur.ok || a->cur.num + 1 >= a->gi.nEntries)
        return ERR_PATH_NOT_FOUND;
    const unzFileInfoTy *i = &a->cur.info;
    // Steps over the whole header: with an 8-byte name and no extra or comment, posCentral grows
    // by 54.
    a->cur.posCentral += ZIP_CENTRAL_LEN + i->nameLen + i->extraLen + i->commentLen;
    a->cur.num++;
    int r = unzRdCentral(a);
    a->cur.ok = r == 0;
    return r;
}

/* The current entry's name, restored when obscured; 0 or a code. */
static int unzCurrName(unzTy *a, char *buf, uint32_t size)
{
    int r = unzRdField(a, 0, a->cur.info.nameLen, buf, size);
    if (r || !buf)
        return r;
    uint32_t n = a->cur.info.nameLen < size ? a->cur.info.nameLen : size;
    // An obscured name is restored byte by byte, and only over the bytes actually copied.
    if (a->cur.obscured)
        for (uint32_t i = 0; i < n; i++)
            buf[i] ^= zipNameKey();
    if (n < size)
        buf[n] = 0;
    return 0;
}

// caseMode 1 compares exactly; any other value folds ASCII A-Z only. Returning 1 needs both
// strings to end at the same place.
static int unzNameEq(const char *a, const char *b, int caseMode)
{
    if (caseMode == 1)
        return strcmp(a, b) == 0;
    for (;; a++, b++) {
        int x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return 0;
        if (!x)
            return 1;
    }
}

int unzCurrFileFind(unzTy *a, const char *name, int caseMode)
{
    // Names longer than UNZ_NAME_MAX are refused up front, since no entry over that length is ever
    // compared.
    if (unzBad(a) || !name || strlen(name) > UNZ_NAME_MAX)
        return ERR_BAD_ARG;
    if (!a->cur.ok)
        return ERR_PATH_NOT_FOUND;
    // The search moves cur; on success it stays on the match, otherwise this copy puts it back.
    unzPosTy saved = a->cur;
    // Room for a name of UNZ_NAME_MAX bytes plus its terminator, so unzCurrName always terminates
    // it here.
    char buf[UNZ_NAME_MAX + 2];
    for (int r = unzCurrFileFirst(a); r == 0; r = unzCurrFileNext(a)) {
        if (a->cur.info.nameLen > UNZ_NAME_MAX)
            continue;
        if (unzCurrName(a, buf, sizeof buf) == 0 && unzNameEq(buf, name, caseMode))
            return 0;
    }
    a->cur = saved;
    return ERR_PATH_NOT_FOUND;
}

int unzCurrFileRdInfo(unzTy *a, unzFileInfoTy *info, char *name, uint32_t nameSize, void *extra,
                      uint32_t extraSize, char *comment, uint32_t commentSize)
{
    // Fails without a valid current entry; each output may be NULL to skip it, and each is
    // truncated to its size.
    if (unzBad(a) || !a->cur.ok)
        return ERR_BAD_ARG;
    const unzFileInfoTy *i = &a->cur.info;
    if (info)
        *info = *i;
    int r = unzCurrName(a, name, nameSize);
    if (!r)
        r = unzRdField(a, i->nameLen, i->extraLen, extra, extraSize);
    if (!r && comment) {
        r = unzRdField(a, i->nameLen + i->extraLen, i->commentLen, comment, commentSize);
        // As with the name, a NUL is added only when the buffer is larger than the comment; the
        // extra field is never terminated.
        if (!r && i->commentLen < commentSize)
            comment[i->commentLen] = 0;
    }
    return r;
}

/* Checks the current entry's local header; the offset of its data, or a code. */
static int64_t unzLocal(unzTy *a, uint32_t *extraLen, uint32_t *extraPos)
{
    // Checks the local header against the central one before any data is read. Either local
    // signature is accepted; the method must match and be stored or deflated, flag bit 0 must be
    // clear, and the name lengths must agree.
    uint8_t h[ZIP_LOCAL_LEN];
    const unzFileInfoTy *i = &a->cur.info;
    if (unzRdAt(a, a->cur.localOffset, h, sizeof h))
        return ERR_READ;
    uint32_t sig = gzGet32(h);
    if (sig != zipSig(ZIP_SIG_LOCAL, 0) && sig != zipSig(ZIP_SIG_LOCAL, 1))
        return ERR_FILE_DATA;
    uint32_t flag = gzGet16(h + 6), method = gzGet16(h + 8);
    if (method != i->method || (method != 0 && method != Z_DEFLATED) || (flag & 1) ||
        gzGet16(h + 26) != i->nameLen)
        return ERR_FILE_DATA;
    /* sizes of 0xFFFFFFFF stand in a Zip64 extra field */
    uint32_t crc = gzGet32(h + 14), comp = gzGet32(h + 18), uncomp = gzGet32(h + 22);
    // When flag bit 3 is clear, nonzero local CRC and sizes must agree with the central ones; with
    // bit 3 set they are not compared.
    if (!(flag & 8) && ((crc && crc != i->crc) || (comp && comp != 0xFFFFFFFF && comp != i->compSize) ||
                        (uncomp && uncomp != 0xFFFFFFFF && uncomp != i->uncompSize)))
        return ERR_FILE_DATA;
    // A stored entry must have equal compressed and uncompressed sizes, because the reader copies
    // compressed bytes straight out.
    if (method == 0 && i->compSize != i->uncompSize)
        return ERR_FILE_DATA;
    *extraLen = gzGet16(h + 28);
    *extraPos = a->cur.localOffset + ZIP_LOCAL_LEN + i->nameLen;
    // Data begins after the local extra field, whose length may differ from the central one. The
    // 64-bit result keeps offsets above 2 GB apart from the negative codes.
    return (int64_t)*extraPos + *extraLen;
}

/* A new member stream on the current entry. */
static int unzMemberNew(unzTy *a, unzMemberTy **out)
{
    if (!a->cur.ok)
        return ERR_BAD_ARG;
    uint32_t extraLen, extraPos;
    int64_t data = unzLocal(a, &extraLen, &extraPos);
    if (data < 0)
        return (int)data;
    unzMemberTy *m = (unzMemberTy *)_memAllocClr(sizeof(unzMemberTy));
    if (!m)
        return ERR_NO_MEM;
    m->buf = (uint8_t *)_memAlloc(GZ_BUF);
    if (!m->buf) {
        _memFree(m);
        return ERR_INTERNAL;
    }
    const unzFileInfoTy *i = &a->cur.info;
    m->method = i->method;
    if (m->method) {
        gzStreamInit(&m->zs);
        // Negative window bits make zlib expect raw deflate data with no zlib header, as ZIP
        // members carry.
        int r = inflateInit2(&m->zs, -MAX_WBITS);
        if (r != Z_OK) {
            _memFree(m->buf);
            _memFree(m);
            return gzCode(r);
        }
        m->inflating = 1;
    }
    m->crcWant = i->crc;
    m->crc = crc32(0, Z_NULL, 0);
    m->pos = (uint32_t)data;
    m->restComp = i->compSize;
    m->restUncomp = i->uncompSize;
    m->extraPos = extraPos;
    m->extraLen = extraLen;
    m->arch = a;
    // New streams go on the front of the archive's list, where unzClose and unzMemberFree find
    // them.
    m->next = a->members;
    a->members = m;
    *out = m;
    return 0;
}

int unzCurrFileOpen(unzTy *a)
{
    if (unzBad(a))
        return ERR_BAD_ARG;
    // A previous unzCurrFileOpen member is closed and its CRC result dropped; a byName stream is
    // only displaced from open and stays on the list.
    if (a->open && !a->open->byName)
        unzCurrFileClose(a);
    unzMemberTy *m;
    int r = unzMemberNew(a, &m);
    if (r == 0)
        a->open = m;
    return r;
}

static int unzMemberBad(const unzMemberTy *m)
{
    // Also refuses streams whose archive was closed.
    return gzNoHandle(m) || !m->arch;
}

int unzFileRdRec(unzMemberTy *m, void *buf, uint32_t len)
{
    if (unzMemberBad(m) || (!buf && len))
        return ERR_BAD_ARG;
    if (!m->buf)
        return ERR_PATH_NOT_FOUND;
    // Clamping to restUncomp never delivers past the size in the directory. With 40 bytes left, a
    // request for 100 returns 40, and the next call returns 0.
    if (len > m->restUncomp)
        len = m->restUncomp;
    uint8_t *out = (uint8_t *)buf;
    uint32_t got = 0;
    int err = 0;
    // Works on a local copy of avail_in and stores it back after the loop, so leftover input in
    // buf carries over to the next call.
    uInt availIn = m->zs.avail_in;
    while (got < len) {
        // Refills from the archive only when the buffer is empty and compressed bytes remain.
        if (availIn == 0 && m->restComp > 0) {
            uint32_t n = m->restComp < GZ_BUF ? m->restComp : GZ_BUF;
            if (unzRdAt(m->arch, m->pos, m->buf, n)) {
                err = ERR_READ;
                break;
            }
            m->pos += n;
            m->restComp -= n;
            m->zs.next_in = m->buf;
            availIn = n;
        }
        uint32_t n;
        if (m->method == 0) {
            n = availIn < len - got ? availIn : len - got;
            // No input left before the directory's size was reached means truncated stored data.
            if (n == 0) {
                err = ERR_DATA;
                break;
            }
            memcpy(out + got, m->zs.next_in, n);
            m->zs.next_in += n;
            availIn -= n;
        } else {
            m->zs.avail_in = availIn;
            m->zs.next_out = out + got;
            m->zs.avail_out = len - got;
            int r = inflate(&m->zs, Z_SYNC_FLUSH);
            availIn = m->zs.avail_in;
            n = len - got - m->zs.avail_out;
            // The stream ended but the directory still expects more bytes.
            if (r == Z_STREAM_END && m->restUncomp - n > 0)
                err = ERR_DATA;   /* the data ends before the size the directory gives */
            else if (r == Z_BUF_ERROR || (r == Z_OK && n == 0 && availIn == 0 && m->restComp == 0))
                err = ERR_DATA;
            else if (r != Z_OK && r != Z_STREAM_END)
                err = gzCode(r);
        }
        // The running CRC covers exactly the bytes handed to the caller, and unzFileClose compares
        // it.
        if (n)
            m->crc = crc32(m->crc, out + got, n);
        m->restUncomp -= n;
        m->delivered += n;
        got += n;
        if (err)
            break;
    }
    m->zs.avail_in = availIn;
    // Bytes already delivered are returned first; an error is returned only when a call delivers
    // nothing.
    if (err && got == 0)
        return err;
    return (int)got;
}

int unzFileTell(unzMemberTy *m)
{
    if (unzMemberBad(m))
        return ERR_BAD_ARG;
    // Counts uncompressed bytes delivered so far.
    return (int)m->delivered;
}

int unzFileSeek(unzMemberTy *m, int offset, int)
{
    (void)m;
    return offset;
}

int unzFileClose(unzMemberTy *m)
{
    if (gzNoHandle(m))
        return ERR_BAD_ARG;
    // The CRC is checked only after every byte was delivered; closing early returns 0.
    int r = m->restUncomp == 0 && m->crc != m->crcWant ? ERR_CRC : 0;
    unzTy *a = m->arch;
    // Even after the archive was closed the stream is freed here; when the archive is still open,
    // a byName stream restores the position saved when it was opened.
    if (a && m->byName)
        a->cur = m->saved;
    unzMemberFree(m);
    return r;
}

unzMemberTy *unzFileOpen(const char *name)
{
    unzTy *a = unz_curr;
    if (!a) {
        exc_vars.code = ERR_BAD_ARG;
        return NULL;
    }
    unzPosTy saved = a->cur;
    // The lookup uses caseMode 0, which ignores ASCII case.
    int r = unzCurrFileFind(a, name, 0);
    unzMemberTy *m = NULL;
    if (r == 0)
        r = unzMemberNew(a, &m);
    if (r) {
        a->cur = saved;
        exc_vars.code = r;
        return NULL;
    }
    m->byName = 1;
    m->saved = saved;
    // The stream also becomes the archive's open member, so the unzCurrFile* forms act on it, and
    // unzCurrFileClose would close it.
    a->open = m;
    return m;
}

unzMemberTy *unzFileOpenMd(const char *name, int)
{
    return unzFileOpen(name);
}

/* ---- the unzCurrFile* forms: the archive's open member ---- */

int unzCurrFileRdRec(unzTy *a, void *buf, uint32_t len)
{
    return unzBad(a) || !a->open ? ERR_BAD_ARG : unzFileRdRec(a->open, buf, len);
}

int unzCurrFileEof(unzTy *a)
{
    if (unzBad(a) || !a->open)
        return ERR_BAD_ARG;
    // 1 once every uncompressed byte was delivered, 0 before.
    return a->open->restUncomp == 0 ? 1 : 0;
}

int unzCurrFileTell(unzTy *a)
{
    return unzBad(a) || !a->open ? ERR_BAD_ARG : unzFileTell(a->open);
}

int unzCurrFileClose(unzTy *a)
{
    return unzBad(a) || !a->open ? ERR_BAD_ARG : unzFileClose(a->open);
}

int unzCurrFileRdLocExtraFld(unzTy *a, void *buf, uint32_t size)
{
    if (unzBad(a) || !a->open)
        return ERR_BAD_ARG;
    const unzMemberTy *m = a->open;
    // A NULL buffer asks for the local extra field's length.
    if (!buf)
        return (int)m->extraLen;
    uint32_t n = m->extraLen < size ? m->extraLen : size;
    // extraPos is archive-relative, so unzRdAt adds the shift.
    if (n && unzRdAt(a, m->extraPos, buf, n))
        return ERR_READ;
    return (int)n;
}
