/* Text replacement from one file into another through mapped files. */
#include "runtime/fmap/fmap.h"
#include "runtime/fmap/fmap_internal.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"
#include "platform/plat_map.h"

#include <string.h>

namespace {

/* A growing output buffer of the current manager. */
struct Out {
    uint8_t *p;
    uint32_t len, cap;
};

// Grows to twice the capacity plus n, so a first put of 5 bytes into an empty buffer allocates
// exactly 5. The capacity stays below 2 GiB, and on false the buffer and its contents are as they
// were.
bool put(Out *o, const void *src, uint32_t n)
{
    if (n > o->cap - o->len) {
        uint64_t want = (uint64_t)o->cap * 2 + n;
        if (want > 0x7FFFFFFF)
            return false;
        uint8_t *q = (uint8_t *)_memReAlloc(o->p, (size_t)want);
        if (!q)
            return false;
        o->p = q;
        o->cap = (uint32_t)want;
    }
    memcpy(o->p + o->len, src, n);
    o->len += n;
    return true;
}

/* One pass: in with every non-overlapping match of pat (from the left) replaced by
   rep; the number of replacements, or -1 when memory runs out. */
long pass(const uint8_t *in, uint32_t n, const char *pat, const char *rep, Out *o)
{
    uint32_t m = (uint32_t)strlen(pat), rl = rep ? (uint32_t)strlen(rep) : 0;
    long count = 0;
    uint32_t i = 0;
    while (i < n) {
        // Candidates for the first byte are sought only where a whole pattern still fits. A
        // mismatch resumes one byte after the candidate, so "abac" in "ababac" is found at 2.
        const uint8_t *hit = n - i >= m ? (const uint8_t *)memchr(in + i, (uint8_t)pat[0], n - i - m + 1) : NULL;
        while (hit && memcmp(hit, pat, m) != 0) {
            uint32_t at = (uint32_t)(hit - in) + 1;
            hit = at + m <= n ? (const uint8_t *)memchr(in + at, (uint8_t)pat[0], n - at - m + 1) : NULL;
        }
        uint32_t stop = hit ? (uint32_t)(hit - in) : n;
        if (!put(o, in + i, stop - i))
            return -1;
        if (!hit)
            break;
        if (!put(o, rep, rl))
            return -1;
        count++;
        // Scanning resumes after the match, so matches never overlap: "aa" in "aaaa" is replaced
        // twice.
        i = stop + m;
    }
    return count;
}

}  // namespace

int fmapRplTxtAll(const char *dst, const char *src, const char *const *patterns,
                  const char *const *replacements)
{
    int code;
    fmapTy s, d;
    if (!_fmapOpenCode(&s, src, PLAT_MAP_READ, 0, 0, &code)) {
        _excRaiseIo(FMAP_E_OPEN, src);
        return FMAP_E_OPEN;
    }
    // The destination is created mapping as many bytes as the source holds, with a growth step of
    // 1.
    if (!_fmapOpenCode(&d, dst, PLAT_MAP_CREATE, s.used, 1, &code)) {
        fmapClose(&s, 0);
        _excRaiseIo(FMAP_E_CREATE, dst);
        return FMAP_E_CREATE;
    }
    Out a = {NULL, 0, 0}, b = {NULL, 0, 0};
    const uint8_t *in = s.view;
    uint32_t inLen = s.used;
    long made = 0;
    code = 0;
    for (int k = 0; patterns && patterns[k]; k++) {
        // An empty pattern is skipped, since pass needs a first byte to search for.
        if (!patterns[k][0])
            continue;
        b.len = 0;
        long c = pass(in, inLen, patterns[k], replacements ? replacements[k] : NULL, &b);
        if (c < 0) {
            code = FMAP_E_NO_MEM;
            break;
        }
        made += c;
        // The buffers swap: the next pass reads this output from a while b is reused. The source
        // view feeds only the first pass.
        Out t = a;
        a = b;
        b = t;
        in = a.p;
        inLen = a.len;
    }
    /* the last pass's output, or nothing at all without a pattern */
    uint32_t outLen = in == s.view ? 0 : inLen;
    if (!code && outLen) {
        code = _fmapReach(&d, outLen);
        if (!code)
            memcpy(d.view, in, outLen);
    }
    // On failure, used 0 makes the close cut the destination to empty; otherwise the file is cut
    // to the output length.
    d.used = code ? 0 : outLen;
    _memFree(a.p);
    _memFree(b.p);
    fmapClose(&s, 0);
    fmapClose(&d, 0);
    if (code) {
        _excRaise(code);
        return code;
    }
    // A pattern list that matched nowhere returns FMAP_E_NONE without a raise.
    return made ? 0 : FMAP_E_NONE;
}
