/* Shared inside the string module: the engine's double-printer slot and zero run. */
#ifndef PR_INTERNAL_H
#define PR_INTERNAL_H

#include "runtime/str/pr.h"
#include "runtime/str/str_internal.h"
#include "runtime/str/mth.h"

/* Installs the double printer called for e, E, f, g, G; returns the previous one. */
prFmtFncTy prDblSet(prFmtFncTy fn);

/* Lets the double printer hand over a text longer than any buffer: count zeros
   are printed after the first pos characters of the field text; the field's
   length counts them.  Cleared before every conversion. */
void prFldZeros(int pos, int count);

#endif
