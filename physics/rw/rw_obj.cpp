/* Storable objects: the root class, the class registry, object references and
   whole-file writing and loading. */
#include "physics/rw/rw_internal.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"
#include "runtime/hash/hash.h"

#include <setjmp.h>
#include <string.h>

/* ---- the root class ---- */

const char *rwObjCTy::ClassName() const { return "rwObjCTy"; }
rwObjCTy::~rwObjCTy() {}
void rwObjCTy::Write(rwStreamS *) {}
void rwObjCTy::Read(rwStreamS *) {}

void *rwObjCTy::operator new(size_t n) noexcept { return memAlloc(n); }
void rwObjCTy::operator delete(void *p) { _memFree(p); }

static rwObjCTy *rwObjCreate(void) { return new rwObjCTy; }
[[maybe_unused]] static int rw_obj_reg = rwObjRegisterClass("rwObjCTy", rwObjCreate);

/* ---- class registry ---- */

rwClassS *rw_class_tbl;
int rw_class_n;

int rwObjRegisterClass(const char *name, rwObjCreatorTy create)
{
    rwClassS *t = (rwClassS *)memReAlloc(rw_class_tbl, (size_t)(rw_class_n + 1) * sizeof *t);
    if (t) {
        rw_class_tbl = t;
        t[rw_class_n].name = name;
        t[rw_class_n].create = create;
        rw_class_n++;
    }
    return 1;
}

void rwObjRegisterFree(void)
{
    _memFree(rw_class_tbl);
    rw_class_tbl = NULL;
    rw_class_n = 0;
}

rwObjCTy *rwObjCreateByClassName(const char *name)
{
    if (name)
        for (int i = 0; i < rw_class_n; i++)
            if (strcmp(rw_class_tbl[i].name, name) == 0)
                return rw_class_tbl[i].create();
    _excRaiseStrN(EXC_FATAL, "rwObjCreateByClassName: Unknown class name. %s", name ? name : "(null)");
    return NULL;
}

/* ---- references ---- */

void rwWrObj(rwStreamS *s, rwObjCTy *obj)
{
    uint32_t id = (uint32_t)(uintptr_t)obj;
    rwWrInt(s, (int32_t)id);
    if (!obj || hashPtrChk(s->ids, id))
        return;
    // entered before its fields: a reference back to it from them is a back-reference
    hashPtrAdd(s->ids, id, 0);
    rwWrStr(s, obj->ClassName());
    obj->Write(s);
}

/* Longest class name a reader looks up; a longer one is reported cut short. */
enum { RW_NAME_MAX = 255 };

rwObjCTy *rwRdObj(rwStreamS *s)
{
    uint32_t id = (uint32_t)rwRdInt(s);
    if (id == 0 || (s->flags & RW_FL_FAILED))
        return NULL;
    rwObjCTy *obj = (rwObjCTy *)(uintptr_t)hashPtrVal(s->ids, id);
    if (obj)
        return obj;
    if (s->reserved >= RW_MAX_DEPTH) {
        rwRdFail(s, "rwRdObj: Objects nested too deeply.");
        return NULL;
    }
    // the class name, read in place (no allocation a raise could strand)
    int32_t n = rwRdInt(s);
    if (s->flags & RW_FL_FAILED)
        return NULL;
    if (n < -1 || n > s->size - s->pos) {
        rwRdFail(s, n < -1 ? rw_bad_length_text : rw_past_end_text);
        return NULL;
    }
    char name[RW_NAME_MAX + 1];
    const char *ask = NULL;
    if (n >= 0) {
        int keep = n < RW_NAME_MAX ? n : RW_NAME_MAX;
        memcpy(name, s->data + s->pos, (size_t)keep);
        name[keep] = 0;
        s->pos += n;
        ask = name;
        if (n > RW_NAME_MAX || memchr(name, 0, (size_t)keep)) {
            // no registered name is that long or holds a zero byte
            s->flags |= RW_FL_FAILED;
            _excRaiseStrN(EXC_FATAL, "rwObjCreateByClassName: Unknown class name. %s", name);
            return NULL;
        }
    }
    obj = rwObjCreateByClassName(ask);
    if (!obj) {
        s->flags |= RW_FL_FAILED;
        return NULL;
    }
    // entered before Read: references back to it from its fields resolve to it
    hashPtrAdd(s->ids, id, (uint32_t)(uintptr_t)obj);
    s->reserved++;
    obj->Read(s);
    s->reserved--;
    return obj;
}

/* ---- whole files ---- */

rwObjCTy *rwObjLoad(const char *path)
{
    rwStreamS *s = rwRdOpen(path);
    if (!s)
        return NULL;
    rwObjCTy *root = NULL;
    excFrameTy fr;
    fr.prev = exc_vars.innermost;
    exc_vars.innermost = &fr;
    if (setjmp(fr.jb) == 0) {
        root = rwRdObj(s);
        exc_vars.innermost = fr.prev;
    } else {
        // a raise inside a class's Read: free the stream, pass the failure on
        exc_vars.innermost = fr.prev;
        rwClose(s);
        excContinue();
        return NULL;
    }
    // a damaged file gives no object (what was read before the damage is not freed:
    // its objects may be only partly read)
    int failed = (s->flags & RW_FL_FAILED) != 0;
    rwClose(s);
    return failed ? NULL : root;
}

void rwWrFile(const char *path, rwObjCTy *root, uint32_t flags)
{
    rwStreamS *s = rwWrOpen(path, flags);
    if (!s)
        return;
    excFrameTy fr;
    fr.prev = exc_vars.innermost;
    exc_vars.innermost = &fr;
    if (setjmp(fr.jb) == 0) {
        rwWrObj(s, root);
        exc_vars.innermost = fr.prev;
    } else {
        // a raise inside a class's Write: no file, pass the failure on
        exc_vars.innermost = fr.prev;
        s->flags |= RW_FL_FAILED;
        rwClose(s);
        excContinue();
        return;
    }
    rwClose(s);
}
