/* Storable objects: the root class, the class registry, object references and
   whole-file writing and loading. */
#include "physics/rw/rw_internal.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"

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

/* The entry found last: a stream names few classes, many times over. It is the
   first entry of its name (appending keeps it so). */
static int rw_class_last = -1;
static int rw_class_last_len;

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
    rw_class_last = -1;
}

rwObjCTy *rwObjCreateByClassName(const char *name)
{
    if (name) {
        int i = rw_class_last;
        if (i < 0 || strcmp(rw_class_tbl[i].name, name) != 0)
            for (i = 0; i < rw_class_n && strcmp(rw_class_tbl[i].name, name) != 0; i++) {
            }
        if (i < rw_class_n) {
            rw_class_last = i;
            rw_class_last_len = (int)strlen(rw_class_tbl[i].name);
            return rw_class_tbl[i].create();
        }
    }
    _excRaiseStrN(EXC_FATAL, "rwObjCreateByClassName: Unknown class name. %s", name ? name : "(null)");
    return NULL;
}

/* ---- references ---- */

void rwWrObj(rwStreamS *s, rwObjCTy *obj)
{
    uint32_t id = (uint32_t)(uintptr_t)obj;
    rwWrInt(s, (int32_t)id);
    if (!obj || (s->flags & RW_FL_FAILED) || rwIdFind(s->ids, id))
        return;
    // entered before its fields: a reference back to it from them is a back-reference
    if (!rwIdAdd(s->ids, id, 0)) {
        s->flags |= RW_FL_FAILED;
        return;
    }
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
    if (rwIdSlotS *met = rwIdFind(s->ids, id))
        return (rwObjCTy *)(uintptr_t)met->obj;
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
    rwObjCTy *obj;
    const uint8_t *at = s->data + s->pos;
    s->pos += n > 0 ? n : 0;
    if (rw_class_last >= 0 && n == rw_class_last_len && memcmp(at, rw_class_tbl[rw_class_last].name, n) == 0) {
        obj = rw_class_tbl[rw_class_last].create();
    } else {
        char name[RW_NAME_MAX + 1];
        int keep = n < RW_NAME_MAX ? n : RW_NAME_MAX;
        if (n >= 0) {
            memcpy(name, at, (size_t)keep);
            name[keep] = 0;
        }
        if (n > RW_NAME_MAX || (n > 0 && memchr(name, 0, (size_t)keep))) {
            // no registered name is that long or holds a zero byte
            s->flags |= RW_FL_FAILED;
            _excRaiseStrN(EXC_FATAL, "rwObjCreateByClassName: Unknown class name. %s", name);
            return NULL;
        }
        obj = rwObjCreateByClassName(n >= 0 ? name : NULL);
    }
    if (!obj) {
        s->flags |= RW_FL_FAILED;
        return NULL;
    }
    // entered before Read: references back to it from its fields resolve to it
    if (!rwIdAdd(s->ids, id, (uint32_t)(uintptr_t)obj)) {
        s->flags |= RW_FL_FAILED;
        delete obj;
        return NULL;
    }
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
