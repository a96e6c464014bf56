#include "dsp/blocks/DcBlocker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace kt;

// What is left of a constant offset, and how much of a tone passes, at the usual rates: the
// offset goes within a few hundred milliseconds while a bass note keeps its level.
TEST (DcBlocker, RemovesAnOffsetAndPassesTones)
{
    struct Case
    {
        const char* name;
        double rate;
        double hz;     // 0: a constant
        double offset; // added to the tone
        double gain;   // expected output amplitude over the tone's (for a constant: what is left of it)
        double tolerance;
    };
    const Case cases[] = {
        { "constant at 48 kHz", 48000.0, 0.0, 0.5, 0.0, 1.0e-4 },
        { "constant at 44.1 kHz", 44100.0, 0.0, -0.25, 0.0, 1.0e-4 },
        { "constant at 96 kHz", 96000.0, 0.0, 1.0, 0.0, 1.0e-4 },
        { "100 Hz on an offset", 48000.0, 100.0, 0.3, 1.0, 0.002 },
        { "100 Hz at 96 kHz", 96000.0, 100.0, 0.0, 1.0, 0.002 },
        { "40 Hz", 48000.0, 40.0, 0.0, 1.0, 0.01 },
        // Above the corner the plain one-pole sits a hair over unity ((1 - coef) / 2, under 0.01 dB).
        { "1 kHz", 44100.0, 1000.0, 0.0, 1.0, 1.0e-3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dsp::DcBlocker blocker;
        blocker.prepare (c.rate);
        const int n = (int) c.rate, settled = n / 2; // judged over the second half of one second
        double peak = 0.0, sum = 0.0, last = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double tone = c.hz > 0.0 ? std::sin (2.0 * std::numbers::pi * c.hz * i / c.rate) : 0.0;
            const float y = blocker.process ((float) (tone + c.offset));
            if (i >= settled)
            {
                peak = std::max (peak, (double) std::abs (y));
                sum += y;
            }
            last = y;
        }
        if (c.hz > 0.0)
        {
            EXPECT_NEAR (peak, c.gain, c.tolerance);
            EXPECT_NEAR (sum / (n - settled), 0.0, 1.0e-3); // no offset left under the tone
        }
        else
            EXPECT_NEAR (std::abs (last) / std::abs (c.offset), c.gain, c.tolerance);
    }
}

TEST (DcBlocker, ResetStartsFromRest)
{
    dsp::DcBlocker fresh, used;
    fresh.prepare (48000.0);
    used.prepare (48000.0);
    for (int i = 0; i < 1000; ++i)
        used.process (0.7f);
    used.reset();
    for (int i = 0; i < 64; ++i)
    {
        const float x = (float) std::sin (0.1 * i);
        ASSERT_EQ (used.process (x), fresh.process (x));
    }
}
