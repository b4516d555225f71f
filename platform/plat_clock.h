/* The monotonic clock: a 64-bit counter at a fixed frequency, the spin step of busy
   waits and a sleep; a virtual clock for tests, which moves only when told or when
   a busy wait spins, so that waits are exact and take no real time. */
#ifndef PLAT_CLOCK_H
#define PLAT_CLOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Counts per second of platClockCount (the real and the virtual clock alike). */
enum { PLAT_CLOCK_FREQ = 10000000 };

/* The counter: counts since an arbitrary start, never going back. */
uint64_t platClockCount(void);

/* One turn of a busy wait: a pause of the processor; on the virtual clock, the
   counter moves on by the spin step instead. */
void platClockSpin(void);

/* Sleeps ms milliseconds (the virtual clock moves on by as much instead). */
void platClockSleep(uint32_t ms);

/* Switches to the virtual clock standing at start, whose busy-wait turns advance it
   by step counts (step 0: one count); on = 0 returns to the real clock. */
void platClockVirtual(int on, uint64_t start, uint64_t step);

/* Moves the virtual clock on by n counts (nothing on the real clock). */
void platClockAdvance(uint64_t n);

/* Non-zero while the virtual clock is on. */
int platClockIsVirtual(void);

/* The wall clock: seconds since 1970-01-01 UTC (the virtual clock's counts in
   seconds while it is on). */
int64_t platClockWall(void);

/* A wall-clock time as local time in the C library's ctime form without its line
   end, "Www Mmm dd hh:mm:ss yyyy": 24 characters and a 0. */
void platClockWallText(int64_t t, char out[25]);

#ifdef __cplusplus
}
#endif

#endif
