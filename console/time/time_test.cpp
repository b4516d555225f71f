// The exact timer on the virtual clock (exact, instant) and, loosely, on the real one.
#include "console/time/time.h"

#include "platform/plat_clock.h"
#include "test/orvex_test.h"

namespace {

constexpr uint64_t kPerMs = PLAT_CLOCK_FREQ / 1000;

// Each test starts the timer afresh on the clock it chooses.
class TimeTest : public testing::Test {
protected:
    void useVirtual(uint64_t startMs)
    {
        timeExactExit();
        platClockVirtual(1, startMs * kPerMs, kPerMs);
    }
    void TearDown() override
    {
        platClockVirtual(0, 0, 0);
        timeExactExit();
    }
};

TEST_F(TimeTest, WaitOfZeroReturnsAtOnce)
{
    useVirtual(5000);
    uint64_t before = platClockCount();
    EXPECT_EQ(timeWait(0), 0u);
    EXPECT_EQ(platClockCount(), before);
}

TEST_F(TimeTest, WaitIsExactOnTheVirtualClock)
{
    useVirtual(1000);
    EXPECT_EQ(timeWait(25), 25u);
    EXPECT_EQ(platClockCount(), 1025 * kPerMs);
    EXPECT_EQ(timeExact(), 1025);
}

TEST_F(TimeTest, AlignWaitsForTheRestOfThePeriod)
{
    struct Case {
        int32_t period, after, result, waited;
    };
    const Case cases[] = {
        {100, 30, 70, 70},      // waits the 70 ms left
        {100, 130, 130, 0},     // period already over: the time passed, at once
        {100, 100, 100, 0},
        {0, 30, 30, 0},         // no period: no wait
        {100, 0, 100, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << "/" << c.after);
        useVirtual(10000);
        int32_t since = (int32_t)timeExact();
        platClockAdvance((uint64_t)c.after * kPerMs);
        uint64_t before = platClockCount();
        EXPECT_EQ(timeAlign(c.period, since), c.result);
        EXPECT_EQ((platClockCount() - before) / kPerMs, (uint64_t)c.waited);
    }
}

TEST_F(TimeTest, DiffOfRawReadingsInMilliseconds)
{
    useVirtual(0);
    uint32_t a = timeExactCn();
    platClockAdvance(1234 * kPerMs + kPerMs / 2);
    uint32_t b = timeExactCn();
    EXPECT_EQ(timeExactDiff(b, a), 1234u);
    // The counter's low word wraps; the difference does not care.
    EXPECT_EQ(timeExactDiff(5 * kPerMs - 1, 0xFFFFFFFFu), 5u);
}

TEST_F(TimeTest, AlignOnTheRealClockWaitsAtLeastTheRest)
{
    timeExactExit();
    int32_t since = (int32_t)timeExact() - 30;
    // A busy machine may stretch any wait: only the lower bound is firm.
    int32_t r = timeAlign(100, since);
    EXPECT_GT(r, 0);
    EXPECT_GE((int32_t)timeExact() - since, 100);
}

TEST_F(TimeTest, RealMillisecondsFollowTheMonotonicClock)
{
    timeExactExit();
    int64_t a = timeExact();
    struct timespec ts = {0, 20 * 1000000L};
    nanosleep(&ts, nullptr);
    EXPECT_GE(timeExact() - a, 20);
}

} // namespace
