/* Probability vectors: integer weights normalised to a fixed total (100000 for
   32-bit weights, 100 for bytes), then an index drawn in proportion to its weight. */
#ifndef AI_H
#define AI_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

void aiVec32NormProb(int32_t *v, int32_t n);
int32_t aiVec32RandInd(const int32_t *v, int32_t n);
void aiVec8NormProb(uint8_t *v, int32_t n);
int32_t aiVec8RandInd(const uint8_t *v, int32_t n);

ORVEX_END_DECLS

#endif
