/* What the stream and object halves of the body-file layer share. */
#ifndef PHYSICS_RW_INTERNAL_H
#define PHYSICS_RW_INTERNAL_H

#include "physics/rw/rw.h"

extern const char rw_past_end_text[];
extern const char rw_bad_length_text[];

/* The first failure of a reader raises (fatal) with text and stops the stream. */
void rwRdFail(rwStreamS *s, const char *text);

#endif
