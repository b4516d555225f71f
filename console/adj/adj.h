/* Russian hyphenation and justification: running text in code page 866 (or
   1251) is cut into lines of a given width, between words or inside a word by
   the Russian rules, and each line but the last is widened to the full width. */
#ifndef ADJ_H
#define ADJ_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

typedef struct adjGlobTy {
    uint8_t quote;              /* pairs protect a stretch; removed on output: '`' */
    uint8_t hardSpace;          /* binds two words; a blank on output: '_' */
    uint8_t reserved[2];
    uint32_t flags;             /* ADJ_* bits: 7 */
} adjGlobTy;

enum {
    ADJ_HYPHENATE = 0x1,        /* split words by the rules */
    ADJ_COMPRESS = 0x2,         /* compress runs of blanks when joining pieces */
    ADJ_REJOIN = 0x4,           /* also rejoin a word a piece ends with "letter-" */
    ADJ_CP1251 = 0x8            /* texts in code page 1251, else 866 */
};

extern adjGlobTy adj_glob;

/* The next piece of text, NULL at the end. */
typedef const char *(*adjGetTy)(void);
/* A finished line and its number (from 1): 0 goes on, anything else stops. */
typedef int (*adjPutTy)(const char *line, int n);

int adjHyphen(int width, adjGetTy get, adjPutTy put);  /* lines, or -2 */
int adjStrHyphen(const char *text, int width, adjPutTy put);
int adjTxtHyphen(const char *const *lines, int width, adjPutTy put);

/* Where to cut text for width: 1 with a hyphen, 0 without; the cut in *pos. */
int adjHasHyphen(const char *text, int width, int *pos);
int _adjIsHyphen(const char *text, int pos);           /* a hyphen may go before text[pos] */
int _adjIsBreak(const char *text, int pos);            /* a word break may go before text[pos] */
int _adjIsVow(int ch);
int _adjIsDel(int ch);
int _adjIsNotFirst(const char *text);                  /* may not begin a line part */

/* Widens the gaps of line to width and removes its quotes; line has room for
   width + 1 bytes plus two for each quote pair. */
char *adjStrAdjust(char *line, int width);
/* Removes quotes and turns hard spaces into blanks from start down to 0, then
   ends buf at its new length, which it returns. */
int adjDeQuote(char *buf, int length, int start);

ORVEX_END_DECLS

#endif
