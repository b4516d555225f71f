/* The fast random generator: a 32-bit linear congruential generator with one
   process-wide state word that every user advances. */
#ifndef RND_H
#define RND_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

extern uint32_t rnd_seed;           /* the state word; 1 at load time */

uint32_t rndNext(void);             /* state = state * 1664525 + 1013904223; the new state */
uint32_t rndNextN(uint32_t n);      /* the next state modulo n (n >= 1) */
float rndNextR(void);               /* the low 23 bits of the next state over 2^23: [0, 1) */
void rndInit(uint32_t x);
uint32_t rndGetSeed(void);

ORVEX_END_DECLS

#endif
