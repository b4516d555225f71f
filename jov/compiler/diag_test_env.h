/* For tests of the script language's diagnostics and their callers: a console writer
   that keeps what it is given, a console reader that counts key waits, and a trap that
   catches the error exit. */
#ifndef JOV_DIAG_TEST_ENV_H
#define JOV_DIAG_TEST_ENV_H

#include "jov/compiler/diag.h"
#include "jov/host/host.h"
#include "jov/jov_internal.h"
#include "console/cio/cio.h"
#include "runtime/str/pr.h"

#include <setjmp.h>
#include <string>

namespace diagtest {

inline std::string &console()
{
    static std::string s;
    return s;
}
inline int &keyWaits()
{
    static int n;
    return n;
}

inline int conPrA(const char *fmt, va_list args)
{
    char buf[4096];
    va_list a;
    va_copy(a, args);
    int n = _prStrA(buf, sizeof buf, fmt, PR_KIND_NO_CR, a);
    va_end(a);
    console().append(buf, n < (int)sizeof buf ? (size_t)n : sizeof buf - 1);
    return n;
}
inline int conPr(const char *fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    int n = conPrA(fmt, a);
    va_end(a);
    return n;
}
inline int conWrCh(int ch)
{
    console() += (char)ch;
    return ch;
}
inline int conWrStr(const char *s)
{
    console() += s;
    return 0;
}
inline int conNone() { return 0; }
inline void conNoneV() {}
inline void conSetColor(int) {}
inline int keyWait()
{
    keyWaits()++;
    return 'k';
}

/* While alive, the console writer keeps its output in console() and the reader's key
   waits are counted; dialog mode and the debugger console start cleared. */
class Console {
public:
    Console() : wr_(cio_wr_vars), rd_(cio_rd_vars), dlg_(jov_dlg_mode), deb_(fth_glob.debCon)
    {
        cioWrTy w = cio_wr_vars;
        w.WrCh = conWrCh;
        w.WrStr = conWrStr;
        w.Pr = conPr;
        w.PrA = conPrA;
        w.Flush = conNone;
        w.SetColor = conSetColor;
        w.Clr = conNoneV;
        cio_wr_vars = w;
        cio_rd_vars.RdWait = keyWait;
        console().clear();
        keyWaits() = 0;
        jov_dlg_mode = 0;
        fth_glob.debCon = nullptr;
    }
    ~Console()
    {
        cio_wr_vars = wr_;
        cio_rd_vars = rd_;
        jov_dlg_mode = dlg_;
        fth_glob.debCon = deb_;
    }
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

private:
    cioWrTy wr_;
    cioRdTy rd_;
    int32_t dlg_;
    void *deb_;
};

/* Runs body with the host's trap set: the code the error exit jumped with, or 0 when
   body returned. Body keeps no object with a destructor alive across the exit. */
template <class F>
int trapped(F &&body, fthTrapTy **slot = &jov_err_jmp)
{
    fthTrapTy t;
    fthTrapTy *saved = *slot;
    int code;
    fthTrapSave(&t);
    if ((code = setjmp(t.jb)) == 0) {
        *slot = &t;
        body();
        *slot = saved;
        return 0;
    }
    *slot = saved;
    return code;
}

} // namespace diagtest

#endif
