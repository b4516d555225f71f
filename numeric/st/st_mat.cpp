/* Vectors with a header slot, the four matrix storage kinds and conversion between them. */
#include "numeric/st/st.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"
#include "runtime/str/mth.h"
#include "runtime/str/num.h"

#include <string.h>

stVarsTy st_vars = {{0x1.544846p-120f, 0x1.2ced2ep+126f, 0x1.2ced30p+126f}};

/* ------------------------------------------------------------ vectors */

int32_t stIVecLen(int32_t n) { return 2 * n + 2; }
// Four bytes per element plus a four-byte header slot; the P and R forms below share this body, so
// all three always agree.
int32_t stLVecLen(int32_t n) { return 4 * n + 4; }
extern "C" int32_t stPVecLen(int32_t n) __attribute__((alias("stLVecLen")));
extern "C" int32_t stRVecLen(int32_t n) __attribute__((alias("stLVecLen")));

// Two bytes per element plus a two-byte header slot, e.g. n = 5 gives 12.
int16_t *stIVecAlloc(int32_t n) { return (int16_t *)memAlloc(stIVecLen(n)); }
int32_t *stLVecAlloc(int32_t n) { return (int32_t *)memAlloc(stLVecLen(n)); }
extern "C" int32_t *stPVecAlloc(int32_t n) __attribute__((alias("stLVecAlloc")));

float *stRVecAlloc(int32_t n)
{
    // Unlike the integer allocators above, this one stores n in the header slot, and only when the
    // allocation succeeded.
    float *v = (float *)memAlloc(stRVecLen(n));
    if (v)
        memcpy(v, &n, 4);
    return v;
}

int32_t *stPVecZero(int32_t *v, int32_t n)
{
    // A NULL vector is allocated first; if that fails NULL is returned and nothing is written.
    if (!v && !(v = stPVecAlloc(n)))
        return NULL;
    // Only elements 1..n are cleared; slot 0 and anything past n are left as they were, and n <= 0
    // touches nothing.
    if (n > 0)
        memset(v + 1, 0, 4 * (size_t)n);
    return v;
}

void stIVecSortI(int16_t *v, int16_t *w, int32_t n, int flags)
{
    // ST_SORT_ASC picks ascending order, otherwise descending; ST_SORT_ABS compares magnitudes
    // instead of signed values.
    int asc = flags & ST_SORT_ASC, mag = flags & ST_SORT_ABS;
    // Shell sort over 1-based positions with the gap halving from n / 2 down to 1; n of 0 or 1
    // makes no pass.
    for (int32_t gap = n / 2; n > 1 && gap >= 1; gap /= 2)
        for (int32_t p = 1; p <= n - gap; p++)
            for (int32_t q = p; q >= 1; q -= gap) {
                // Values are widened to int before taking magnitudes, so -32768 becomes 32768
                // rather than overflowing int16_t.
                int a = v[q], b = v[q + gap];
                if (mag) {
                    a = a < 0 ? -a : a;
                    b = b < 0 ? -b : b;
                }
                if (asc ? a > b : a < b) {
                    int16_t t = v[q]; v[q] = v[q + gap]; v[q + gap] = t;
                    // The optional companion array is swapped in step with v, so it ends up
                    // showing where each sorted value came from.
                    if (w) {
                        t = w[q]; w[q] = w[q + gap]; w[q + gap] = t;
                    }
                }
            }
}

/* ------------------------------------------------------------ matrices */

/* Stored elements after element 0. */
static int32_t matCount(int32_t r, int32_t c, uint32_t mode)
{
    // Counts exclude element 0: full r*c, packed symmetric r(r+1)/2, zero-diagonal r(r-1)/2, and
    // every other kind, diagonal included, falls to r.
    switch (mode & ST_MAT_KIND) {
    case ST_MAT_FULL: return r * c;
    case ST_MAT_SYM: return r * (r + 1) / 2;
    case ST_MAT_SYM0: return r * (r - 1) / 2;
    default: return r;
    }
}

int32_t stMatLen(int32_t r, int32_t c, uint32_t mode)
{
    // The result is bytes, element size times (count + 1) for slot 0: a 4 x 4 packed symmetric
    // double matrix gives 8 * (10 + 1) = 88.
    return (int32_t)(mode & ST_MAT_ELEM) * (matCount(r, c, mode) + 1);
}

int32_t stMatInd(int32_t i, int32_t j, int32_t r, uint32_t mode)
{
    // Only the full kind uses r; the packed kinds depend on i and j alone.
    switch (mode & ST_MAT_KIND) {
    // Column-major, 1-based: (1, 2) with r = 4 gives 1 + 1*4 = 5.
    case ST_MAT_FULL: return i + (j - 1) * r;
    // The upper triangle is packed by columns and (i, j) with i > j takes its mirror's index, e.g.
    // (2, 3) and (3, 2) both give 3*2/2 + 2 = 5.
    case ST_MAT_SYM: return i <= j ? j * (j - 1) / 2 + i : i * (i - 1) / 2 + j;
    case ST_MAT_DIAG: return i == j ? i : 0;
    case ST_MAT_SYM0:
        // Index 0 marks a structural zero; elemGet reads it as 0 rather than loading slot 0.
        if (i == j)
            return 0;
        // Strict upper triangle packed by columns: (1, 2) is 1, (1, 3) is 2, (2, 3) is 3, and (3,
        // 1) maps to its mirror, 2.
        return i < j ? (j - 1) * (j - 2) / 2 + i : (i - 1) * (i - 2) / 2 + j;
    default: return 0;
    }
}

void *stMatAlloc(int32_t r, int32_t c, uint32_t mode) { return memAlloc(stMatLen(r, c, mode)); }

void *stMatZero(void *mat, int32_t r, int32_t c, uint32_t mode)
{
    if (!mat && !(mat = stMatAlloc(r, c, mode)))
        return NULL;
    int32_t es = mode & ST_MAT_ELEM, len = stMatLen(r, c, mode);
    // Clearing starts after the first element's bytes, so slot 0 survives; a matrix with no stored
    // elements has len == es and nothing is cleared.
    if (len > es)
        memset((char *)mat + es, 0, len - es);
    return mat;
}

static double elemGet(const void *m, int32_t ind, int32_t es)
{
    // A zero index is a structural zero, so slot 0 is never read as data.
    if (ind == 0)
        return 0;
    switch (es) {
    case 2: return ((const int16_t *)m)[ind];
    case 4: return ((const float *)m)[ind];
    case 8: return ((const double *)m)[ind];
    // An element size other than 2, 4 or 8 reads as 0.
    default: return 0;
    }
}

void *stMatChgMode(void *dst, uint32_t dstMode, const void *src, uint32_t srcMode, int32_t r, int32_t c)
{
    // A NULL destination is allocated as r x r, whatever c is.
    if (!dst && !(dst = stMatAlloc(r, r, dstMode)))
        return NULL;
    int32_t des = dstMode & ST_MAT_ELEM, ses = srcMode & ST_MAT_ELEM;
    int full = (dstMode & ST_MAT_KIND) == ST_MAT_FULL;
    for (int32_t i = 1; i <= r; i++)
        for (int32_t j = 1; j <= c; j++) {
            // For every destination kind except full, only the upper triangle is visited, so the
            // source's lower triangle is never read; the packed kinds give a mirror its upper
            // twin's index.
            if (!full && i > j)
                continue;
            int32_t di = stMatInd(i, j, r, dstMode);
            // Positions the destination does not store, such as off-diagonal ones in a diagonal
            // matrix, are skipped.
            if (di == 0)
                continue;
            double v = elemGet(src, stMatInd(i, j, r, srcMode), ses);
            switch (des) {
            // The conversion through int32_t truncates toward zero, e.g. -11.75 becomes -11; an
            // unlisted destination size stores nothing.
            case 2: ((int16_t *)dst)[di] = (int16_t)(int32_t)v; break;
            case 4: ((float *)dst)[di] = (float)v; break;
            case 8: ((double *)dst)[di] = v; break;
            }
        }
    return dst;
}

/* ------------------------------------------------------------ printing and files */

void stMatPr(fStrmTy file, const char *title, const void *mat, int32_t r, int32_t c, uint32_t mode,
             const stMatPrFmtTy *fmt)
{
    static const stMatPrFmtTy kDef = {8, 3, 0, 72, 68};
    stMatPrFmtTy f = fmt ? *fmt : kDef;
    // Each format field that is not positive falls back to its own default; the third field is
    // taken as given.
    if (f.width <= 0) f.width = kDef.width;
    if (f.decimals <= 0) f.decimals = kDef.decimals;
    if (f.lineWidth <= 0) f.lineWidth = kDef.lineWidth;
    if (f.pageLen <= 0) f.pageLen = kDef.pageLen;
    // A NULL handle or a small negative value counts as no stream: one is created here and closed
    // at the end, and the tests show this output reaching standard output.
    int opened = (intptr_t)file <= 0 && (intptr_t)file > -4096;
    if (opened)
        file = fCreateMd(NULL, 0x2000);
    // Four characters are kept for the row label, so the defaults give (72 - 4) / 8 = 8 columns
    // per block.
    int32_t perBlock = (f.lineWidth - 4) / f.width, es = mode & ST_MAT_ELEM;
    if (perBlock < 1)
        perBlock = 1;
    // Column blocks are the outer loop and row pages the inner one, and each page repeats the
    // title and column header, e.g. 69 rows with 68-row pages print two pages per block.
    for (int32_t c0 = 1; c0 <= c; c0 += perBlock) {
        int32_t c1 = c0 + perBlock - 1 < c ? c0 + perBlock - 1 : c;
        for (int32_t r0 = 1; r0 <= r; r0 += f.pageLen) {
            int32_t r1 = r0 + f.pageLen - 1 < r ? r0 + f.pageLen - 1 : r;
            if (title)
                fPr(file, "\n%s\n", title);
            fPr(file, "\n");
            fPr(file, "%4c", ' ');
            for (int32_t j = c0; j <= c1; j++)
                fPr(file, "%*d", f.width, j);
            fPr(file, "\n");
            for (int32_t i = r0; i <= r1; i++) {
                fPr(file, "%4d", i);
                for (int32_t j = c0; j <= c1; j++)
                    fPrDbl(file, "%*.*f", f.width, f.decimals, elemGet(mat, stMatInd(i, j, r, mode), es));
                fPr(file, "\n");
            }
        }
    }
    fPr(file, "\n");
    if (opened)
        fClose(file);
}

int stMatWrHdr(fStrmTy file, stMatHdrTy *hdr, int32_t r, int32_t c, uint32_t mode)
{
    // Only magic, version, rows, cols and mode are set; any other header bytes are written as the
    // caller left them. Rows, cols and mode are cut to 16 bits.
    memcpy(hdr->magic, "QZMX", 4);
    hdr->version = 0x0100;
    hdr->rows = (uint16_t)r;
    hdr->cols = (uint16_t)c;
    hdr->mode = (uint16_t)mode;
    return fWrRec(file, hdr, sizeof *hdr);
}

int stMatWrBin(const char *path, stMatHdrTy *hdr, const void *mat, int32_t r, int32_t c, uint32_t mode)
{
    fStrmTy f = fCreateMd(path, 6);
    // Subtracting 1 wraps a NULL handle to the top of the range, so this one test rejects both
    // NULL and the handles in the last 4095 values.
    if ((uintptr_t)f - 1u >= (uintptr_t)-4096)
        return ERR_CREATE;
    // A record write reports success as 1.
    int ok = stMatWrHdr(f, hdr, r, c, mode) == 1;
    // A numeric error already pending leaves only the header in the file, and the function still
    // returns 0.
    if (ok && mth_vars == 0) {
        int32_t es = hdr->mode & ST_MAT_ELEM;
        // The element bytes exclude slot 0; zero stored elements write nothing further.
        int32_t n = stMatLen(r, c, mode) - es;
        ok = n <= 0 || fWrRec(f, (const char *)mat + es, n) == 1;
    }
    int rc = fClose(f);
    // A nonzero close result takes precedence over a failed write.
    return rc != 0 ? rc : ok ? 0 : ERR_WRITE;
}
