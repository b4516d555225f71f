/* The exact millisecond timer on the platform's monotonic counter, with the busy
   waits the keyboard and mouse drivers use. */
#ifndef CONSOLE_TIME_H
#define CONSOLE_TIME_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* Starts the timer once: measures the read overhead, registers timeExactExit. */
void timeExactInit(void);
/* Forgets the start (the next use measures again). */
void timeExactExit(void);
/* The low 32 bits of the raw counter: one counter read. */
uint32_t timeExactCn(void);
/* Milliseconds of the counter (callers use the low 32 bits); starts the timer. */
int64_t timeExact(void);
/* Milliseconds between two raw readings of timeExactCn, less the read overhead. */
uint32_t timeExactDiff(uint32_t later, uint32_t earlier);
/* Busy-waits until timeExact has moved on by at least ms; the milliseconds passed. */
uint32_t timeWait(uint32_t ms);
/* Waits for the rest of period since the millisecond time since, when some is left:
   the milliseconds waited; otherwise the milliseconds passed since then. */
int32_t timeAlign(int32_t period, int32_t since);

ORVEX_END_DECLS

#endif
