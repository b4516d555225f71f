/* The hyphenation rule tables and their matcher, shared with the tests. */
#ifndef ADJ_INTERNAL_H
#define ADJ_INTERNAL_H

#include <stdint.h>

enum adjTblId { ADJ_T_VOW_BEFORE, ADJ_T_VOW_AFTER, ADJ_T_VOW_2, ADJ_T_VOW_3, ADJ_T_PUNCT, ADJ_T_COUNT };

struct adjRule {
    const char *pat;            /* in the table's code page; '-' marks the break */
    int res;                    /* 2 allows, 1 forbids */
};

struct adjTbl {
    const adjRule *rules;
    int n;
    int def;
};

struct adjPrefix {
    const char *s;
    int offset;
    int flags;                  /* 1: not before a vowel; 2: then one character earlier */
};

enum { ADJ_N_PREFIX = 30 };

/* Class bits of the characters of a page. */
enum { ADJ_C_VOW = 1, ADJ_C_NOT_FIRST = 2, ADJ_C_DEL = 4, ADJ_C_OPEN = 8, ADJ_C_SIGN = 16, ADJ_C_CYR = 32 };
const uint8_t *adjClasses(int page);
const char *adjNe(int page);                /* the negation prefix */

/* A table of a code page (0: 866, 1: 1251). */
const adjTbl *adjTable(int page, adjTblId id);
const adjPrefix *adjPrefixes(int page);
/* The rule of tbl that decides at text[pos] (-1: the default); stopAtDel
   classifies each side only up to its first delimiter. */
int adjRuleAt(const adjTbl *tbl, const char *text, int pos, bool stopAtDel);
/* The table the characters around text[pos] choose, or -1 for none. */
int adjChooseTbl(const char *text, int pos);

#endif
