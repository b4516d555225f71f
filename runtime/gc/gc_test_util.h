/* What the collector tests share: one record of operations per collector, so one
   test runs over both, and helpers that keep object addresses out of the test's
   own frames (a stale copy on the stack would keep an object alive). */
#ifndef GC_TEST_UTIL_H
#define GC_TEST_UTIL_H

#include "runtime/gc/gc.h"
#include "runtime/exc/log.h"
#include "test/orvex_test.h"
#include "platform/plat_gc.h"

#include <string>

namespace gctest {

struct GcOps {
    const char *name;
    uint32_t extra;                         /* bytes the size map adds to a collectable request */
    void *(*alloc[6])(size_t);              /* by kind: ATOM .. LINK_NO_GC */
    void *(*kind)(size_t, int);
    void *(*cAlloc)(size_t, size_t);
    void *(*reAlloc)(void *, size_t);
    void (*free)(void *);
    int (*nBytes)(void *);
    void *(*objBase)(const void *);
    uint32_t (*objLen)(const void *);
    uint32_t (*words)(size_t);
    void (*collect)(void);
    int (*forAll)(void *, gcObjFnTy, ...);
    uint32_t (*heap)(void);
    uint32_t (*used)(void);
    uint32_t (*setMax)(uint32_t);
    void (*addRoots)(void *, void *);
    void (*clrRoots)(void);
    void (*prRoots)(void);
    int (*setCmd)(uint32_t, void *, void *);
    int (*save)(FILE *);
    int (*load)(FILE *, gcObjFnTy);
    uint32_t (*loadP)(FILE *);
    void (*endLoad)(void);
    void *(*dbgAlloc[6])(size_t, const char *, int);
    void (*dbgFree)(void *, const char *, int);
    void *(*dbgReAlloc)(void *, size_t, const char *, int);
    void (*prObjNotSame)(const void *, const void *);
    memMgrTy *desc, *dbgDesc;
};

inline const GcOps kGc = {
    "gc", 1,
    {gcAllocAtom, gcAllocAtomNoGc, gcAllocComp, gcAllocCompNoGc, gcAllocLink, gcAllocLinkNoGc},
    gcAllocKind, gcCAlloc, gcReAlloc, gcFree, gcNBytes, gcObjBase, gcObjLen, gcBytesToObjWords, gcDeGarb,
    gcForAllSegObjs, gcHeapNBytes, gcUsedNBytes, gcHeapSetMaxLen, gcAddRoots, gcClrRoots, gcPrRoots, _gcSetCmd,
    gcSaveImage, gcLoadImage, gcLoadP, gcEndLoad,
    {_gcDbgAllocAtom, _gcDbgAllocAtomNoGc, _gcDbgAllocComp, _gcDbgAllocCompNoGc, _gcDbgAllocLink, _gcDbgAllocLinkNoGc},
    _gcDbgFree, _gcDbgReAlloc, gcPrObjNotSame, &mem_gc_vars, &mem_dbg_gc_vars,
};

inline const GcOps kGca = {
    "gca", 0,
    {gcaAllocAtom, gcaAllocAtomNoGc, gcaAllocComp, gcaAllocCompNoGc, gcaAllocLink, gcaAllocLinkNoGc},
    gcaAllocKind, gcaCAlloc, gcaReAlloc, gcaFree, gcaNBytes, gcaObjBase, gcaObjLen, gcaBytesToObjWords, gcaFullGc,
    gcaForAllSegObjs, gcaHeapNBytes, gcaUsedNBytes, gcaHeapSetMaxLen, gcaAddRoots, gcaClrRoots, gcaPrRoots, _gcaSetCmd,
    gcaSaveImage, gcaLoadImage, gcaLoadP, gcaEndLoad,
    {_gcaDbgAllocAtom, _gcaDbgAllocAtomNoGc, _gcaDbgAllocComp, _gcaDbgAllocCompNoGc, _gcaDbgAllocLink,
     _gcaDbgAllocLinkNoGc},
    _gcaDbgFree, _gcaDbgReAlloc, gcaPrObjNotSame, &mem_gca_vars, &mem_dbg_gca_vars,
};

inline const GcOps *const kBoth[] = {&kGc, &kGca};

/* An address kept where the collector does not take it for a pointer. */
inline uintptr_t hide(const void *p) { return ~(uintptr_t)p; }
inline void *unhide(uintptr_t h) { return (void *)~h; }

/* The mark bit of the object that starts at obj after the last collection; -1
   when no object of the heap starts there. */
inline int markedNow(const GcOps &g, uintptr_t obj)
{
    int result = -1;
    void *seg = (void *)(obj & ~(uintptr_t)4095);
    g.forAll(seg, [](void *o, int, int marked, uint32_t, va_list ap) {
        uintptr_t want = va_arg(ap, uintptr_t);
        int *res = va_arg(ap, int *);
        if ((uintptr_t)o != want) return 0;
        *res = marked;
        return 1;
    }, obj, &result);
    return result;
}

/* Zeroes the stack below the caller, where returned calls left addresses (the
   whole frame: a sanitiser's red zones around locals are never written). */
__attribute__((noinline, no_sanitize("address"))) inline void scrubStack()
{
    volatile char junk[65536];
    memset((void *)junk, 0, sizeof junk);
    __asm__ volatile("" : : "r"(junk) : "memory");
}

/* While alive, the modules' data the collectors scan is only the given range
   (none for NULL): the test's own roots, without the megabytes a sanitiser adds
   to every collection. The stack is scanned as ever. */
class ScriptedRoots {
public:
    ScriptedRoots(const volatile void *lo, size_t bytes)
    {
        uintptr_t pair[2] = {(uintptr_t)lo, (uintptr_t)lo + bytes};
        platGcScriptRanges(pair, lo ? 1 : 0);
    }
    ~ScriptedRoots() { platGcScriptRanges(nullptr, -1); }
    ScriptedRoots(const ScriptedRoots &) = delete;
    ScriptedRoots &operator=(const ScriptedRoots &) = delete;
};

template <class F>
__attribute__((noinline)) void callBody(F &body)
{
    body();
}

/* Runs body in frames made on a scrubbed stack, so that slots it never writes (a
   sanitiser's red zones, say) hold nothing of earlier calls. */
template <class F>
__attribute__((noinline)) void onCleanStack(F body)
{
    scrubStack();
    callBody(body);
}

/* A collection with no stale addresses left on the stack below the caller: the
   scrub starts right below the caller's frame (the test program keeps each frame's
   stack pointer fixed, so no dead callee frame lies inside a live one). */
__attribute__((always_inline)) inline void collectClean(const GcOps &g)
{
    scrubStack();
    g.collect();
}

/* A scratch folder whose log file is the library's log while the test runs. */
class GcLogTest : public otest::ScratchTest {
protected:
    std::string logPath_;

    void SetUp() override
    {
        otest::ScratchTest::SetUp();
        /* prepared first: a preparation collects, and logs it */
        _gcInit();
        _gcaInit();
        logPath_ = scratch_ + "/gc.log";
        logSetFName(logPath_.c_str());
    }
    void TearDown() override
    {
        otest::ScratchTest::TearDown();
        logSetFName("qz.log");
        logWrStr("");
    }
    size_t logMark_ = 0;

    /* The log's text since the last clearLog (the file itself is left alone: the
       log may hold it open at its end). */
    std::string logText() const
    {
        std::string all = otest::fileExists(logPath_) ? otest::readFile(logPath_) : std::string();
        return all.size() > logMark_ ? all.substr(logMark_) : std::string();
    }
    void clearLog() { logMark_ += logText().size(); }
};

}  // namespace gctest

#endif
