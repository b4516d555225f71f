/* The exact timer: milliseconds from the monotonic counter, busy waits. */
#include "console/time/time.h"

#include "platform/plat_clock.h"
#include "platform/plat_proc.h"

namespace {

// Raw counter reads compared to find the cost of one read.
constexpr int kOverheadPairs = 1000;
// The starting minimum: any read pair faster than this replaces it, so the measured overhead never
// exceeds it.
constexpr uint32_t kOverheadStart = 0x7fff;

// Nonzero from timeExactInit until timeExactExit; timeExact and timeExactDiff start the timer
// themselves while it is zero.
uint8_t time_done;
int64_t time_per_ms;
uint32_t time_overhead;
// Outlives timeExactExit, so a restart after exit does not register the exit handler a second
// time.
bool time_exit_registered;

} // namespace

void timeExactInit(void)
{
    if (time_done)
        return;
    uint32_t least = kOverheadStart;
    for (int i = 0; i < kOverheadPairs; i++) {
        uint32_t a = (uint32_t)platClockCount();
        uint32_t b = (uint32_t)platClockCount();
        // The unsigned difference stays right when the low word wraps between the two reads; the
        // fastest of the pairs is kept as the cost of one read.
        if (b - a < least)
            least = b - a;
    }
    time_overhead = least;
    // Integer ticks per millisecond, so timeExact truncates to whole milliseconds.
    time_per_ms = PLAT_CLOCK_FREQ / 1000;
    if (!time_exit_registered) {
        platAtExit(timeExactExit);
        time_exit_registered = true;
    }
    time_done = 1;
}

void timeExactExit(void) { time_done = 0; }

uint32_t timeExactCn(void) { return (uint32_t)platClockCount(); }

int64_t timeExact(void)
{
    if (!time_done)
        timeExactInit();
    return (int64_t)platClockCount() / time_per_ms;
}

uint32_t timeExactDiff(uint32_t later, uint32_t earlier)
{
    if (!time_done)
        timeExactInit();
    // Wraps like the counter's low word: with a zero overhead, earlier 0xFFFFFFFF and later 5 *
    // ticks-per-ms - 1 differ by 5 * ticks-per-ms, giving 5.
    return (uint32_t)(later - earlier - time_overhead) / (uint32_t)time_per_ms;
}

uint32_t timeWait(uint32_t ms)
{
    uint32_t start = (uint32_t)timeExact();
    for (;;) {
        // Only the low 32 bits are compared, so the unsigned difference survives their wrap.
        uint32_t passed = (uint32_t)timeExact() - start;
        if (passed >= ms)
            return passed;
        platClockSpin();
    }
}

int32_t timeAlign(int32_t period, int32_t since)
{
    // For example, period 100 with since 30 ms ago gives d = 30, so the wait asks for 70 and
    // returns what timeWait measured; a period of 0, or d of at least period, returns d at once.
    int32_t d = (int32_t)((uint32_t)timeExact() - (uint32_t)since);
    if (period != 0 && d < period)
        return (int32_t)timeWait((uint32_t)(period - d));
    return d;
}
