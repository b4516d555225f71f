/* Code areas: executable blocks below 2 GiB, chained; a full area continues in a new
   one through a jump, so compiled code never moves. */
#include "jov/fth/fth_internal.h"
#include "runtime/exc/err.h"
#include "platform/plat_exec.h"

int jovCodeAreaInit(void)
{
    uint32_t size = fth_glob.codeSize;
    uint32_t *blk = (uint32_t *)platExecAlloc(size);
    if (!blk) {
        fthRaiseC(ERR_NO_MEM, 0);
        return ERR_NO_MEM;
    }
    blk[0] = 0;
    blk[1] = size;
    fth_glob.chunkHead = fth_glob.chunkLow = fth_glob.chunkBase = (uint32_t)blk;
    fth_glob.chunkHigh = (uint32_t)blk + size;
    fth_glob.chunkCount = 1;
    fth_glob.here = fth_glob.hereCommit = (uint32_t)(blk + 2);
    return 0;
}

int jovCodeAreaGrow(void)
{
    uint32_t old = fth_glob.here;
    uint32_t size = fth_glob.codeSize;
    uint32_t *blk = (uint32_t *)platExecAlloc(size);
    if (!blk)
        return FTH_E_DIC_FULL;
    fth_glob.chunkCount++;
    if ((uint32_t)blk < fth_glob.chunkLow)
        fth_glob.chunkLow = (uint32_t)blk;
    if ((uint32_t)blk + size > fth_glob.chunkHigh)
        fth_glob.chunkHigh = (uint32_t)blk + size;
    blk[0] = fth_glob.chunkHead;
    blk[1] = size;
    fth_glob.chunkHead = fth_glob.chunkBase = (uint32_t)blk;
    uint32_t to = (uint32_t)(blk + 2);
    int32_t dist = (int32_t)(to - (old + 2));
    uint8_t *p = (uint8_t *)old;
    if (dist >= -126 && dist <= 126) {
        p[0] = 0xEB;
        p[1] = (uint8_t)dist;
    } else {
        p[0] = 0xE9;
        *(uint32_t *)(p + 1) = to - (old + 5);
    }
    fth_glob.here = fth_glob.hereCommit = to;
    return 0;
}

int jovCodeRoom(uint32_t n)
{
    if (n < 6)
        n = 6;
    /* a request no area can hold fails without growing */
    bool fits = n < fth_glob.codeSize - 8;
    if (!fits || (fth_glob.here - fth_glob.chunkBase + n >= fth_glob.codeSize && jovCodeAreaGrow() != 0)) {
        fthRaiseC(FTH_E_DIC_FULL, 0);
        return FTH_E_DIC_FULL;          /* outside an entry: the caller writes nothing */
    }
    return 0;
}
