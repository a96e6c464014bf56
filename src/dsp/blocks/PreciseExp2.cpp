#include "dsp/blocks/PreciseExp2.h"
#include "core/Avx2Dispatch.h"
#include "dsp/simd/PowerOfTwoAvx2.h"
#include "dsp/simd/PowerOfTwoSteps.h"

#include <cmath>

// The steps are those of the octave factors (PowerOfTwoSteps.h): one table, one series, the same
// bits in every form.
namespace kt::dsp
{
namespace
{
static_assert (exp2Range == poweroftwo::largest);

double libraryExp2 (double x) noexcept
{
    return std::exp2 (x);
}
} // namespace

double preciseExp2 (double x) noexcept
{
    return std::fabs (x) <= exp2Range ? poweroftwo::powerOfTwo<double, int64_t> (x, poweroftwo::StepsAt {})
                                       : std::exp2 (x);
}

void preciseExp2 (const double* x, double* out, int n) noexcept
{
    using namespace poweroftwo;
    int done = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (simd::avx2())
        done = preciseExp2Four (x, out, n);
#endif
    done += powersOfTwo<Doubles2, Longs2> (x + done, out + done, n - done, StepsAt {}, LaneBits {}, libraryExp2);
    for (; done < n; ++done)
        out[done] = preciseExp2 (x[done]);
}
} // namespace kt::dsp
