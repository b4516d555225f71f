/* The record stream: a file-like front (open, read, write, seek, tell, close) over a mapped file. */
#include "runtime/fmap/fmap.h"
#include "runtime/io/io.h"
#include "platform/plat_map.h"

/* Growth step of the stream's writable files. */
enum { FM_STEP = 16 };

fmapTy *fmOpen(const char *name) { return fmapOpen(NULL, name); }

fmapTy *fmOpenMd(const char *name, int mode)
{
    if (!(mode & (IO_MD_WR | IO_MD_CREATE)))
        return fmapOpen(NULL, name);
    if (mode & IO_MD_APPEND)
        return fmapAppend(NULL, name, FM_STEP, 1);
    return fmapCreate(NULL, name, 0, FM_STEP, 1);
}

fmapTy *fmCreate(const char *name) { return fmapCreate(NULL, name, 0, FM_STEP, 1); }

int fmRdRec(fmapTy *rec, void *buf, int n)
{
    if (n < 0)
        return FMAP_E_ARG;
    int code = fmapRdRec(rec, FMAP_POS, buf, (uint32_t)n);
    return code ? code : n;
}

/* A stream that cannot be written says so instead of counting the bytes as written. */
int fmWrRec(fmapTy *rec, const void *buf, int n)
{
    if (n < 0)
        return FMAP_E_ARG;
    if (rec && rec->fd >= 0 && !(rec->flags & FMAP_F_WRITABLE))
        return FMAP_E_DENIED;
    int code = fmapWrRec(rec, FMAP_POS, buf, (uint32_t)n);
    return code ? code : n;
}

/* The end of a stream is the end of its data: a writable file's view runs past it. */
long fmSeek(fmapTy *rec, long offset, int whence)
{
    if (!rec)
        return FMAP_E_UNMAPPED;
    uint32_t base = whence == 0 ? 0 : whence == 1 ? rec->pos : rec->used;
    rec->pos = base + (uint32_t)offset;
    return (long)rec->pos;
}

long fmTell(fmapTy *rec) { return rec ? (long)rec->pos : FMAP_E_UNMAPPED; }

int fmClose(fmapTy *rec)
{
    fmapClose(rec, 0);
    return platMapLastErr();
}
