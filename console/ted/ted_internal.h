/* What the editor's files share: line replacement, room in the gap and the
   block's corners as plain positions. */
#ifndef TED_INTERNAL_H
#define TED_INTERNAL_H

#include "console/ted/ted.h"

#include <stddef.h>

int tedSetName(tedTxtTy *t, const char *name);
int tedRoom(tedTxtTy *t, int n);                        /* at least n free slots */
int tedPutStr(tedTxtTy *t, int n, const char *s, size_t len);
int tedPadLines(tedTxtTy *t, int n);
void tedStripEnd(char *s);                             /* trailing blanks and tabs */

/* A stream block's corners: the end is the column just after it on its line. */
struct tedSpan {
    int col0, ln0, col1, ln1;
};
bool tedGetSpan(tedSpan *s);                            /* false without a complete stream block */
void tedPutSpan(const tedSpan &s);

#endif
