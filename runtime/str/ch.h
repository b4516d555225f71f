/* Characters of the DOS (866) and Windows (1251) Cyrillic code pages: classes,
   case, conversions between the pages, and small memory fill/compare/move routines. */
#ifndef CH_H
#define CH_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* Character class bits of str_glob.cls, indexed by the unsigned character. */
enum {
    CH_CTL = 0x001,     /* control or blank: 0x01-0x20 */
    CH_SP = 0x002,      /* white space: tab, LF, FF, CR, blank */
    CH_DIG = 0x004,     /* 0-9 */
    CH_HEX = 0x008,     /* 0-9 A-F a-f */
    CH_SIGN = 0x010,    /* + - */
    CH_UP = 0x020,      /* A-Z, 0x80-0x9F */
    CH_LOW = 0x040,     /* a-z, 0xA0-0xAF, 0xE0-0xEF */
    CH_LAT = 0x080,     /* A-Z a-z */
    CH_LET = 0x100,     /* Latin and Cyrillic letters */
    CH_PUNCT = 0x200,   /* ! % & ( ) * + , - . / : ; < = > ? [ ] ^ { | } ~ */
    CH_ID = 0x400,      /* A-Z a-z _ */
    CH_LF = 0x800       /* line feed */
};

/* The string module's character state. */
typedef struct strGlobTy {
    const uint8_t *lowTbl;      /* folding of the case-insensitive comparisons (DOS lower case) */
    const uint8_t *upTbl;       /* DOS upper case */
    const uint8_t *swapTbl;     /* DOS case swap */
    uint16_t cls[256];          /* class bits CH_* */
} strGlobTy;

#ifdef __cplusplus
static_assert(sizeof(strGlobTy) == 12 + 512, "strGlobTy layout");
#endif

extern strGlobTy str_glob;

/* Classes (code page 866); 0 means no. */
int ORVEX_FASTCALL chIsBl(unsigned char c);
int ORVEX_FASTCALL chIsDig(unsigned char c);
int ORVEX_FASTCALL chIsHex(unsigned char c);
int ORVEX_FASTCALL chIsLat(unsigned char c);
int ORVEX_FASTCALL chIsLet(unsigned char c);
int ORVEX_FASTCALL chIsLow(unsigned char c);
int ORVEX_FASTCALL chIsUp(unsigned char c);
int ORVEX_FASTCALL chIsSp(unsigned char c);
int ORVEX_FASTCALL chToDec(unsigned char c);    /* 0-9, else -1 */
int ORVEX_FASTCALL chToHex(unsigned char c);    /* 0-15, else -1 */

/* Case by the code-page 866 rules. */
int ORVEX_FASTCALL chToLow(unsigned char c);
int ORVEX_FASTCALL chToUp(unsigned char c);

/* Per-page case tables and page conversions. */
int ORVEX_FASTCALL _chDosToLow(unsigned char c);
int ORVEX_FASTCALL _chDosToUp(unsigned char c);
int ORVEX_FASTCALL _chDosToUpLow(unsigned char c);
int ORVEX_FASTCALL _chWinToLow(unsigned char c);
int ORVEX_FASTCALL _chWinToUp(unsigned char c);
int ORVEX_FASTCALL _chWinToUpLow(unsigned char c);
int ORVEX_FASTCALL _chDosToWin(unsigned char c);
int ORVEX_FASTCALL _chWinToDos(unsigned char c);

/* Case by the C runtime's current locale. */
int ORVEX_FASTCALL mbChToLow(unsigned char c);
int ORVEX_FASTCALL mbChToUp(unsigned char c);
int ORVEX_FASTCALL mbChToUpLow(unsigned char c);

ORVEX_END_DECLS

#endif
