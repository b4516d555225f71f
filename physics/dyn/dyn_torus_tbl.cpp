/* The angle table of the torus tests: for a = i step and b = tan(j step), the angle
   x in [0, pi/2] with sin(x - a) = b sin(2x), built before the entry point. */
#include "physics/dyn/dyn_math.h"

#include <math.h>

static const float kPi = 3.14159274f;
static const float kHalfPi = 1.5707964f;

const float dynTorusAngleStep = kPi / (2 * (DYN_TORUS_TBL_N - 1));

float dynTorusAngleTbl[DYN_TORUS_TBL_N][DYN_TORUS_TBL_N];

/* Bisection until the midpoint stops moving, at most 200 evaluations. */
static float dynTorusAngle(float a, float b)
{
    float low = 0, high = kHalfPi, prev = 0, mid = 0;
    for (int n = 0; n < 200; n++) {
        mid = (low + high) / 2;
        if (mid == prev)
            break;
        if (sinf(mid - a) - b * sinf(2 * mid) >= 0)
            high = mid;
        else
            low = mid;
        prev = mid;
    }
    return mid;
}

static int dynTorusAngleTblBuild(void)
{
    const int last = DYN_TORUS_TBL_N - 1;
    for (int j = 0; j < DYN_TORUS_TBL_N; j++)
        for (int i = 0; i < DYN_TORUS_TBL_N; i++) {
            float *cell = &dynTorusAngleTbl[j][i];
            if (j == last || i == last)
                *cell = kHalfPi;
            else if (j == 0)
                *cell = i * dynTorusAngleStep;
            else
                *cell = dynTorusAngle(i * dynTorusAngleStep, tanf(j * dynTorusAngleStep));
        }
    return 1;
}

[[maybe_unused]] static int dyn_torus_tbl_built = dynTorusAngleTblBuild();
