/* The data stack seen from C, typed fetch and store, and small C halves of words. */
#include "jov/fth/fth_internal.h"
#include "runtime/mem/mem.h"

#include <string.h>

// The data stack grows downward through fth_glob.sp: sp()[0] is the top cell and sp()[1] the one
// below it.
static inline uint32_t *sp() { return (uint32_t *)fth_glob.sp; }

void fthPush(uint32_t x)
{
    fth_glob.sp -= 4;
    *sp() = x;
}

uint32_t fthPop(void)
{
    uint32_t x = *sp();
    fth_glob.sp += 4;
    return x;
}

uint32_t fthTop(void) { return *sp(); }
void fthDup(void) { fthPush(fthTop()); }
void fthDrop(void) { fth_glob.sp += 4; }

void fthSwap(void)
{
    uint32_t *s = sp(), t = s[0];
    s[0] = s[1];
    s[1] = t;
}

void fthRot(void)
{
    uint32_t *s = sp(), a = s[2];
    s[2] = s[1];
    s[1] = s[0];
    s[0] = a;
}

void fthRevRot(void)
{
    uint32_t *s = sp(), c = s[0];
    s[0] = s[1];
    s[1] = s[2];
    s[2] = c;
}

// The count n is itself the top cell, so the n-th item below it sits at index n + 1; for example,
// n = 0 replaces the count with a copy of the cell beneath it.
void fthPick(void)
{
    uint32_t n = *sp();
    *sp() = sp()[n + 1];
}

void fthDropN(void)
{
    uint32_t n = *sp();
    // Removes n cells plus the count cell itself, so n = 2 moves sp up by 12 bytes.
    fth_glob.sp += 4 * (n + 1);
}

void fthStore(void)
{
    // Forth order for a store: the address is on top and the value beneath it.
    uint32_t *a = (uint32_t *)fthPop();
    *a = fthPop();
}

// Yields -1 (all bits set) as Forth true and 0 as false.
void fthNot(void) { *sp() = *sp() ? 0 : (uint32_t)-1; }
uint32_t fthStkGet(void) { return fth_glob.sp; }
void fthStkSet(uint32_t p) { fth_glob.sp = p; }
uint32_t fthStkTop(void) { return fth_glob.currTask->dsTop; }
void fthStkReset(void) { fth_glob.sp = fth_glob.currTask->dsTop; }
void fthStkPush(void) { fthPush(fth_glob.sp); }
void fthExecTop(void) { fthExecCode(fthPop()); }

void fthDynCallC(void) {}

/* ---------------------------------------------------------------- typed access */

enum { K_BIT = 1, K_BYTE = 2, K_INT8 = 3, K_WO16 = 4, K_INT16 = 5, K_WO64 = 8, K_INT64 = 9, K_DBL = 11 };

/* Kind of the type of the object at a, Int32 (7) when it has none. */
static uint32_t kindAt(uint32_t a)
{
    // With no hasType hook installed, every address counts as Int32.
    uint32_t t = fth_rt.hasType ? fth_rt.hasType(a) : 0;
    return t ? *(const uint32_t *)t & 0xFF : 7;
}

static void pushTyped(uint32_t a, uint32_t kind)
{
    const uint32_t *p = (const uint32_t *)a;
    // For 64-bit kinds the cell at a + 4 is pushed first, so the cell at a ends on top;
    // jovTypedStore pops them in the same order. A null address pushes zeros.
    if (kind == K_WO64 || kind == K_INT64 || kind == K_DBL)
        fthPush(p ? p[1] : 0);
    uint32_t v = p ? p[0] : 0;
    if (kind == K_BIT || kind == K_BYTE || kind == K_INT8)
        v &= 0xFF;
    else if (kind == K_WO16 || kind == K_INT16)
        v &= 0xFFFF;
    fthPush(v);
}

void jovTypedFetch(void)
{
    uint32_t a = (uint32_t)memPtr((void *)fthPop());
    pushTyped(a, a ? kindAt(a) : 7);
}

void jovTypedFetchPair(void)
{
    uint32_t t = (uint32_t)memPtr((void *)fthPop());
    uint32_t td = t && fth_rt.hasType ? fth_rt.hasType(t) : 0;
    // A set 0x1000000 bit in the top address's descriptor ends the word after one pop, leaving the
    // second address on the stack.
    if (td && (*(const uint32_t *)td & 0x1000000))
        return;
    uint32_t a = (uint32_t)memPtr((void *)fthPop());
    uint32_t ad = a && fth_rt.hasType ? fth_rt.hasType(a) : 0;
    // A set 0x2000000 bit ends the word with both addresses popped and nothing pushed.
    if (ad && (*(const uint32_t *)ad & 0x2000000))
        return;
    pushTyped(a, ad ? *(const uint32_t *)ad & 0xFF : 7);
}

void jovTypedStore(void)
{
    uint32_t a = (uint32_t)memPtr((void *)fthPop());
    uint32_t kind = a ? kindAt(a) : 7;
    uint32_t v = fthPop();
    // The high cell is popped even when a is null, so a 64-bit store always consumes three cells;
    // for a null address of any other kind, only the address and the value are consumed.
    if (kind == K_WO64 || kind == K_INT64 || kind == K_DBL) {
        uint32_t hi = fthPop();
        if (a) {
            ((uint32_t *)a)[0] = v;
            ((uint32_t *)a)[1] = hi;
        }
    } else if (!a) {
        return;
    } else if (kind == K_BIT || kind == K_BYTE || kind == K_INT8) {
        *(uint8_t *)a = (uint8_t)v;
    } else if (kind == K_WO16 || kind == K_INT16) {
        *(uint16_t *)a = (uint16_t)v;
    } else {
        *(uint32_t *)a = v;
    }
}
