/* Compile step of the local-variable words: the local named next in the input
   becomes a call of the word's run-time routine followed by the local's index. */
#include "jov/fth/fth_internal.h"

#include <string.h>

void fthLocComp(uint32_t routine, uint32_t)
{
    uint32_t *name = fthWordRd(' ', 0);
    fthPush((uint32_t)(uintptr_t)name);
    int32_t index = fth_rt.locFind ? fth_rt.locFind() : -1;
    if (index == -1) {
        fthRaiseC(FTH_E_UNKNOWN, (uint32_t)(uintptr_t)name);
        return;
    }
    fthDrop();
    if (jovCodeRoom(16) != 0)
        return;
    uint8_t *p = (uint8_t *)(uintptr_t)fth_glob.here;
    uint32_t rel = routine - (fth_glob.here + 5);
    p[0] = 0xE8;
    memcpy(p + 1, &rel, 4);
    memcpy(p + 5, &index, 4);
    fth_glob.here += 9;
}
