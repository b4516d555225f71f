/* The disassembler's tables: opcode, group and coprocessor templates. */
#ifndef DA_INTERNAL_H
#define DA_INTERNAL_H

#include "devtools/da/da.h"

/* A template: ordinary characters are copied, a space is written as a tab, '%'
   takes a code and its argument. noSize: the template names a register operand
   (one of "CDFGRST"), so memory operands get no size word. A null text is an
   undefined entry. */
struct daTpl {
    const char *s;
    const char *s32;    /* with a 32-bit operand size, when it differs */
    bool noSize;

    constexpr daTpl(const char *t = nullptr, const char *t32 = nullptr) : s(t), s32(t32), noSize(namesReg(t)) {}

    static constexpr bool namesReg(const char *t)
    {
        for (; t && *t; t++)
            for (const char *r = "CDFGRST"; *r; r++)
                if (*t == *r)
                    return true;
        return false;
    }
};

/* Coprocessor register forms of one escape and reg field. */
enum {
    DA_FPU_MEM,     /* none: the memory form with the operand st(rm) */
    DA_FPU_NONE,    /* every register form undefined */
    DA_FPU_ALL,     /* t[0] for every rm */
    DA_FPU_PER_RM   /* t[rm]; a null one is undefined */
};

struct daFpuRegTy {
    uint8_t kind;
    daTpl t[8];
};

extern const daTpl daOneTbl[256];       /* one-byte opcodes */
extern const daTpl daTwoTbl[256];       /* after 0Fh */
extern const daTpl daGrpTbl[8][8];      /* group, reg field */
extern const char *const daFpuMemTbl[8][8];     /* escape D8h+n, reg field: mnemonic */
extern const daFpuRegTy daFpuRegTbl[8][8];      /* escape D8h+n, reg field */
extern const daTpl daFpuMemOperand;     /* what follows a memory-form mnemonic */

#endif
