// Every factory sound, played as an 8-note chord and held, stays centred on zero: a waveshaper or
// other stage that makes the wave lopsided must not leave an offset that grows with the voices.

#include "engine/Engine.h"
#include "support/PerfScenarios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace kt;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int chordNotes = 8;
// The mean is taken from the end of the attack to the release, when every voice is held.
constexpr double heldFrom = 0.5, heldUntil = 2.0;
constexpr double maxDcOffset = 0.005;

// The larger of the two channels' means over the held part of the chord.
double heldChordDcOffset (const Patch& patch)
{
    Engine engine;
    engine.prepare (blockSize, rate);
    engine.load (patch);
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    for (int b = 0; b < (int) (0.1 * rate) / blockSize + 1; ++b)
        engine.render (l.data(), r.data(), blockSize, nullptr, 0);

    EngineEvent noteOns[test::maxBankChordNotes];
    const int count = test::bankChordNoteOns (chordNotes, noteOns, test::maxBankChordNotes);
    const int first = (int) (heldFrom * rate), last = (int) (heldUntil * rate);
    double sum[2] {};
    for (int done = 0; done < last; done += blockSize)
    {
        engine.render (l.data(), r.data(), blockSize, noteOns, done == 0 ? count : 0);
        for (int i = 0; i < blockSize; ++i)
            if (done + i >= first && done + i < last)
            {
                sum[0] += l[(size_t) i];
                sum[1] += r[(size_t) i];
            }
    }
    return std::max (std::abs (sum[0]), std::abs (sum[1])) / (last - first);
}
} // namespace

TEST (FactoryBankDc, HeldChordOfEverySoundHasNoOffset)
{
    const auto files = test::factorySoundFiles();
    ASSERT_FALSE (files.empty());
    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        SCOPED_TRACE (name.toStdString());
        const auto parse = test::loadFactorySound (name);
        ASSERT_TRUE (parse.errors.isEmpty());
        const double dc = heldChordDcOffset (parse);
        std::printf ("[bank dc] %-20s %.6f\n", name.toRawUTF8(), dc);
        EXPECT_LT (dc, maxDcOffset);
    }
}
