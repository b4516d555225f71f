/* A started engine with one task, for the engine's tests and benchmark (the script
   system's start makes the real task and start record). */
#ifndef FTH_TEST_ENV_H
#define FTH_TEST_ENV_H

#include "jov/fth/fth_internal.h"
#include "platform/plat_exec.h"

#include <initializer_list>
#include <string.h>
#include <vector>

namespace fthtest {

inline tskObjTy g_task;
inline uint8_t g_stack[0x4000 + 0x10000 + 8];

/* Starts the engine over a fresh code area and an empty task. */
inline int start(uint32_t codeSize = 0x10000, uint32_t dsSize = 0x4000, uint32_t rsSize = 0x200)
{
    if (dsSize + rsSize + 8 > sizeof g_stack)
        return -1;
    jovCfg cfg = {};
    cfg.codeSize = codeSize;
    cfg.dsSize = dsSize;
    cfg.rsSize = rsSize;
    fth_rt = fthRtTy{};
    int rc = fthStart(&cfg);
    memset(&g_task, 0, sizeof g_task);
    g_task.body.stkBlk = g_stack;
    g_task.body.dsTop = (uint32_t)(g_stack + fth_glob.dsSize + fth_glob.rsSize);
    fth_glob.mainTask = fth_glob.currTask = &g_task.body;
    fthResetState();
    return rc;
}

/* Releases every code area of the engine. */
inline void stop()
{
    uint32_t blk = fth_glob.chunkHead;
    while (blk) {
        uint32_t prev = ((uint32_t *)blk)[0];
        platExecFree((void *)blk, ((uint32_t *)blk)[1]);
        blk = prev;
    }
    fth_glob.chunkHead = 0;
}

/* The data stack, deepest cell first. */
inline std::vector<int32_t> stack()
{
    std::vector<int32_t> v;
    for (uint32_t p = fth_glob.currTask->dsTop; p > fth_glob.sp;) {
        p -= 4;
        v.push_back(*(int32_t *)p);
    }
    return v;
}

/* Defines a word whose body is engine text, with the simple function entry. */
inline int define(const char *name, const char *body)
{
    fthDicEntry *e = fthDefBeg(name);
    uint8_t *p = (uint8_t *)fth_glob.here;
    p[0] = 0xB8;
    memcpy(p + 1, &e, 4);
    p[5] = 0xE8;
    uint32_t rel = (uint32_t)fthFrameEnter0 - ((uint32_t)p + 10);
    memcpy(p + 6, &rel, 4);
    fth_glob.here += 10;
    int rc = fthEvaluate(body);
    if (rc)
        return rc;
    fthDefEnd();
    return 0;
}

/* ---- machine code written at HERE, as the compiler writes it ---- */

inline void emit(std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        *(uint8_t *)fth_glob.here++ = b;
}

inline void emit32(uint32_t w)
{
    memcpy((void *)fth_glob.here, &w, 4);
    fth_glob.here += 4;
}

inline void emitCall(uint32_t target)
{
    emit({ 0xE8 });
    emit32(target - (fth_glob.here + 4));
}

/* mov reg, imm32 (0xB8 EAX, 0xB9 ECX, 0xBE ESI); returns where the immediate lies. */
inline uint32_t emitMov(uint8_t op, uint32_t imm)
{
    emit({ op });
    uint32_t at = fth_glob.here;
    emit32(imm);
    return at;
}

/* Aims an immediate written by emitMov at HERE. */
inline void patchHere(uint32_t at) { *(uint32_t *)at = fth_glob.here; }

/* Starts a function with the full entry routine: locals, arguments, descriptor. */
inline fthDicEntry *beginFn(const char *name, uint32_t args, uint32_t locals)
{
    fthDicEntry *e = fthDefBeg(name);
    emitMov(0xB9, locals);
    emitMov(0xBE, args);
    emitCall((uint32_t)fthFrameEnter);
    emit32((uint32_t)e);
    return e;
}

/* Compiles engine text at HERE inside a definition; its result. */
inline int compile(const char *text) { return fthEvaluate(text); }

/* Execution token of a name in the search order, 0 when unknown. */
inline uint32_t xt(const char *name)
{
    uint32_t buf[64] = {};
    buf[0] = (uint32_t)strlen(name);
    memcpy(buf + 1, name, buf[0]);
    int flag;
    fthDicEntry *e = fthFindName(buf, &flag);
    return e ? e->code : 0;
}

} // namespace fthtest

#endif
