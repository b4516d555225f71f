/* The monotonic clock on CLOCK_MONOTONIC, the wall clock, and the virtual clock
   of tests. */
#include "platform/plat_clock.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>

static int virt_on;
static uint64_t virt_now;
static uint64_t virt_step = 1;

// With PLAT_CLOCK_FREQ at 10000000 this is 100 ns per count.
static const uint64_t kNsPerCount = 1000000000ull / PLAT_CLOCK_FREQ;

uint64_t platClockCount(void)
{
    if (virt_on)
        return virt_now;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 350 ns give 2 * 10000000 + 350 / 100 = 20000003 counts.
    return (uint64_t)ts.tv_sec * PLAT_CLOCK_FREQ + (uint64_t)ts.tv_nsec / kNsPerCount;
}

void platClockSpin(void)
{
    if (virt_on) {
        virt_now += virt_step;
        return;
    }
    __builtin_ia32_pause();
}

void platClockSleep(uint32_t ms)
{
    if (virt_on) {
        // At 10000 counts per millisecond, a 5 ms sleep moves the virtual clock on by 50000
        // counts.
        virt_now += (uint64_t)ms * (PLAT_CLOCK_FREQ / 1000);
        return;
    }
    struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep leaves the time still owed in ts and the sleep
    // resumes.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void platClockVirtual(int on, uint64_t start, uint64_t step)
{
    virt_on = on;
    virt_now = start;
    // A step of 0 would stop busy waits on the virtual clock from ever ending, so it becomes 1.
    virt_step = step ? step : 1;
}

void platClockAdvance(uint64_t n)
{
    if (virt_on)
        virt_now += n;
}

int platClockIsVirtual(void) { return virt_on; }

int64_t platClockWall(void)
{
    if (virt_on)
        return (int64_t)(virt_now / PLAT_CLOCK_FREQ);
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec;
}

void platClockWallText(int64_t t, char out[25])
{
    static const char kDays[] = "SunMonTueWedThuFriSat";
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    time_t tt = (time_t)t;
    struct tm tm;
    // If local time cannot be worked out, UTC is used instead.
    if (!localtime_r(&tt, &tm))
        gmtime_r(&tt, &tm);
    int year = tm.tm_year + 1900;
    // Clamping the year keeps it to four digits so the text fits the 24 characters and the 0.
    if (year < 0 || year > 9999)
        year = 9999;
    snprintf(out, 25, "%.3s %.3s%3d %02d:%02d:%02d %04d", kDays + 3 * (tm.tm_wday % 7), kMonths + 3 * (tm.tm_mon % 12),
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, year);
}
