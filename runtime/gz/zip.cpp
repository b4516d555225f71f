/* ZIP writing, and the signatures shared with the reader. */
#include "runtime/gz/gz_internal.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"

#include <string.h>

/* The signatures, kept XOR-ed with a mask so that none stands in the binary as
   it is written to archives: plain local, central, end; then the obscured ones. */
static const uint32_t zip_sig_mask = 0x5EC7A1B3;
// Indexed by zipSig as which plus three for the obscured set, so both triples must keep the same
// local, central, end order.
static const uint32_t zip_sig_stored[6] = {
    0x04034B50 ^ 0x5EC7A1B3, 0x02014B50 ^ 0x5EC7A1B3, 0x06054B50 ^ 0x5EC7A1B3,
    0x0403584F ^ 0x5EC7A1B3, 0x0201584F ^ 0x5EC7A1B3, 0x0605584F ^ 0x5EC7A1B3,
};

// Unmasks one signature; which selects local, central or end and must lie in 0-2 for the index to
// stay inside the six entries, while a nonzero obscured moves to the second triple.
uint32_t zipSig(int which, int obscured)
{
    return zip_sig_stored[which + (obscured ? 3 : 0)] ^ zip_sig_mask;
}

// The byte each name byte is XOR-ed with in an obscured member; zipFileCreate applies it once, to
// the bytes both headers share.
uint8_t zipNameKey(void)
{
    return 0x5A;
}

// Fixed sizes of the local header, central header and end record, and the largest value a 16-bit
// length field holds.
enum { ZIP_LOCAL_LEN = 30, ZIP_CENTRAL_LEN = 46, ZIP_END_LEN = 22, ZIP_FIELD_MAX = 0xFFFF };

// One archive being written: the central directory grows in memory across members and reaches the
// file only in zipClose, while the open member's central header waits in hdr until zipFileClose
// fills in its CRC and sizes.
struct zipTy {
    FILE *f;
    uint32_t begin;             /* file offset where the archive starts */
    uint8_t *central;           /* the central directory built so far */
    uint32_t centralLen, centralCap;
    uint32_t nEntries;
    int inFile;                 /* a member is open */
    uint32_t localPos;          /* its local header, file offset */
    uint8_t *hdr;               /* its central header */
    uint32_t hdrLen;
    // 0 for stored or Z_DEFLATED; it picks the copy path or the zlib path in zipFileWrRec.
    uint32_t method;
    // Set only after deflateInit2 succeeds, so zipFileClose calls deflateEnd only on an
    // initialised stream.
    int deflating;
    z_stream zs;
    // CRC-32 of the uncompressed data, restarted by each zipFileCreate.
    uint32_t crc;
    uint32_t inLen, outLen;     /* data bytes and stored bytes */
    int obscured;               /* of the last member created */
    uint32_t used;              /* bytes in buf */
    uint8_t buf[GZ_BUF];
};

static int zipBad(const zipTy *z)
{
    return gzNoHandle(z);
}

// With append an existing file is kept and the archive starts at its end; begin records that
// offset so every offset put into headers counts from the archive, not the file. A missing file,
// or append off, falls back to creating one, and if seeking fails the handle is freed again.
zipTy *zipCreate(const char *path, int append)
{
    if (!path)
        return NULL;
    /* "r+b" rather than "ab": local headers are rewritten in place when a member closes */
    FILE *f = append ? gzFOpen(path, "r+b") : NULL;
    if (!f)
        f = gzFOpen(path, append ? "w+b" : "wb");
    if (!f)
        return NULL;
    zipTy *z = (zipTy *)_memAllocClr(sizeof(zipTy));
    long begin;
    if (!z || fseek(f, 0, SEEK_END) != 0 || (begin = ftell(f)) < 0) {
        _memFree(z);
        fclose(f);
        return NULL;
    }
    z->f = f;
    z->begin = (uint32_t)begin;
    return z;
}

/* The DOS date of a member: the record's word, else built from its fields. */
static uint32_t zipDosDate(const zipFileInfoTy *info)
{
    if (!info)
        return 0;
    if (info->dosDate)
        return info->dosDate;
    const zipTmTy *t = &info->tmz;
    uint32_t year = t->year;
    // A full year and a year counted from 1900 both become years since 1980; smaller values pass
    // through unchanged before the 7-bit mask.
    if (year >= 1980)
        year -= 1980;
    else if (year >= 80)
        year -= 80;
    // mon counts from 0, hence the +1; the day takes bits 0-4, the month 5-8, the year 9-15.
    uint32_t date = t->mday + 32 * (t->mon + 1) + 512 * (year & 0x7F);
    // Seconds are halved, so an odd second is lost: 13:05:31 gives 15 + 32*5 + 2048*13 = 15 + 160
    // + 26624 = 26799.
    uint32_t time = t->sec / 2 + 32 * t->min + 2048 * t->hour;
    return (date & 0xFFFF) << 16 | (time & 0xFFFF);
}

// A zero length succeeds without calling fwrite, so callers may pass NULL data with length 0, as
// zipFileCreate does for absent extra fields.
static int zipWrite(zipTy *z, const void *p, uint32_t n)
{
    return n == 0 || fwrite(p, 1, n, z->f) == n ? 0 : ERR_WRITE;
}

/* Writes the output buffer; 0 or -20. */
static int zipFlush(zipTy *z)
{
    int r = zipWrite(z, z->buf, z->used);
    // outLen counts every byte leaving the buffer, so a member's stored size is right only if all
    // its output passes through here.
    z->outLen += z->used;
    z->used = 0;
    return r;
}

// Starts a member: closes any open one, builds its central header in memory, writes a local header
// whose CRC and size fields stay zero until zipFileClose patches them, then the name and local
// extra field. ZIP_OBSCURED rides in method as an extra bit; once it is stripped only 0 or
// Z_DEFLATED is accepted. After a failure z holds no open member, though bytes may already be in
// the file.
int zipFileCreate(zipTy *z, const char *name, const zipFileInfoTy *info, const void *extraLocal,
                  uint32_t extraLocalLen, const void *extraGlobal, uint32_t extraGlobalLen,
                  const char *comment, int method, int level)
{
    if (zipBad(z))
        return ERR_BAD_ARG;
    int obscured = (method & ZIP_OBSCURED) != 0;
    method &= ~ZIP_OBSCURED;
    if (method != 0 && method != Z_DEFLATED)
        return ERR_BAD_ARG;
    if (!name)
        name = "-";
    if (!comment)
        comment = "";
    uint32_t nameLen = (uint32_t)strlen(name), commentLen = (uint32_t)strlen(comment);
    if (!extraLocal)
        extraLocalLen = 0;
    if (!extraGlobal)
        extraGlobalLen = 0;
    // Each length must fit a 16-bit header field; nothing is truncated.
    if (nameLen > ZIP_FIELD_MAX || commentLen > ZIP_FIELD_MAX || extraLocalLen > ZIP_FIELD_MAX ||
        extraGlobalLen > ZIP_FIELD_MAX)
        return ERR_BAD_ARG;
    if (z->inFile) {
        int r = zipFileClose(z);
        if (r)
            return r;
    }
    // The member's local header goes at the current position; that offset minus begin goes into
    // the central header.
    long pos = ftell(z->f);
    if (pos < 0)
        return ERR_WRITE;
    // Level 8 or 9 sets bit 1, level 2 sets bit 2, level 1 sets both; the same flag goes into both
    // headers.
    uint32_t flag = level == 8 || level == 9 ? 2 : level == 2 ? 4 : level == 1 ? 6 : 0;
    uint32_t date = zipDosDate(info);

    // One block holds the fixed part followed by name, extra field and comment, laid out as it
    // will be copied into the directory.
    z->hdrLen = ZIP_CENTRAL_LEN + nameLen + extraGlobalLen + commentLen;
    z->hdr = (uint8_t *)_memAllocClr(z->hdrLen);
    if (!z->hdr)
        return ERR_INTERNAL;
    uint8_t *h = z->hdr;
    gzPut32(h, zipSig(ZIP_SIG_CENTRAL, obscured));
    gzPut16(h + 4, 0);                 /* made by */
    gzPut16(h + 6, 20);                /* needed */
    gzPut16(h + 8, flag);
    gzPut16(h + 10, (uint32_t)method);
    gzPut32(h + 12, date);
    gzPut16(h + 28, nameLen);
    gzPut16(h + 30, extraGlobalLen);
    gzPut16(h + 32, commentLen);
    gzPut16(h + 36, info ? info->intAttr : 0);
    gzPut32(h + 38, info ? info->extAttr : 0);
    gzPut32(h + 42, (uint32_t)pos - z->begin);
    uint8_t *hn = h + ZIP_CENTRAL_LEN;
    // Names are XOR-ed here only; the local header is written from these bytes, so both headers
    // agree.
    for (uint32_t i = 0; i < nameLen; i++)
        hn[i] = (uint8_t)name[i] ^ (obscured ? zipNameKey() : 0);
    if (extraGlobalLen)
        memcpy(hn + nameLen, extraGlobal, extraGlobalLen);
    memcpy(hn + nameLen + extraGlobalLen, comment, commentLen);

    uint8_t l[ZIP_LOCAL_LEN] = {0};
    gzPut32(l, zipSig(ZIP_SIG_LOCAL, obscured));
    gzPut16(l + 4, 20);
    gzPut16(l + 6, flag);
    gzPut16(l + 8, (uint32_t)method);
    gzPut32(l + 10, date);
    gzPut16(l + 26, nameLen);
    gzPut16(l + 28, extraLocalLen);
    int r = zipWrite(z, l, sizeof l);
    if (!r)
        r = zipWrite(z, hn, nameLen);  /* the name bytes as the central header holds them */
    if (!r)
        r = zipWrite(z, extraLocal, extraLocalLen);
    if (!r && method == Z_DEFLATED) {
        gzStreamInit(&z->zs);
        // The negative window size gives raw deflate data with no zlib header or trailer; level
        // goes to zlib as given.
        int zr = deflateInit2(&z->zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (zr != Z_OK)
            r = gzCode(zr);
        else
            z->deflating = 1;
    }
    // hdr is dropped so that z is left with no open member.
    if (r) {
        _memFree(z->hdr);
        z->hdr = NULL;
        return r;
    }
    z->localPos = (uint32_t)pos;
    z->method = (uint32_t)method;
    // crc32 with a null buffer returns the initial CRC value.
    z->crc = crc32(0, Z_NULL, 0);
    z->inLen = z->outLen = z->used = 0;
    z->obscured = obscured;
    z->inFile = 1;
    return 0;
}

// Adds data to the open member: CRC and inLen cover the caller's bytes, stored data is copied into
// buf, deflated data goes through zlib into buf, and buf is written each time it fills.
int zipFileWrRec(zipTy *z, const void *buf, uint32_t len)
{
    if (zipBad(z) || !z->inFile || (!buf && len))
        return ERR_BAD_ARG;
    if (!len)
        return 0;   /* crc32 of a NULL buffer would restart the CRC */
    const uint8_t *p = (const uint8_t *)buf;
    z->crc = crc32(z->crc, p, len);
    z->inLen += len;
    if (z->method == 0) {
        while (len) {
            // Copies at most the room left: with 100 bytes free and len 250, it takes 100,
            // flushes, then continues with the other 150.
            uint32_t n = GZ_BUF - z->used < len ? GZ_BUF - z->used : len;
            memcpy(z->buf + z->used, p, n);
            z->used += n;
            p += n;
            len -= n;
            if (z->used == GZ_BUF && zipFlush(z))
                return ERR_WRITE;
        }
        return 0;
    }
    z->zs.next_in = (Bytef *)p;
    z->zs.avail_in = len;
    // The loop ends once zlib has taken all input; zlib may still hold some of it as pending
    // output until zipFileClose finishes the stream.
    while (z->zs.avail_in) {
        z->zs.next_out = z->buf + z->used;
        z->zs.avail_out = GZ_BUF - z->used;
        int r = deflate(&z->zs, Z_NO_FLUSH);
        // zlib lowered avail_out by what it wrote, so used is recomputed from it.
        z->used = GZ_BUF - z->zs.avail_out;
        if (r != Z_OK)
            return gzCode(r);
        if (z->used == GZ_BUF && zipFlush(z))
            return ERR_WRITE;
    }
    return 0;
}

// Ends the open member: drains zlib with Z_FINISH or writes buffered stored data, puts CRC, stored
// size and data size into the central header at offset 16, appends that header to the directory,
// then seeks to offset 14 of the local header to write the same 12 bytes. On error the member
// still counts as closed but stays out of the directory.
int zipFileClose(zipTy *z)
{
    if (zipBad(z) || !z->inFile)
        return ERR_BAD_ARG;
    int err = 0;
    if (z->deflating) {
        // Z_FINISH repeats until Z_STREAM_END, writing buf whenever it fills and once more at the
        // end so the last partial buffer reaches the file.
        for (int r = Z_OK; r != Z_STREAM_END && !err;) {
            z->zs.next_in = NULL;
            z->zs.avail_in = 0;
            z->zs.next_out = z->buf + z->used;
            z->zs.avail_out = GZ_BUF - z->used;
            r = deflate(&z->zs, Z_FINISH);
            z->used = GZ_BUF - z->zs.avail_out;
            if (r != Z_OK && r != Z_STREAM_END)
                err = gzCode(r);
            else if ((z->used == GZ_BUF || r == Z_STREAM_END) && zipFlush(z))
                err = ERR_WRITE;
        }
        deflateEnd(&z->zs);
        z->deflating = 0;
    } else if (zipFlush(z)) {
        err = ERR_WRITE;
    }
    z->inFile = 0;
    uint8_t sizes[12];
    gzPut32(sizes, z->crc);
    gzPut32(sizes + 4, z->outLen);
    gzPut32(sizes + 8, z->inLen);
    memcpy(z->hdr + 16, sizes, 12);
    if (!err && z->centralLen + z->hdrLen > z->centralCap) {
        // Rounds up to a multiple of 4096: centralLen 4000 plus hdrLen 150 is 4150, and (4150 +
        // 4095) & ~4095 is 8192.
        uint32_t cap = (z->centralLen + z->hdrLen + 4095) & ~4095u;
        uint8_t *c = (uint8_t *)_memReAlloc(z->central, cap);
        if (!c)
            err = ERR_NO_MEM;
        else
            z->central = c, z->centralCap = cap;
    }
    if (!err) {
        memcpy(z->central + z->centralLen, z->hdr, z->hdrLen);
        z->centralLen += z->hdrLen;
        z->nEntries++;
    }
    _memFree(z->hdr);
    z->hdr = NULL;
    if (!err) {
        // The end position is saved before patching, since the next member or the directory
        // continues where the data stopped.
        long end = ftell(z->f);
        if (end < 0 || fseek(z->f, (long)z->localPos + 14, SEEK_SET) != 0 || zipWrite(z, sizes, 12) ||
            fseek(z->f, end, SEEK_SET) != 0)
            err = ERR_WRITE;
    }
    return err;
}

// Finishes the archive: closes an open member, writes the directory at the current position, then
// the end record and comment; the file is closed and z freed whatever the result, so z must not be
// used afterwards.
int zipClose(zipTy *z, const char *comment)
{
    if (zipBad(z))
        return ERR_BAD_ARG;
    int err = z->inFile ? zipFileClose(z) : 0;
    if (!comment)
        comment = "";
    uint32_t commentLen = (uint32_t)strlen(comment);
    // An overlong archive comment is cut to 65535 bytes, where a member comment that long is
    // rejected.
    if (commentLen > ZIP_FIELD_MAX)
        commentLen = ZIP_FIELD_MAX;
    long pos = ftell(z->f);
    if (pos < 0)
        err = err ? err : ERR_WRITE;
    if (!err)
        err = zipWrite(z, z->central, z->centralLen);
    uint8_t e[ZIP_END_LEN] = {0};
    // The end record's signature follows whether the last created member was obscured.
    gzPut32(e, zipSig(ZIP_SIG_END, z->obscured));
    // Entries on this disk and in total are the same count, the archive being one file.
    gzPut16(e + 8, z->nEntries);
    gzPut16(e + 10, z->nEntries);
    gzPut32(e + 12, z->centralLen);
    gzPut32(e + 16, (uint32_t)pos - z->begin);
    gzPut16(e + 20, commentLen);
    if (!err)
        err = zipWrite(z, e, sizeof e);
    if (!err)
        err = zipWrite(z, comment, commentLen);
    if (fclose(z->f) != 0 && !err)
        err = ERR_WRITE;
    _memFree(z->central);
    _memFree(z);
    return err;
}
