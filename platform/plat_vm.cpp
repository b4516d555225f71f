/*
 * Manages address space with mmap, mprotect and munmap: a reservation is an inaccessible PROT_NONE
 * anonymous mapping, committing changes its protection, and decommitting maps fresh PROT_NONE
 * pages over it. The searches for low or bounded ranges, and region queries, read /proc/self/maps
 * through mapsEach, a fixed-buffer line reader that calls a callback with a context struct for
 * each mapping. A search then asks mmap for the chosen address and unmaps the result when the
 * kernel placed it elsewhere, since the map may be stale by then. platReadable tests memory
 * without faulting by letting the kernel copy it into a private pipe.
 */
#include "platform/plat_vm.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

// Alignment and size unit of platVmReserveLow and platVmReserveIn results, and the fallback low
// bound of platVmAppRange.
#define GRAN 0x10000u

static uint32_t pageSize()
{
    // Fetched once and kept; 4096 is used when sysconf fails.
    static uint32_t pg;
    if (!pg) {
        long v = sysconf(_SC_PAGESIZE);
        pg = v > 0 ? (uint32_t)v : 4096u;
    }
    return pg;
}

// Both need the page size to be a power of two; with 4096, pageUp(0x1001) is 0x2000 and
// pageDown(0x1fff) is 0x1000.
static uintptr_t pageDown(uintptr_t a) { return a & ~(uintptr_t)(pageSize() - 1); }
static uintptr_t pageUp(uintptr_t a) { return (a + pageSize() - 1) & ~(uintptr_t)(pageSize() - 1); }

/* ---- the process's mapping list, read without allocating ---- */

typedef int (*mapFnTy)(void *ctx, uintptr_t lo, uintptr_t hi, int prot);

static int hexVal(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* One line "lo-hi perms ...": 0 when it parses. Addresses beyond 32 bits saturate. */
static int parseLine(const char *s, const char *end, uintptr_t *lo, uintptr_t *hi, int *prot)
{
    uint64_t v[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
        int d, n = 0;
        while (s < end && (d = hexVal(*s)) >= 0) {
            // Digits stop accumulating once the value reaches 2^32, so the 64-bit accumulator
            // cannot overflow.
            v[i] = v[i] < 0x100000000ull ? v[i] * 16 + (uint64_t)d : v[i];
            s++, n++;
        }
        // Each number needs at least one digit and its separator, '-' after lo and ' ' after hi;
        // "08048000-08049000 r-xp" gives lo 0x08048000 and hi 0x08049000.
        if (!n || s >= end || *s != (i ? ' ' : '-')) return -1;
        s++;
    }
    // Three permission characters must follow; 'r', 'w' and 'x' in their places set the bits and
    // anything else leaves them clear, so "r-xp" gives READ | EXEC.
    if (end - s < 3) return -1;
    *prot = (s[0] == 'r' ? PLAT_VM_READ : 0) | (s[1] == 'w' ? PLAT_VM_WRITE : 0) | (s[2] == 'x' ? PLAT_VM_EXEC : 0);
    *lo = v[0] > UINTPTR_MAX ? UINTPTR_MAX : (uintptr_t)v[0];
    *hi = v[1] > UINTPTR_MAX ? UINTPTR_MAX : (uintptr_t)v[1];
    return 0;
}

/* Calls fn for every mapping in address order until it returns non-zero.
   0 when the list was read (or fn stopped it), -1 when it cannot be read. */
static int mapsEach(mapFnTy fn, void *ctx)
{
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[4096];
    // have counts the bytes held in buf; an unfinished line at its end is moved to the front and
    // completed by the next read.
    size_t have = 0;
    // skipping marks that buf holds the tail of an over-long line whose head was already handled,
    // so that tail is not parsed as a line of its own.
    int skipping = 0, rc = 0;
    uintptr_t lo, hi;
    int prot;
    for (;;) {
        ssize_t got = read(fd, buf + have, sizeof buf - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) { rc = -1; break; }
        have += (size_t)got;
        size_t start = 0;
        char *nl;
        while ((nl = (char *)memchr(buf + start, '\n', have - start)) != NULL) {
            // A non-zero result from fn ends the walk at once, still with rc 0.
            if (!skipping && parseLine(buf + start, nl, &lo, &hi, &prot) == 0 && fn(ctx, lo, hi, prot)) goto done;
            skipping = 0;
            start = (size_t)(nl - buf) + 1;
        }
        // At end of file a last line without '\n' is still parsed; fn's result no longer matters,
        // because reading stops anyway.
        if (got == 0) {
            if (!skipping && have > start && parseLine(buf + start, buf + have, &lo, &hi, &prot) == 0)
                fn(ctx, lo, hi, prot);
            break;
        }
        // The buffer is full and holds no newline: the head is parsed, then the bytes are dropped
        // and skipped up to the next newline.
        if (start == 0 && have == sizeof buf) {
            /* a line longer than the buffer: its head is enough */
            if (!skipping && parseLine(buf, buf + have, &lo, &hi, &prot) == 0 && fn(ctx, lo, hi, prot)) goto done;
            skipping = 1;
            have = 0;
            continue;
        }
        // Keeps the unfinished line: with have 4096 and start 4000, the 96 trailing bytes move to
        // the front and the next read fills in after them.
        memmove(buf, buf + start, have - start);
        have -= start;
    }
done:
    close(fd);
    return rc;
}

/* ---- sizes and ranges ---- */

uint32_t platVmPageSize(void) { return pageSize(); }

uint32_t platVmGranularity(void) { return GRAN; }

// Overwritten for each mapping, so after the walk it holds the end of the last one, which in
// address order is the highest.
static int highestEnd(void *ctx, uintptr_t, uintptr_t hi, int)
{
    *(uintptr_t *)ctx = hi;
    return 0;
}

void platVmAppRange(uintptr_t *low, uintptr_t *high)
{
    // lo stays GRAN when mmap_min_addr cannot be read or is 0.
    uintptr_t lo = GRAN, hi = 0;
    int fd = open("/proc/sys/vm/mmap_min_addr", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char b[32];
        ssize_t n = read(fd, b, sizeof b - 1);
        close(fd);
        if (n > 0) {
            uintptr_t v = 0;
            // Takes the leading decimal digits only, so the trailing newline ends the loop;
            // "65536\n" gives 0x10000, which pageUp leaves as it is.
            for (ssize_t i = 0; i < n && b[i] >= '0' && b[i] <= '9'; i++) v = v * 10 + (uintptr_t)(b[i] - '0');
            if (v) lo = pageUp(v);
        }
    }
    // 0xC0000000 is the fallback when the map cannot be read or lists nothing.
    if (mapsEach(highestEnd, &hi) != 0 || hi == 0) hi = 0xC0000000u;
    if (low) *low = lo;
    if (high) *high = hi;
}

/* ---- reserving ---- */

static void *mapNone(void *hint, size_t len)
{
    // MAP_NORESERVE: the inaccessible range need not be backed by swap.
    void *r = mmap(hint, len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return r == MAP_FAILED ? NULL : r;
}

void *platVmReserve(void *addr, size_t size)
{
    // Refuses zero and any size whose rounding up to pages would wrap.
    if (size == 0 || size > UINTPTR_MAX - pageSize()) return NULL;
    size_t len = pageUp(size);
    if (!addr) return mapNone(NULL, len);
    if ((uintptr_t)addr & (pageSize() - 1)) return NULL;
    // Refuses a range that wraps past the top of the address space.
    if ((uintptr_t)addr + len < (uintptr_t)addr) return NULL;
    /* A hint is honoured when the range is free; anything else is refused. */
    void *r = mapNone(addr, len);
    // Without MAP_FIXED the kernel takes addr only as a hint; a mapping placed elsewhere is
    // undone, so an occupied range yields NULL and never some other address.
    if (r && r != addr) {
        munmap(r, len);
        r = NULL;
    }
    return r;
}

// Number of fitting gaps remembered; beyond it, the oldest, which are the lowest, are overwritten.
enum { LOW_CANDIDATES = 16 };

typedef struct lowSearchTy {
    size_t len;
    // End of the mapped space walked so far; a mapping that starts above it leaves a gap.
    uintptr_t prevEnd;
    uintptr_t cand[LOW_CANDIDATES];    /* ring of the highest fitting addresses seen */
    // Count of gaps ever recorded, which may exceed LOW_CANDIDATES; cand[n % LOW_CANDIDATES] is
    // the next slot.
    int n;
} lowSearchTy;

static void lowGap(lowSearchTy *s, uintptr_t gapLo, uintptr_t gapHi)
{
    if (gapHi > PLAT_VM_LOW_LIMIT) gapHi = PLAT_VM_LOW_LIMIT;
    // The gap is clipped to low memory and its start rounded up to GRAN, so a gap too small after
    // rounding is skipped.
    gapLo = (gapLo + GRAN - 1) & ~(uintptr_t)(GRAN - 1);
    if (gapHi <= gapLo || gapHi - gapLo < s->len) return;
    // The candidate is the highest GRAN-aligned start whose range ends by gapHi; the gap
    // [0x20000000, 0x30000000) with len 0x100000 gives 0x2FF00000.
    s->cand[s->n++ % LOW_CANDIDATES] = (gapHi - s->len) & ~(uintptr_t)(GRAN - 1);
}

static int lowEach(void *ctx, uintptr_t lo, uintptr_t hi, int)
{
    lowSearchTy *s = (lowSearchTy *)ctx;
    // Once the walk has passed the low limit no later gap can count, so it stops.
    if (s->prevEnd >= PLAT_VM_LOW_LIMIT) return 1;
    if (lo > s->prevEnd) lowGap(s, s->prevEnd, lo);
    // prevEnd only grows, so a mapping nested inside one already seen opens no gap.
    if (hi > s->prevEnd) s->prevEnd = hi;
    return 0;
}

static void *tryLow(uintptr_t a, size_t len)
{
    void *r = mapNone((void *)a, len);
    if (!r) return NULL;
    // Kept only when the kernel placed it wholly below the limit and at a GRAN boundary; anything
    // else is unmapped.
    if ((uintptr_t)r + len <= PLAT_VM_LOW_LIMIT && ((uintptr_t)r & (GRAN - 1)) == 0) return r;
    munmap(r, len);
    return NULL;
}

void *platVmReserveLow(size_t size)
{
    if (size == 0 || size > PLAT_VM_LOW_LIMIT - 0x1000000u) return NULL;
    // Rounded up to GRAN: 0x100001 becomes 0x110000.
    size_t len = (size + GRAN - 1) & ~(size_t)(GRAN - 1);
    lowSearchTy s;
    memset(&s, 0, sizeof s);
    s.len = len;
    uintptr_t minLo;
    platVmAppRange(&minLo, NULL);
    /* keep the first 16 MiB for the program's own image and break */
    s.prevEnd = minLo < 0x1000000u ? 0x1000000u : minLo;
    if (mapsEach(lowEach, &s) == 0) {
        // The space from the last mapping up to the limit is a gap too.
        if (s.prevEnd < PLAT_VM_LOW_LIMIT) lowGap(&s, s.prevEnd, PLAT_VM_LOW_LIMIT);
        // Candidates are tried from the most recent, that is the highest, downward, and only the
        // last LOW_CANDIDATES remain in the ring; with n 20 the indices 19 down to 4 are tried.
        int first = s.n > LOW_CANDIDATES ? s.n - LOW_CANDIDATES : 0;
        for (int i = s.n - 1; i >= first; i--) {
            void *r = tryLow(s.cand[i % LOW_CANDIDATES], len);
            if (r) return r;
        }
    }
    /* the map could not be read or was stale: probe downward */
    for (uintptr_t a = (PLAT_VM_LOW_LIMIT - len) & ~(uintptr_t)(0x1000000u - 1); a >= 0x1000000u; a -= 0x1000000u) {
        // a starts at the highest 16 MiB boundary where len still fits below the limit and steps
        // down by 16 MiB to 16 MiB; tryLow rejects any result placed elsewhere.
        void *r = tryLow(a, len);
        if (r) return r;
    }
    return NULL;
}

typedef struct inSearchTy {
    size_t len;
    uintptr_t lo, hi;
    uintptr_t prevEnd;
    uintptr_t found;        /* 0 while none */
} inSearchTy;

static void inGap(inSearchTy *s, uintptr_t gapLo, uintptr_t gapHi)
{
    if (gapLo < s->lo) gapLo = s->lo;
    if (gapHi > s->hi) gapHi = s->hi;
    gapLo = (gapLo + GRAN - 1) & ~(uintptr_t)(GRAN - 1);
    // Only the first fitting gap is kept, and gaps arrive in address order, so it is the lowest;
    // with lo 0x10000000, a gap starting at 0x10001000 is tried from 0x10010000.
    if (!s->found && gapHi > gapLo && gapHi - gapLo >= s->len) s->found = gapLo;
}

static int inEach(void *ctx, uintptr_t lo, uintptr_t hi, int)
{
    inSearchTy *s = (inSearchTy *)ctx;
    if (lo > s->prevEnd) inGap(s, s->prevEnd, lo);
    if (hi > s->prevEnd) s->prevEnd = hi;
    // Stops once a range is found or the walk has passed the upper bound.
    return s->found || s->prevEnd >= s->hi;
}

void *platVmReserveIn(size_t size, uintptr_t lo, uintptr_t hi)
{
    // size > hi - lo refuses sizes that cannot fit even before rounding.
    if (size == 0 || hi <= lo || size > hi - lo) return NULL;
    size_t len = (size + GRAN - 1) & ~(size_t)(GRAN - 1);
    uintptr_t minLo;
    platVmAppRange(&minLo, NULL);
    /* a map that turns out stale moves the search past the range taken meanwhile */
    for (int tries = 0; tries < 8; tries++) {
        inSearchTy s;
        memset(&s, 0, sizeof s);
        s.len = len;
        // The search never starts below the lowest address a program may map.
        s.lo = lo < minLo ? minLo : lo;
        s.hi = hi;
        s.prevEnd = s.lo;
        if (mapsEach(inEach, &s) != 0) return NULL;
        // The stretch from the last mapping up to hi is the final gap.
        if (!s.found && s.prevEnd < s.hi) inGap(&s, s.prevEnd, s.hi);
        if (!s.found) return NULL;
        void *r = mapNone((void *)s.found, len);
        if (r == (void *)s.found) return r;
        if (r) munmap(r, len);
        // The found range was taken in the meantime, so the next try starts one GRAN past it;
        // there are at most 8 tries.
        lo = s.found + GRAN;
        if (lo >= hi) return NULL;
    }
    return NULL;
}

/* ---- committing ---- */

static int protect(void *p, size_t size, int prot)
{
    if (size == 0) return 0;
    // Covers every page the bytes touch: with 4 KiB pages, p at 0x100A and size 4 change just the
    // page at 0x1000.
    uintptr_t lo = pageDown((uintptr_t)p), hi = pageUp((uintptr_t)p + size);
    // An end that wrapped past the top gives hi <= lo.
    if (hi <= lo) return -1;
    return mprotect((void *)lo, hi - lo, prot) == 0 ? 0 : -1;
}

int platVmCommit(void *p, size_t size) { return protect(p, size, PROT_READ | PROT_WRITE); }

int platVmCommitExec(void *p, size_t size) { return protect(p, size, PROT_READ | PROT_WRITE | PROT_EXEC); }

int platVmDecommit(void *p, size_t size)
{
    if (size == 0) return 0;
    uintptr_t lo = pageDown((uintptr_t)p), hi = pageUp((uintptr_t)p + size);
    if (hi <= lo) return -1;
    // MAP_FIXED fresh PROT_NONE pages replace the old ones in place, so their contents are dropped
    // and a later commit reads zeros.
    void *r = mmap((void *)lo, hi - lo, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    return r == (void *)lo ? 0 : -1;
}

int platVmRelease(void *p, size_t size)
{
    if (!p || size == 0) return -1;
    // size is rounded up to whole pages.
    return munmap(p, pageUp(size)) == 0 ? 0 : -1;
}

/* ---- querying ---- */

typedef struct queryTy {
    uintptr_t a;
    platVmRegionTy *out;
    int found;          /* 0 looking, 1 inside a run, 2 done */
    // End of the run of same-protection mappings joined so far.
    uintptr_t end;
    int prot;
} queryTy;

static int queryEach(void *ctx, uintptr_t lo, uintptr_t hi, int prot)
{
    queryTy *q = (queryTy *)ctx;
    // The first mapping that ends above a decides whether a lies in a hole or inside a mapping.
    if (q->found == 0) {
        if (hi <= q->a) return 0;
        if (lo > q->a) {            /* the address lies in a hole */
            q->out->state = PLAT_VM_FREE;
            // The free run reaches from a's page up to the start of the next mapping.
            q->out->size = lo - q->out->base;
            q->found = 2;
            return 1;
        }
        q->out->allocBase = lo;
        // A mapping with no access bits counts as reserved; any other counts as committed.
        q->out->state = prot ? PLAT_VM_COMMITTED : PLAT_VM_RESERVED;
        q->out->prot = prot;
        q->end = hi;
        q->found = 1;
        return 0;
    }
    // An adjacent mapping with equal protection extends the run; the first hole or change of
    // protection ends it.
    if (lo == q->end && prot == q->out->prot) {
        q->end = hi;
        return 0;
    }
    return 1;
}

static int mapsQuery(uintptr_t a, platVmRegionTy *out)
{
    queryTy q;
    memset(out, 0, sizeof *out);
    memset(&q, 0, sizeof q);
    q.a = a;
    q.out = out;
    out->base = pageDown(a);
    if (mapsEach(queryEach, &q) != 0) return -1;
    // With found 2 the callback has already set size.
    if (q.found == 1) out->size = q.end - out->base;
    else if (q.found == 0) {        /* above the last mapping */
        out->state = PLAT_VM_FREE;
        // Unsigned wrap makes the run reach the top of the address space: base 0xFFFF0000 on 32
        // bits gives size 0x10000.
        out->size = 0 - out->base;
    }
    return 0;
}

/* 1 when the page at a is free: a mapping asked for there lands there. */
static int pageFree(uintptr_t a)
{
    // Probes by mapping one page there and unmapping it at once.
    void *r = mapNone((void *)a, pageSize());
    if (r) munmap(r, pageSize());
    return r == (void *)a;
}

/* An emulator may leave inaccessible pages out of the map it shows; then a "free"
   run has to be probed page by page. */
static int mapsShowReserved()
{
    static int shown = -1;
    if (shown < 0) {
        void *p = mapNone(NULL, pageSize());
        platVmRegionTy r;
        // Maps a fresh PROT_NONE page and checks whether the map lists it as reserved; a failure
        // to map or to read counts as shown, so no probing follows, and the answer is kept.
        shown = !p || mapsQuery((uintptr_t)p, &r) != 0 || r.state == PLAT_VM_RESERVED;
        if (p) munmap(p, pageSize());
    }
    return shown;
}

enum { PROBE_PAGES = 4096 };

int platVmQuery(const void *p, platVmRegionTy *out)
{
    if (mapsQuery((uintptr_t)p, out) != 0) return -1;
    if (out->state != PLAT_VM_FREE || mapsShowReserved()) return 0;
    uintptr_t end = out->base + out->size, a = out->base;
    int freeRun = pageFree(a);
    unsigned n = 1;
    // Probes page by page from base while the free-or-not answer stays the same, up to PROBE_PAGES
    // pages, the run's end or address wrap; a free run of 8 pages whose fourth page is hidden
    // gives a free result of 3 pages.
    for (a += pageSize(); a != end && a != 0 && n < PROBE_PAGES && pageFree(a) == freeRun; a += pageSize()) n++;
    out->size = a - out->base;
    // A run that refused mappings is hidden reserved space, and its start is reported as
    // allocBase.
    if (!freeRun) {
        out->state = PLAT_VM_RESERVED;
        out->allocBase = out->base;
    }
    return 0;
}

/* ---- readability: the kernel copies from the buffer into a pipe, or says EFAULT ---- */

static int probe_fd[2] = {-1, -1};
// Process that created probe_fd; a different getpid() means the pipe came over a fork.
static pid_t probe_pid;

static int probeOpen()
{
    pid_t me = getpid();
    if (probe_fd[0] >= 0 && probe_pid == me) return 0;
    if (probe_fd[0] >= 0) {         /* inherited over fork: the parent reads it too */
        close(probe_fd[0]);
        close(probe_fd[1]);
        probe_fd[0] = probe_fd[1] = -1;
    }
    // Non-blocking, so a write that does not fit in the pipe fails instead of blocking;
    // close-on-exec keeps the pipe out of programs this process runs.
    if (pipe2(probe_fd, O_CLOEXEC | O_NONBLOCK) != 0) {
        probe_fd[0] = probe_fd[1] = -1;
        return -1;
    }
    probe_pid = me;
    return 0;
}

int platReadable(const void *p, size_t n)
{
    if (n == 0) return 1;
    uintptr_t a = (uintptr_t)p;
    // Null, and any range that wraps past the top, is unreadable.
    if (!p || a + n < a) return 0;
    if (probeOpen() != 0) return 0;
    char sink[4096];
    while (n) {
        size_t chunk = n < sizeof sink ? n : sizeof sink;
        /* the raw system call: a sanitiser's wrapper would inspect the bytes itself */
        long w = syscall(SYS_write, probe_fd[1], (const void *)a, chunk);
        if (w > 0) {
            // Drains what was written so the pipe is empty again for the next chunk.
            long r;
            do r = syscall(SYS_read, probe_fd[0], sink, (size_t)w);
            while (r < 0 && errno == EINTR);
        }
        if (w < 0 && errno == EINTR) continue;
        // A short write, or an error such as EFAULT, means some byte of the chunk could not be
        // read.
        if (w != (long)chunk) return 0;
        a += chunk;
        n -= chunk;
    }
    return 1;
}
