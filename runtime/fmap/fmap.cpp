/* Mapped files: opening, growth, reads and writes at offsets, lists kept in a file. */
#include "runtime/fmap/fmap.h"
#include "runtime/fmap/fmem.h"
#include "runtime/fmap/fmap_internal.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"
#include "platform/plat_map.h"

#include <errno.h>
#include <string.h>

// Turns a platform error number into a module code. An error number of 0 means the platform gave
// no reason, so it becomes FMAP_E_UNKNOWN rather than success. Space-exhaustion numbers become
// FMAP_E_FULL, permission-like ones FMAP_E_DENIED, and errNoToCode maps the rest. For example,
// ENOSPC from a failed view surfaces as FMAP_E_FULL.
int _fmapErrCode(int err)
{
    switch (err) {
    case 0:
        return FMAP_E_UNKNOWN;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FMAP_E_FULL;
    case EBUSY:
    case EISDIR:
    case EROFS:
    case EPERM:
        return FMAP_E_DENIED;
    default:
        return errNoToCode(err);
    }
}

/* ---- opening and closing ---- */

/* Prepares the record (allocating it for NULL) with a copy of the name; NULL
   when memory runs out (nothing raised yet). */
static fmapTy *begin(fmapTy *rec, const char *name, uint32_t flags)
{
    fmapTy *r = rec;
    if (!r) {
        r = (fmapTy *)_memAllocClr(sizeof(fmapTy));
        if (!r)
            return NULL;
        // A record allocated here is marked so that abandon and fmapClose free it; a caller's
        // record is cleared instead, dropping whatever its fields held.
        flags |= FMAP_F_OWNED;
    } else {
        memset(r, 0, sizeof *r);
    }
    // An fd of -1 before anything opens lets abandon and fmapClose tell whether a descriptor must
    // be closed.
    r->fd = -1;
    r->flags = flags;
    size_t n = strlen(name) + 1;
    r->name = (char *)_memAlloc(n);
    if (!r->name) {
        if (flags & FMAP_F_OWNED)
            _memFree(r);
        return NULL;
    }
    memcpy(r->name, name, n);
    return r;
}

/* Undoes begin and whatever was opened since. */
static void abandon(fmapTy *r)
{
    // Runs on a failed open, so each resource is released only if its step got that far; a
    // caller's record is reset so its fields show nothing open.
    if (r->view)
        platMapUnview(r->view, r->mapped);
    if (r->fd >= 0)
        platMapClose(r->fd);
    _memFree(r->name);
    if (r->flags & FMAP_F_OWNED)
        _memFree(r);
    else
        r->name = NULL, r->view = NULL, r->mapped = 0, r->fd = -1;
}

// Shared open path. It copies the name, opens the file, picks the length to map from the mode, and
// maps it. On any failure it undoes everything through abandon and reports the code in *code
// without raising, so each public opener chooses what to raise.
fmapTy *_fmapOpenCode(fmapTy *rec, const char *name, int how, uint32_t len, uint32_t step, int *code)
{
    *code = 0;
    // Only a read open lacks FMAP_F_WRITABLE; create and update both get it, which is what later
    // lets writes grow the view and close cut the file.
    fmapTy *r = name ? begin(rec, name, how == PLAT_MAP_READ ? 0 : FMAP_F_WRITABLE) : NULL;
    if (!r) {
        *code = name ? FMAP_E_NO_MEM : FMAP_E_ARG;
        return NULL;
    }
    r->step = step;
    int64_t size = 0;
    // Create skips the size query, so size stays 0 and len stays the caller's initial length. Read
    // maps the whole file. Update maps size + step, so a 47-byte file with step 16 maps 63 bytes
    // with used 47.
    if ((r->fd = platMapOpen(name, how)) < 0 || (how != PLAT_MAP_CREATE && (size = platMapSize(r->fd)) < 0)) {
        *code = _fmapErrCode(platMapLastErr());
    } else if (how == PLAT_MAP_READ) {
        /* an empty file cannot be mapped */
        if (size == 0 || size > 0xFFFFFFFFll)
            *code = size ? FMAP_E_RANGE : FMAP_E_OPEN;
        else
            r->used = (uint32_t)size, len = (uint32_t)size;
    } else if (how == PLAT_MAP_UPDATE) {
        // Checked in 64 bits so that size + step cannot wrap the 32-bit length.
        if (size + step > 0xFFFFFFFFll)
            *code = FMAP_E_RANGE;
        else
            r->used = (uint32_t)size, len = (uint32_t)(size + step);
    }
    // A len of 0 (a create with no initial length) leaves the record without a view; the first
    // write maps it through reach.
    if (!*code && len) {
        if ((r->view = (uint8_t *)platMapView(r->fd, len, how != PLAT_MAP_READ, NULL)))
            r->mapped = len;
        else
            *code = _fmapErrCode(platMapLastErr());
    }
    if (*code) {
        abandon(r);
        return NULL;
    }
    return r;
}

fmapTy *fmapOpen(fmapTy *rec, const char *name)
{
    int code;
    fmapTy *r = _fmapOpenCode(rec, name, PLAT_MAP_READ, 0, 0, &code);
    // Only argument and memory failures keep their own code. Every platform failure, an empty or
    // missing file alike, is raised as FMAP_E_OPEN with the name.
    if (!r)
        code == FMAP_E_NO_MEM || code == FMAP_E_ARG ? _excRaise(code) : _excRaiseIo(FMAP_E_OPEN, name);
    return r;
}

fmapTy *fmapCreate(fmapTy *rec, const char *name, uint32_t initLen, uint32_t step, int)
{
    int code;
    fmapTy *r = _fmapOpenCode(rec, name, PLAT_MAP_CREATE, initLen, step, &code);
    // Unlike fmapOpen, the specific code is raised, so a missing folder or a folder given as the
    // name reports its own reason.
    if (!r)
        _excRaise(code);
    return r;
}

fmapTy *fmapAppend(fmapTy *rec, const char *name, uint32_t step, int)
{
    int code;
    fmapTy *r = _fmapOpenCode(rec, name, PLAT_MAP_UPDATE, 0, step, &code);
    if (!r)
        _excRaise(code);
    return r;
}

void fmapClose(fmapTy *rec, uint32_t length)
{
    if (!rec)
        return;
    // The platform's last error is saved and restored, so unmapping and closing do not overwrite
    // the error a caller may still read; fmClose returns it.
    int saved = platMapLastErr();
    if (rec->priv) {
        // priv is cleared before its release runs, so the record no longer points at the released
        // extension.
        fmapPrivTy *p = rec->priv;
        rec->priv = NULL;
        p->release(p);
    }
    if (rec->view)
        platMapUnview(rec->view, rec->mapped);
    rec->view = NULL;
    rec->mapped = 0;
    if (rec->fd >= 0) {
        // Only writable files are cut: to the given length, or else to used, the end of the
        // furthest write, dropping the growth slack the view added past it.
        if (rec->flags & FMAP_F_WRITABLE)
            platMapCut(rec->fd, length ? length : rec->used);
        platMapClose(rec->fd);
        rec->fd = -1;
    }
    _memFree(rec->name);
    rec->name = NULL;
    if (rec->flags & FMAP_F_OWNED)
        _memFree(rec);
    platMapSetLastErr(saved);
}

/* ---- growth ---- */

/* Maps mapped + extra bytes; 0 or the code (not raised). A view in a reserved
   range is replaced where it lies; any other is moved only once the new view
   stands, so a failure leaves the old one as it was. */
static int chgLen(fmapTy *r, uint32_t extra)
{
    if (r->fd < 0)
        return FMAP_E_UNMAPPED;
    if (!(r->flags & FMAP_F_WRITABLE))
        return FMAP_E_DENIED;
    // Keeps mapped + extra within 32 bits; for example, mapped 16 allows at most 0xFFFFFFEF extra.
    if (extra > 0xFFFFFFFFu - r->mapped)
        return FMAP_E_RANGE;
    uint8_t *old = r->view;
    uint32_t oldLen = r->mapped, len = oldLen + extra;
    bool pinned = old && platMapReserved(old);
    if (len == 0)
        return 0;
    uint8_t *v = (uint8_t *)platMapView(r->fd, len, 1, old);
    if (!v) {
        int code = _fmapErrCode(platMapLastErr());
        // A failed pinned remap may already have disturbed the old view at its address. If mapping
        // the old length there again also fails, the record is left without a view rather than
        // pointing at a lost mapping.
        if (pinned && !platMapView(r->fd, oldLen, 1, old)) {
            platMapUnview(old, oldLen);
            r->view = NULL;
            r->mapped = 0;
        }
        return code;
    }
    // Only an unpinned old view is a separate mapping to drop; a pinned one was replaced at the
    // same address.
    if (old && !pinned)
        platMapUnview(old, oldLen);
    r->view = v;
    r->mapped = len;
    return 0;
}

int fmapChgLen(fmapTy *rec, uint32_t extra)
{
    int code = rec ? chgLen(rec, extra) : FMAP_E_UNMAPPED;
    if (code)
        _excRaise(code);
    return code;
}

/* Growth that covers end: by the missing bytes, at least the growth step, but
   within a reserved range when the missing bytes fit there. */
static int reach(fmapTy *r, uint32_t end)
{
    if (end <= r->mapped)
        return 0;
    uint32_t need = end - r->mapped;
    // For example, with mapped 16 and step 16, end 101 needs 85, which exceeds the step, so the
    // view grows to 101. With step 64, end 24 needs only 8, so the step gives 80.
    uint32_t extra = need > r->step ? need : r->step;
    // Near the 4 GiB limit the step is given up and only the missing bytes are asked for.
    if (extra > 0xFFFFFFFFu - r->mapped)
        extra = need;
    uint32_t room = r->view ? platMapReserved(r->view) : 0;
    // When the step would overrun the reserved room but the missing bytes fit, growth stops at the
    // room's end, so the view stays where it is.
    if (room && r->mapped + extra > room && r->mapped + need <= room)
        extra = room - r->mapped;
    return chgLen(r, extra);
}

int _fmapReach(fmapTy *rec, uint32_t end) { return reach(rec, end); }

int _fmapPlace(fmapTy *rec, void *base)
{
    if (rec->fd < 0 || !rec->view)
        return FMAP_E_UNMAPPED;
    uint8_t *v = (uint8_t *)platMapView(rec->fd, rec->mapped, (rec->flags & FMAP_F_WRITABLE) != 0, base);
    if (!v)
        return _fmapErrCode(platMapLastErr());
    // When the platform put the view at base, the old mapping is dropped; mapped is unchanged
    // because the same length is mapped.
    if (v != rec->view)
        platMapUnview(rec->view, rec->mapped);
    rec->view = v;
    return 0;
}

/* ---- access ---- */

/* A record without a view, except a writable open one that has not mapped yet. */
static bool unmapped(const fmapTy *r)
{
    // A writable open record with no view counts as mapped, so the first write to a file created
    // empty can map it through reach.
    return !r || (!r->view && !((r->flags & FMAP_F_WRITABLE) && r->fd >= 0));
}

// rd raises on any nonzero value, while wr tests each bit. The underscore write forms pass only
// RAISE_GROWTH: they return the unmapped code silently but still raise growth failures.
enum { RAISE_UNMAPPED = 1, RAISE_GROWTH = 2 };

/* Reads n bytes at offset into dst (NULL: skip); 0, FMAP_E_EOF or FMAP_E_UNMAPPED. */
static int rd(fmapTy *r, uint32_t offset, void *dst, uint32_t n, int raise)
{
    if (unmapped(r)) {
        if (raise)
            _excRaise(FMAP_E_UNMAPPED);
        return FMAP_E_UNMAPPED;
    }
    if (offset == FMAP_POS)
        offset = r->pos;
    uint64_t end = (uint64_t)offset + n;
    // The position moves to offset + n even when the read fails, kept to 32 bits: offset
    // 0xFFFFFFF0 and n 0x20 leave pos at 0x10.
    r->pos = (uint32_t)end;
    // The bound is mapped, not used, and FMAP_E_EOF is returned without a raise even by the
    // checked forms.
    if (end > r->mapped)
        return FMAP_E_EOF;
    if (dst && n)
        memcpy(dst, r->view + offset, n);
    return 0;
}

/* Writes n bytes (src NULL: none) at offset, growing the view; 0 or a code. */
static int wr(fmapTy *r, uint32_t offset, const void *src, uint32_t n, int raise)
{
    if (unmapped(r)) {
        if (raise & RAISE_UNMAPPED)
            _excRaise(FMAP_E_UNMAPPED);
        return FMAP_E_UNMAPPED;
    }
    // A write to a read-only record is dropped and reports success, leaving pos and used
    // untouched.
    if (!(r->flags & FMAP_F_WRITABLE))
        return 0;
    if (offset == FMAP_POS)
        offset = r->pos;
    if (n > 0xFFFFFFFFu - offset) {
        if (raise & RAISE_GROWTH)
            _excRaise(FMAP_E_RANGE);
        return FMAP_E_RANGE;
    }
    uint32_t end = offset + n;
    int code = reach(r, end);
    if (code) {
        if (raise & RAISE_GROWTH)
            _excRaise(code);
        return code;
    }
    // memmove tolerates a source that overlaps the view.
    if (src && n)
        memmove(r->view + offset, src, n);
    // used only grows: a write at 40..48 and then one at 4..8 leaves used at 48 and pos at 8.
    if (end > r->used)
        r->used = end;
    r->pos = end;
    return 0;
}

int fmapRdRec(fmapTy *rec, uint32_t offset, void *dst, uint32_t n) { return rd(rec, offset, dst, n, 1); }

uint8_t fmapRdByte(fmapTy *rec, uint32_t offset)
{
    // Raises when there is no view but returns 0 both then and past the end; the underscore forms
    // return the code instead.
    uint8_t v = 0;
    return rd(rec, offset, &v, 1, 1) ? 0 : v;
}

uint32_t fmapRdWo32(fmapTy *rec, uint32_t offset)
{
    uint32_t v = 0;
    return rd(rec, offset, &v, 4, 1) ? 0 : v;
}

int _fmapRdByte(fmapTy *rec, uint32_t offset, uint8_t *out) { return rd(rec, offset, out, 1, 0); }
int _fmapRdWo16(fmapTy *rec, uint32_t offset, uint16_t *out) { return rd(rec, offset, out, 2, 0); }
int _fmapRdWo32(fmapTy *rec, uint32_t offset, uint32_t *out) { return rd(rec, offset, out, 4, 0); }

int fmapWrRec(fmapTy *rec, uint32_t offset, const void *src, uint32_t n)
{
    return wr(rec, offset, src, n, RAISE_UNMAPPED | RAISE_GROWTH);
}

int fmapWrByte(fmapTy *rec, uint32_t offset, int value)
{
    uint8_t b = (uint8_t)value;
    return wr(rec, offset, &b, 1, RAISE_UNMAPPED | RAISE_GROWTH);
}

int fmapWrWo32(fmapTy *rec, uint32_t offset, uint32_t value)
{
    return wr(rec, offset, &value, 4, RAISE_UNMAPPED | RAISE_GROWTH);
}

int _fmapWrByte(fmapTy *rec, uint32_t offset, int value)
{
    uint8_t b = (uint8_t)value;
    return wr(rec, offset, &b, 1, RAISE_GROWTH);
}

int _fmapWrWo16(fmapTy *rec, uint32_t offset, uint32_t value)
{
    uint16_t w = (uint16_t)value;
    return wr(rec, offset, &w, 2, RAISE_GROWTH);
}

int _fmapWrWo32(fmapTy *rec, uint32_t offset, uint32_t value) { return wr(rec, offset, &value, 4, RAISE_GROWTH); }

int fmapUpdate(fmapTy *rec, uint32_t offset, uint32_t n)
{
    // Here FMAP_POS means the used length, not the position, so the call appends n bytes without
    // writing them: used 2 and n 10 give used and pos 12.
    if (!unmapped(rec) && offset == FMAP_POS)
        offset = rec->used;
    return wr(rec, offset, NULL, n, RAISE_UNMAPPED | RAISE_GROWTH);
}

void *fmapBase(fmapTy *rec) { return rec ? rec->view : NULL; }
uint32_t fmapLen(fmapTy *rec) { return rec ? rec->used : 0; }
char *fmapName(fmapTy *rec) { return rec ? rec->name : NULL; }
// fmemName is the same function under a second symbol, through the GCC/Clang alias attribute.
char *fmemName(fmapTy *rec) __attribute__((alias("fmapName")));

/* ---- lists kept in a file ---- */

uint32_t fmapLstIns(fmapTy *rec, uint32_t head, uint32_t node)
{
    uint32_t first = 0;
    // Inserts in front: node's first word takes the old first node, then the head word takes node,
    // so inserting 16, 32 and 48 yields 48, 32, 16.
    int code = rd(rec, head, &first, 4, 0);
    if (!code)
        code = wr(rec, node, &first, 4, 0);
    // The head is written last, so a failure never leaves it pointing at a node whose link was not
    // written.
    if (!code)
        code = wr(rec, head, &node, 4, 0);
    if (code) {
        _excRaise(code);
        return (uint32_t)-1;
    }
    return node;
}

uint32_t fmapLstDel(fmapTy *rec, uint32_t head, uint32_t node)
{
    // link is the offset of the word that points at cur: the head word first, then each earlier
    // node's first word.
    uint32_t link = head, cur = 0;
    int code = rd(rec, head, &cur, 4, 0);
    /* A damaged list may loop: no list holds more nodes than the view has words. */
    for (uint32_t left = unmapped(rec) ? 0 : rec->mapped / 4 + 1; !code && cur && left; left--) {
        uint32_t next = 0;
        code = rd(rec, cur, &next, 4, 0);
        // Unlinking writes node's successor into that word; node's own link word is left as it
        // was.
        if (!code && cur == node) {
            code = wr(rec, link, &next, 4, 0);
            break;
        }
        link = cur;
        cur = next;
    }
    // Returns the head's first node after the change. Deleting 32 from 48, 32, 16 returns 48; a
    // node not in the list changes nothing and still returns the first.
    uint32_t first = 0;
    if (!code)
        code = rd(rec, head, &first, 4, 0);
    if (code) {
        _excRaise(code);
        return (uint32_t)-1;
    }
    return first;
}
