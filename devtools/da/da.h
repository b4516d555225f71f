/* The x86 disassembler: one 16-bit or 32-bit instruction (integer, system and x87
   up to the 486) into Intel-syntax text, read through a callback and reported in
   the record da_vars. */
#ifndef DA_H
#define DA_H

#include "runtime/orvex.h"
#include <setjmp.h>

ORVEX_BEGIN_DECLS

/* Option bits (set by the caller). */
enum {
    DA_OPT_16 = 0x02,       /* 16-bit code, else 32-bit */
    DA_OPT_EMU_INT = 0x04,  /* INT n is an emulated coprocessor instruction */
    DA_OPT_RAW = 0x08,      /* no classification, address text or bytes text */
    DA_OPT_ADR = 0x10,      /* fill the address text */
    DA_OPT_SEG = 0x20,      /* with DA_OPT_16: the address text carries a segment */
    DA_OPT_BYTES = 0x40     /* fill the bytes text */
};

/* Classes of an instruction by its text. */
enum { DA_CLS_JMP = 1, DA_CLS_CALL = 2, DA_CLS_INT = 4, DA_CLS_RET = 8 };

/* Branch kinds (far, near, short words of the text). */
enum { DA_BR_FAR = 1, DA_BR_NEAR = 2, DA_BR_SHORT = 4 };

/* What a symbol lookup is asked for. */
enum { DA_SYM_VALUE = 0, DA_SYM_TARGET = 1 };

/* The read callback's answer when no byte can be read; also the value a read
   failure target receives. */
enum { DA_RD_FAIL = -1 };

/* Widths of the record's texts, their terminating NUL included. */
enum { DA_ADR_TXT = 14, DA_BYT_TXT = 30, DA_MNEM = 10, DA_TXT = 100, DA_BYTES = 20 };

/* Longest instruction: a longer one ends at this many bytes as undefined. */
enum { DA_MAX_LEN = 15 };

typedef struct daVarsTy {
    uint8_t opt;                    /* DA_OPT_* */
    uint8_t spare;                  /* not used by the disassembler */
    uint8_t cls;                    /* DA_CLS_* of the last instruction, 0 none */
    uint8_t brKind;                 /* DA_BR_* of the last instruction, 0 none */
    uint8_t len;                    /* bytes of the last instruction */
    uint8_t done;                   /* set to 1 by every call */
    char adrTxt[DA_ADR_TXT];        /* the address, empty without DA_OPT_ADR */
    char bytTxt[DA_BYT_TXT];        /* the bytes in hexadecimal, empty without DA_OPT_BYTES */
    char mnem[DA_MNEM];             /* the text up to its first blank */
    char txt[DA_TXT];               /* the instruction */
    uint8_t bytes[DA_BYTES];        /* the instruction's bytes as read */
    jmp_buf *rdErrJmp;              /* jumped to with DA_RD_FAIL on a failed read; NULL: the byte reads as 90h */
    int (*rdByte)(void);            /* next byte 0..255, or DA_RD_FAIL */
    void (*intHook)(int n);         /* with DA_OPT_EMU_INT: takes the interrupt number; NULL keeps it for the next call */
    void (*symLookup)(uint32_t value, int kind, const char **name, uint32_t *ofs);
                                    /* DA_SYM_*: sets a name (NULL none) and the offset from it; may be NULL */
} ORVEX_PACKED daVarsTy;

#ifdef __cplusplus
#define DA_STATIC_ASSERT static_assert
#else
#define DA_STATIC_ASSERT _Static_assert
#endif
DA_STATIC_ASSERT(offsetof(daVarsTy, cls) == 2, "da_vars layout");
DA_STATIC_ASSERT(offsetof(daVarsTy, done) == 5, "da_vars layout");
DA_STATIC_ASSERT(offsetof(daVarsTy, adrTxt) == 6, "da_vars layout");
DA_STATIC_ASSERT(offsetof(daVarsTy, bytTxt) == 20, "da_vars layout");
DA_STATIC_ASSERT(offsetof(daVarsTy, mnem) == 50, "da_vars layout");
DA_STATIC_ASSERT(offsetof(daVarsTy, txt) == 60, "da_vars layout");
DA_STATIC_ASSERT(offsetof(daVarsTy, bytes) == 160, "da_vars layout");
DA_STATIC_ASSERT(offsetof(daVarsTy, rdErrJmp) == 180, "da_vars layout");
DA_STATIC_ASSERT(offsetof(daVarsTy, rdByte) == 184, "da_vars layout");
DA_STATIC_ASSERT(offsetof(daVarsTy, intHook) == 188, "da_vars layout");
DA_STATIC_ASSERT(offsetof(daVarsTy, symLookup) == 192, "da_vars layout");
DA_STATIC_ASSERT(sizeof(daVarsTy) == 196, "da_vars layout");

extern daVarsTy da_vars;

/* Disassembles the instruction at address (bytes from da_vars.rdByte, a byte kept
   from the previous call first) into da_vars; returns its length. */
int daDisasm(uint32_t address);

ORVEX_END_DECLS

#endif
