/* What the stream and object halves of the body-file layer share. */
#ifndef PHYSICS_RW_INTERNAL_H
#define PHYSICS_RW_INTERNAL_H

#include "physics/rw/rw.h"

extern const char rw_past_end_text[];
extern const char rw_bad_length_text[];

/* The id table: ids (never 0) with their objects (the writer's are 0). */
struct rwIdSlotS {
    uint32_t id;
    uint32_t obj;
};
struct rwIdTblS {
    uint32_t bits;          /* 2^bits slots */
    uint32_t used;
    rwIdSlotS *slot;
};

/* A new empty table; null (after raising -2) without memory. */
rwIdTblS *rwIdCreate(void);
void rwIdClose(rwIdTblS *t);
/* The slot of id, or null. */
rwIdSlotS *rwIdFind(const rwIdTblS *t, uint32_t id);
/* Enters or replaces id; 0 (after raising -2) when the table cannot grow. */
int rwIdAdd(rwIdTblS *t, uint32_t id, uint32_t obj);

/* The first failure of a reader raises (fatal) with text and stops the stream. */
void rwRdFail(rwStreamS *s, const char *text);

#endif
