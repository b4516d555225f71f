/* The collectors' output: the log lines, the error output with its fatal ends,
   and the reports of roots and segments. */
#include "runtime/gc/gc_internal.h"
#include "runtime/exc/log.h"
#include "runtime/str/pr.h"

#include <stdlib.h>

enum { ERR_BUF = 1024 };

void _gcLog(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Each log line is formatted by logPrA from the caller's arguments.
    logPrA(fmt, ap);
    va_end(ap);
}

/* The formatted text in a bounded buffer; running past its end is the
   buffer's trailing marker clobbered. */
typedef struct errBufTy {
    char text[ERR_BUF];
    size_t len;
    // Set once a character had to be dropped. errPrA treats that as fatal.
    int over;
} errBufTy;

static int errPut(void *out, int ch)
{
    errBufTy *b = (errBufTy *)out;
    // One byte is held back for the terminating zero that errPrA writes, so text holds at most
    // ERR_BUF - 1 characters.
    if (b->len < sizeof b->text - 1) b->text[b->len++] = (char)ch;
    else b->over = 1;
    return 0;
}

[[noreturn]] static void quit(const char *text)
{
    // Writes straight to stderr and aborts, bypassing the log, when the error path itself fails.
    fputs(text, stderr);
    fputs("\n", stderr);
    fflush(stderr);
    abort();
}

static void errPrA(gcStTy *g, const char *fmt, va_list ap)
{
    // Formatting into a buffer first lets an over-long message be caught before anything is
    // written. The text then goes to stderr and, when the log is not a terminal, also to the log
    // file. A short write to either ends the process.
    errBufTy b;
    b.len = 0;
    b.over = 0;
    _prA(&b, errPut, fmt, PR_KIND_NO_CR, ap);
    b.text[b.len] = 0;
    if (b.over) {
        char t[64];
        snprintf(t, sizeof t, "%sErrPr clobbered stack", g->cfg->name);
        quit(t);
    }
    if (fputs(b.text, stderr) < 0 || fflush(stderr) != 0) quit("write to stderr failed");
    if (!logIsTty() && logWrStr(b.text) != (int)b.len) quit("write to log file failed");
}

void _gcErrPr(gcStTy *g, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    errPrA(g, fmt, ap);
    va_end(ap);
}

void _gcAbort(gcStTy *g, const char *fmt, ...)
{
    char text[ERR_BUF];
    va_list ap;
    va_start(ap, fmt);
    // The message is formatted once with vsnprintf, which truncates it to fit the buffer, and then
    // passes to _gcErrPr as plain text.
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    _gcErrPr(g, "%s\n", text);
    abort();
}

void _gcDie(gcStTy *g, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    errPrA(g, fmt, ap);
    va_end(ap);
    // exit(1) runs the atexit handlers and flushes stdio, which the abort in _gcAbort does not.
    exit(1);
}

void _gcPrObjNotSame(gcStTy *g, const void *p, const void *q)
{
    _gcLog("%sPrObjNotSame: 0x%08lX and 0x%08lX are not in the same object\n", g->cfg->name,
           (unsigned long)(uintptr_t)p, (unsigned long)(uintptr_t)q);
    _gcAbort(g, "%sObjIsSame test failed", g->cfg->name);
}

/* ---- reports ---- */

void _gcPrRoots(gcStTy *g)
{
    _gcLog("Static roots:\n");
    uint32_t total = 0;
    for (int i = 0; i < g->nRoots; i++) {
        const gcRootTy *r = &g->roots[i];
        _gcLog("  0x%08lX - 0x%08lX len %7ld ", (unsigned long)r->lo, (unsigned long)r->hi, (long)(r->hi - r->lo));
        if (r->temp) _gcLog("(temp)");
        _gcLog("\n");
        total += r->hi - r->lo;
    }
    _gcLog("Total len: %lu\n", (unsigned long)g->rootsBytes);
    // Checks rootsBytes the way recount does, but only reports the difference.
    if (total != g->rootsBytes) _gcLog("%s_roots_n_bytes incorrect: %lu!\n", g->cfg->name, (unsigned long)total);
    _gcLog("Exclusions:\n");
    total = 0;
    for (int i = 0; i < g->nExcl; i++) {
        const gcRangeTy *x = &g->excl[i];
        _gcLog("  0x%08lX - 0x%08lX len %lu ", (unsigned long)x->lo, (unsigned long)x->hi, (unsigned long)(x->hi - x->lo));
        _gcLog("\n");
        total += x->hi - x->lo;
    }
    _gcLog("Total len: %lu\n", (unsigned long)total);
}

typedef struct segTotalsTy {
    uint32_t blocks, bytes;
} segTotalsTy;

static void prSeg(gcStTy *, gcSegTy *h, void *arg)
{
    segTotalsTy *t = (segTotalsTy *)arg;
    // The group's length in bytes, and the number of mark bits set.
    uint32_t len = _gcGroupSegs(h) * GC_SEG, marks = 0;
    for (int i = 0; i < GC_SEG_WORDS / 32; i++) marks += (uint32_t)__builtin_popcount(h->marks[i]);
    static const char *const names[GC_KINDS] = {"ATOM       ", "ATOM_NO_GC ", "COMP       ",
                                                "COMP_NO_GC ", "LINK       ", "LINK_NO_GC "};
    _gcLog("  0x%08lX %8ld ", (unsigned long)h->addr, (long)len);
    _gcLog("%s", names[h->kind]);
    _gcLog("%7lu   %lu \n", (unsigned long)h->size * 4, (unsigned long)marks);
    t->blocks++;
    t->bytes += len;
}

void _gcPrAllSegs(gcStTy *g)
{
    // Preparing first lets a report made before any allocation still show sections.
    if (!g->ready) _gcPrepare(g);
    _gcPrRoots(g);
    _gcLog("Heap sections:\n");
    for (int i = 0; i < g->nSect; i++) {
        _gcLog("Section %3ld 0x%08lX - 0x%08lX ", (long)i, (unsigned long)g->sect[i].lo, (unsigned long)g->sect[i].hi);
        _gcLog("len %8lu ", (unsigned long)(g->sect[i].hi - g->sect[i].lo));
        _gcLog("not in black list\n");
    }
    _gcLog("Heap range 0x%08lX - 0x%08lX\n", (unsigned long)mem_info.lowBlk, (unsigned long)mem_info.highBlk);
    _gcLog("Total heap size: %lu\n", (unsigned long)g->heapBytes);
    _gcLog("Free segments:\n");
    uint32_t free = 0;
    for (gcSegTy *h = g->freeSegs; h; h = h->link) {
        // Free groups hold their length in bytes in size, unlike used segments, where size counts
        // words.
        _gcLog("  0x%08lX len %8lu ", (unsigned long)h->addr, (unsigned long)h->size);
        _gcLog("not black listed\n");
        free += h->size;
    }
    _gcLog("Total of %lu bytes on free list\n", (unsigned long)free);
    _gcLog("Segments in use:\n");
    _gcLog("  Addr          len  kind    obj_bytes   n_marks\n");
    segTotalsTy t = {0, 0};
    _gcEachSeg(g, prSeg, &t);
    _gcLog("\nblocks = %lu, n_bytes = %lu\n", (unsigned long)t.blocks, (unsigned long)t.bytes);
}
