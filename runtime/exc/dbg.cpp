/*
 * Builds developer reports as bounded text and shows them through platBox, inside the optional
 * screen hooks set by dbgScrFncSet. dbgMsgBox and _dbgErrMsg compose their text in a txtTy and
 * share dbgMsgBoxShow, whose box_showing flag turns a nested request into a plain system-modal
 * box. In _dbgErrMsg, Retry returns 1 and Abort ends the process. dbgMsgErrMem reports a bad heap
 * check and exits. heapStats sums the used blocks and can also fill a 32-slot histogram of sizes
 * by powers of two.
 */
#include "runtime/exc/dbg.h"
#include "runtime/exc/exc.h"
#include "platform/plat_box.h"
#include "platform/plat_heap.h"
#include "platform/plat_proc.h"

#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { MSG_LEN = 512, TEXT_LEN = 2048 };

static dbgScrFncTy scr_hooks;
static int box_showing;
static int enable_mark;
// err_enable starts as a non-null pointer to a private mark, so reports stay on until
// dbgErrMsgEnable(NULL) turns them off; the old value it returns lets a caller put it back.
static void *err_enable = &enable_mark;

/* A text grown line by line, never past its buffer. */
typedef struct txtTy {
    char buf[TEXT_LEN];
    size_t len;
} txtTy;

static void txtAdd(txtTy *t, const char *s)
{
    // room keeps one byte for the terminator; e.g. with len 2040 it is 7, so a 10-character string
    // adds only its first 7.
    size_t n = strlen(s), room = sizeof t->buf - 1 - t->len;
    if (n > room)
        n = room;
    memcpy(t->buf + t->len, s, n);
    t->len += n;
    t->buf[t->len] = 0;
}

static void txtPr(txtTy *t, const char *fmt, ...)
{
    char line[MSG_LEN];
    va_list a;
    va_start(a, fmt);
    vsnprintf(line, sizeof line, fmt, a);
    va_end(a);
    txtAdd(t, line);
}

/* Long names keep their last keep characters, the first three shown as "...". */
static void txtName(txtTy *t, const char *name, size_t keep)
{
    size_t n = strlen(name);
    if (n > keep) {
        txtAdd(t, "...");
        // For a 70-character name with keep 64 this starts at name + 9, so "..." plus the last 61
        // characters make 64.
        txtAdd(t, name + n - keep + 3);
    } else
        txtAdd(t, name);
}

/* The user's message: MSG_LEN bytes, with a mark when it was cut. */
static void txtMsg(txtTy *t, const char *fmt, va_list args)
{
    char msg[MSG_LEN];
    // vsnprintf returns the length the whole text would have had, so n >= MSG_LEN means msg holds
    // only its first 511 characters.
    int n = vsnprintf(msg, sizeof msg, fmt, args);
    txtAdd(t, msg);
    if (n >= (int)sizeof msg)
        txtAdd(t, "User message too long");
}

static int moduleName(char *buf, size_t n)
{
    return platExePath(buf, n) > 0;
}

void dbgScrFncSet(const dbgScrFncTy *table)
{
    if (table)
        scr_hooks = *table;
    else
        memset(&scr_hooks, 0, sizeof scr_hooks);
}

static int dbgMsgBoxShow(const char *text, const char *caption, unsigned type)
{
    // A box asked for while another is showing skips the owner and the hooks and is forced
    // system-modal with the stop icon.
    if (box_showing)
        return platBox(NULL, text, "Debug Message - SECOND CALL",
                       (type & ~(PLAT_MB_ICONMASK | PLAT_MB_TASKMODAL)) | PLAT_MB_SYSTEMMODAL | PLAT_MB_ICONSTOP |
                           PLAT_MB_SETFOREGROUND);
    void *owner = scr_hooks.Owner ? scr_hooks.Owner(text, caption) : NULL;
    // A box with no modality bit becomes system-modal, and one with no icon gets the stop icon.
    if (!(type & (PLAT_MB_SYSTEMMODAL | PLAT_MB_TASKMODAL)))
        type |= PLAT_MB_SYSTEMMODAL;
    if (!(type & PLAT_MB_ICONMASK))
        type |= PLAT_MB_ICONSTOP;
    type |= PLAT_MB_SETFOREGROUND;
    // The flag is set before BeforeBox runs, so a box opened from inside a hook takes the
    // second-call path.
    box_showing = 1;
    if (scr_hooks.BeforeBox)
        scr_hooks.BeforeBox();
    int b = platBox(owner, text, caption, type);
    if (scr_hooks.AfterBox)
        scr_hooks.AfterBox();
    box_showing = 0;
    return b;
}

int dbgMsgBox(const char *fmt, ...)
{
    txtTy local;
    local.len = 0;
    local.buf[0] = 0;
    va_list a;
    va_start(a, fmt);
    txtMsg(&local, fmt ? fmt : "", a);
    va_end(a);

    char path[1024];
    txtTy cap;
    cap.len = 0;
    cap.buf[0] = 0;
    if (moduleName(path, sizeof path))
        txtName(&cap, path, 64);
    else
        txtAdd(&cap, "Debug Message");
    return dbgMsgBoxShow(local.buf, cap.buf, PLAT_MB_OK | PLAT_MB_ICONINFO);
}

void *dbgErrMsgEnable(void *p)
{
    void *old = err_enable;
    err_enable = p;
    return old;
}

int _dbgErrMsg(const char *srcFile, int line, int code, const char *fmt, ...)
{
    // With reports off, the pending excRaise location is still cleared, as after a shown report,
    // so it is never attached to a later one.
    if (!err_enable) {
        exc_vars.srcFile = NULL;
        return 0;
    }
    txtTy t;
    t.len = 0;
    t.buf[0] = 0;
    char path[1024];
    txtAdd(&t, "Program   : ");
    if (moduleName(path, sizeof path))
        txtName(&t, path, 64);
    else
        txtAdd(&t, "unknown");
    txtAdd(&t, "\n");
    if (srcFile) {
        txtAdd(&t, "File      : ");
        txtName(&t, srcFile, 64);
        txtAdd(&t, "\n");
        if (line > 0)
            txtPr(&t, "Line      : %d\n", line);
    }
    if (exc_vars.srcFile) {
        txtAdd(&t, "excRaise  : ");
        txtName(&t, exc_vars.srcFile, 54);
        txtPr(&t, " %d\n", (int)exc_vars.srcLine);
        exc_vars.srcFile = NULL;
    }
    if (code)
        txtPr(&t, "Error Code: 0x%08lX (%d)\n", (unsigned long)(uint32_t)code, (int)(int16_t)code);
    txtAdd(&t, "\n");
    if (fmt) {
        va_list a;
        va_start(a, fmt);
        txtMsg(&t, fmt, a);
        va_end(a);
        txtAdd(&t, "\n");
    }
    txtAdd(&t, "\n");
    txtAdd(&t, "Press Retry to debug the application");

    if (scr_hooks.BeforeErr)
        scr_hooks.BeforeErr(0);
    int b = dbgMsgBoxShow(t.buf, "Debug Error Message", PLAT_MB_ABORTRETRYIGNORE);
    if (scr_hooks.AfterErr)
        scr_hooks.AfterErr(b);
    // Retry, which the text offers for debugging, returns 1; Ignore and any other button return 0.
    if (b == PLAT_ID_RETRY)
        return 1;
    if (b == PLAT_ID_ABORT) {
        // If the SIGABRT handler returns, the process still exits with -1.
        raise(SIGABRT);
        exit(-1);
    }
    return 0;
}

void dbgMsgErrMem(const char *name, int code, const char *file, int line)
{
    // showing and t are static, so a call made while the box is up just shows the same text again
    // instead of building a new one.
    static int showing;
    static txtTy t;
    static const struct { int code; const char *text; } kNames[] = {
        {-6, "Bad Pointer"}, {-5, "Bad Block End"}, {-4, "Bad Block"}, {-3, "Bad Block Begin"},
    };
    const unsigned type = PLAT_MB_SYSTEMMODAL | PLAT_MB_ICONSTOP | PLAT_MB_SETFOREGROUND;
    // Empty and OK heap-check results are not errors and show nothing.
    if (code == PLAT_HEAP_EMPTY || code == PLAT_HEAP_OK)
        return;
    if (showing) {
        platBox(NULL, t.buf, "Error", type);
        return;
    }
    t.len = 0;
    t.buf[0] = 0;
    if (file)
        txtPr(&t, "File        : %s\nLine        : %d\n", file, line);
    txtAdd(&t, "Memory Error: ");
    const char *known = NULL;
    for (const auto &k : kNames)
        if (k.code == code)
            known = k.text;
    if (known)
        txtAdd(&t, known);
    else
        txtPr(&t, " (%d)\n", code);
    if (name && *name)
        txtPr(&t, "dbg_MEM_MESS%s\n", name);
    showing = 1;
    platBox(NULL, t.buf, "Error", type);
    // For any error code this function does not return: once the box closes the process exits with
    // -1.
    exit(-1);
}

typedef struct walkTy {
    int32_t sum, count;
    int32_t *hist;
} walkTy;

// Counts only used blocks. A size goes to bucket i, the smallest i from 2 to 31 with 2^i >= size.
// Sizes up to 4 land in bucket 2, and 100 lands in bucket 7 (128). Sizes above 2^31 are added to
// sum and count but stay out of the histogram.
static void walkBlock(void *ctx, size_t size, int used)
{
    walkTy *w = (walkTy *)ctx;
    if (!used)
        return;
    w->sum += (int32_t)size;
    w->count++;
    if (w->hist && size <= 0x80000000u) {
        int i = 2;
        while (i < 31 && ((size_t)1 << i) < size)
            i++;
        w->hist[i]++;
    }
}

static int heapStats(const char *name, int32_t *hist, int32_t *sum, int32_t *count)
{
    // A bad heap check goes to dbgMsgErrMem, which exits, so the walk never runs on a heap that
    // failed the check.
    int st = platHeapChk();
    if (st != PLAT_HEAP_EMPTY && st != PLAT_HEAP_OK)
        dbgMsgErrMem(name, st, NULL, 0);
    walkTy w = {0, 0, hist};
    // The histogram is cleared here, so callers need not zero it, but it must have room for 32
    // entries.
    if (hist)
        memset(hist, 0, 32 * sizeof *hist);
    int rc = platHeapWalk(walkBlock, &w);
    // When the platform cannot walk the heap, sum comes from the runtime's totals, count stays 0,
    // and rc still reports ERR_NOT_IMPLEMENTED to the caller.
    if (rc == ERR_NOT_IMPLEMENTED) {
        /* No walk here: the C runtime's totals, without a block count. */
        size_t used;
        platHeapTotals(&used, NULL);
        w.sum = (int32_t)used;
    }
    if (sum) *sum = w.sum;
    if (count) *count = w.count;
    return rc;
}

int dbgMemUsed(int32_t *sum, int32_t *count)
{
    return heapStats("dbgMemUsed", NULL, sum, count);
}

int dbgMemHist(int32_t hist[32], int32_t *sum, int32_t *count)
{
    return heapStats("dbgMemHist", hist, sum, count);
}
