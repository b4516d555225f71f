/* The monotonic clock on CLOCK_MONOTONIC, and the virtual clock of tests. */
#include "platform/plat_clock.h"

#include <errno.h>
#include <time.h>

static int virt_on;
static uint64_t virt_now;
static uint64_t virt_step = 1;

static const uint64_t kNsPerCount = 1000000000ull / PLAT_CLOCK_FREQ;

uint64_t platClockCount(void)
{
    if (virt_on)
        return virt_now;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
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
        virt_now += (uint64_t)ms * (PLAT_CLOCK_FREQ / 1000);
        return;
    }
    struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void platClockVirtual(int on, uint64_t start, uint64_t step)
{
    virt_on = on;
    virt_now = start;
    virt_step = step ? step : 1;
}

void platClockAdvance(uint64_t n)
{
    if (virt_on)
        virt_now += n;
}

int platClockIsVirtual(void) { return virt_on; }
