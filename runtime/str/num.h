/* Number text: the integer and floating-point parsers, the double printer of the
   printing engine and the small integer formatters. */
#ifndef NUM_H
#define NUM_H

#include "runtime/orvex.h"
#include "runtime/f/f.h"
#include "runtime/str/pr.h"

ORVEX_BEGIN_DECLS

/* Character source of the parsers: the next character (1-255), or <= 0 at the end. */
typedef int (*numGetChTy)(void *src);
/* Takes back the character that ended a number. */
typedef int (*numUnGetChTy)(void *src, int c);

/* Parse flags (in and out). */
enum {
    NUM_FL_FRAC = 0x0001,       /* a decimal point or an exponent was read */
    NUM_FL_POINT = 0x0002,      /* a decimal point was read */
    NUM_FL_EXP = 0x0004,        /* an exponent letter was read */
    NUM_FL_PLUS = 0x0008,       /* a + sign was read */
    NUM_FL_MINUS = 0x0010,      /* a - sign was read */
    NUM_FL_EXP_PLUS = 0x0020,   /* the exponent had a + sign */
    NUM_FL_EXP_MINUS = 0x0040,  /* the exponent had a - sign */
    NUM_FL_ERR = 0x0080,        /* no digit, or (integers) overflow; code in mth_vars */
    NUM_FL_OVF = 0x0100,        /* double overflow */
    NUM_FL_END_CH = 0x0200,     /* ended at a character above 0x20 */
    NUM_FL_END_LN = 0x0400,     /* ended at the end of input, a line feed or a carriage return */
    NUM_FL_INT = 0x0800,        /* cleared when a point or an exponent is read */
    NUM_FL_SIGN = 0x4000        /* in: a sign is accepted */
};

/* Integers through a character source: radix 0 by prefix (0x hexadecimal, 0
   octal), else 2-16; the result is negated after a - sign. */
uint32_t _strToBin32(void *src, numGetChTy getCh, numUnGetChTy ungetCh, int radix, int *flags);
uint64_t *_strToBin64(void *src, numGetChTy getCh, numUnGetChTy ungetCh, int radix, int *flags,
                      uint64_t *result);
/* The string cursor of _str_vars as a source, with one pushed-back character. */
int _strGetCh(void *src);
int _strUnGetCh(void *src, int c);

/* Integers from strings; pos (when given) is the start index in and the end index out. */
int32_t strToInt(const char *s);
int32_t strToInt32(const char *s, int radix, int *pos);
int32_t strToInt32Fl(const char *s, int radix, int *pos, int *flags);
uint32_t strToWo32(const char *s, int radix, int *pos);
uint32_t strToWo32Fl(const char *s, int radix, int *pos, int *flags);
int64_t *strToInt64Fl(const char *s, int radix, int *pos, int *flags, int64_t *result);
uint64_t *strToWo64Fl(const char *s, int radix, int *pos, int *flags, uint64_t *result);
/* No blanks, no sign, no overflow check; *end: the first character not used. */
uint32_t _strToWo32(const char *s, int radix, char **end);
uint64_t *_strToWo64(const char *s, int radix, char **end, uint64_t *result);

/* Formatters into the shared string buffer (valid until its next use). */
char *_strFrom32(uint32_t value, int width, uint32_t radix, uint32_t flags);
char *_strFrom64(const uint64_t *value, int width, uint32_t radix, uint32_t flags);
char *LtoS(int32_t value, int width);
char *ItoS(int32_t value, int width);
char *strDecInt32(int32_t value, int width);
char *strDecInt16(int16_t value, int width);
char *strDecWo32(uint32_t value, int width);
char *LWtoS(uint32_t value, int width);
char *strDecWo16(uint16_t value, int width);
char *BtoH(uint8_t b);
char *WtoH(uint16_t w);
char *strHexByte(uint8_t b);
char *strHexWo16(uint16_t w);
char *strWo32Hex(uint32_t v);

/* Floating point. */
int _prDbl(prFldTy *field);
void mthInit(void);
/* strPr / strNPr with the double printer installed first. */
char *strPrDbl(char *buf, const char *fmt, ...);
char *strPrDblA(char *buf, const char *fmt, va_list args);
int strNPrDbl(char *buf, size_t n, const char *fmt, ...);
int strNPrDblA(char *buf, size_t n, const char *fmt, va_list args);
double _strToDbl(void *src, numGetChTy getCh, numUnGetChTy ungetCh, int *flags);
double strToDbl(const char *s, int *pos);
double strToDblFl(const char *s, int *pos, int *flags);

/* fPr / fStdPr with the double printer installed first; the same results. */
int fPrDbl(fStrmTy s, const char *fmt, ...);
int fPrDblA(fStrmTy s, const char *fmt, va_list args);
int fStdPrDbl(const char *fmt, ...);
int fStdPrDblA(const char *fmt, va_list args);
/* A number from a stream (blanks skipped, a sign accepted); the character after it
   stays unread.  mth_vars: 0, -4 no digits, -70 overflow (the largest value).
   fRdFlt is the same entry as fRdDbl. */
double fRdDbl(fStrmTy s);
double fRdFlt(fStrmTy s);
/* The same into *v (rounded to float by fRdToFlt); returns a pending code of
   exc_vars, else -19 on a read error (-63 no stream), else mth_vars. */
int fRdToDbl(fStrmTy s, double *v);
int fRdToFlt(fStrmTy s, float *v);

ORVEX_END_DECLS

#endif
