/* The formatted-printing engine _prA, its field record, the argument walker va
   and the digit writers behind the integer conversions. */
#ifndef PR_H
#define PR_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* One conversion as the engine builds it; conversion hooks and the double printer
   read and write it. */
typedef struct prFldTy {
    uint32_t flags;     /* PR_* field flags */
    uint32_t conv;      /* conversion letter in the low byte */
    int32_t width;      /* minimum field width, 0 none */
    int32_t precision;  /* 0 unless given */
    int32_t length;     /* characters of text to print */
    char *digits;       /* first digit written by an integer conversion */
    char *text;         /* field text; points at buffer before each conversion */
    char buffer[129];   /* working text; integer digits end before buffer[127] */
    char prefix[4];     /* sign, "0" or "0x" printed before the text */
} ORVEX_PACKED prFldTy;

/* Receives every emitted character (an unsigned byte); the result is ignored. */
typedef int (*prPutChTy)(void *out, int ch);
/* Conversion hook and double printer: 0x4312 field ready, -72 stop, else go on. */
typedef int (*prFmtFncTy)(prFldTy *field);

/* kind bits of _prA */
enum {
    PR_KIND_NO_CR = 0x01,    /* the sink translates line ends itself */
    PR_KIND_CR = 0x02,       /* carriage return before a line feed of the format */
    PR_KIND_ESC = 0x04,      /* backslash escapes in the format */
    PR_KIND_TABS = 0x08,     /* tabs of the format expand to blanks */
    PR_KIND_TO_DOS = 0x10,   /* converted fields from code page 1251 to 866 */
    PR_KIND_TO_WIN = 0x20    /* converted fields from code page 866 to 1251 */
};

/* Field flags; the low bits are also the modes of vaNextArg. */
enum {
    PR_SIZE = 0x0F,          /* argument size in bytes: 0 (4), 1, 2, 4, 8 */
    PR_UNSIGNED = 0x40,      /* no sign extension of 2-byte arguments */
    PR_ADDR = 0x100,         /* fetch the argument's address, not its value */
    PR_PTR = 0x200,          /* the slot holds a pointer (N) */
    PR_REF = 0x400,          /* the slot holds the address of the value (&, F) */
    PR_FUNC = 0x800,         /* the slot holds a function returning the value (^) */
    PR_UPPER = 0x2000,       /* upper case */
    PR_PLUS = 0x4000,        /* + for non-negative signed numbers */
    PR_SEGOFS = 0x10000,     /* segment:offset pointer form */
    PR_LEFT = 0x20000,       /* left-justify */
    PR_ZERO = 0x40000,       /* pad with 0 after the prefix */
    PR_PREC = 0x80000,       /* precision given */
    PR_CENTER = 0x100000,    /* centre */
    PR_ALT = 0x200000,       /* alternate form */
    PR_BLANK = 0x400000,     /* blank for non-negative signed numbers */
    PR_QUOTE = 0x800000      /* enclose the text in double quotes */
};

/* Result of a hook that has filled the field. */
enum { PR_FLD_READY = 0x4312 };

int _prA(void *out, prPutChTy putCh, const char *format, uint32_t kind, va_list args);
uint32_t _prSetCmd(uint32_t cmd);
uint32_t _prCmd(void);
void _prFmtFncSet(prFmtFncTy hook, const char *letters);
int _prSetOutPos(int pos);
int _prOutPos(void);
int _prNBytes(void);
int _prGetSign(int negative, uint32_t flags);
/* The default double printer: empties the field and answers -72. */
int _prNoDbl(prFldTy *field);

void vaInit(va_list args);
va_list vaArgP(void);
uint32_t vaNextArg(uint32_t mode);

char *_strFromWo32(char *end, uint32_t value, uint32_t radix, uint32_t flags);
char *_strFromWo64(char *end, const uint64_t *value, uint32_t radix, uint32_t flags);

/* Prints into buf, storing at most n-1 characters and a terminator (nothing when
   buf is NULL or n is 0); returns the length of the complete output.  The string
   printers are built on it. */
int _prStrA(char *buf, int n, const char *format, uint32_t kind, va_list args);

ORVEX_END_DECLS

#endif
