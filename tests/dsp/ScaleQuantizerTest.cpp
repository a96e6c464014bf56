/*
 * Checks the quantizer that moves a pitch to the nearest note of a scale, in two ways: hand-picked
 * cases that fix ties and odd scale numbers, and a sweep compared with a search through the scale
 * masks. The last test pins the masks themselves to a written table, which the sweep relies on
 * because it takes the masks as given.
 */
#include "dsp/blocks/ScaleQuantizer.h"
#include "patch/ModuleDesc.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct QuantCase
{
    // Pitches are listed in semitones for reading; the quantizer works in octaves, so the test
    // divides by 12 on the way in and multiplies by 12 on the way out.
    const char* what;
    int scale;
    float semitones;
    float expectedSemitones;
};

TEST (ScaleQuantizer, MovesToNearestScaleNoteLowerOnTies)
{
    // Lower means lower in pitch, not nearer to zero: -0.5 in major lies halfway between -1 and 0
    // and goes to -1. Blues has no 4, so 4.4 chooses between 3 and 5, at distances 1.4 and 0.6.
    const QuantCase cases[] = {
        { "on a note stays", 1, 7.0f, 7.0f },
        { "two octaves down stays", 5, -24.0f, -24.0f },
        { "major tie 0/2 takes 0", 1, 1.0f, 0.0f },
        { "minor pentatonic tie 0/3 takes 0", 8, 1.5f, 0.0f },
        { "major pentatonic tie 4/7 takes 4", 9, 5.5f, 4.0f },
        { "major below root tie -1/0 takes -1", 1, -0.5f, -1.0f },
        { "blues 4.4 goes to 5", 10, 4.4f, 5.0f },
        { "harmonic minor 10 goes to 11", 7, 10.0f, 11.0f },
        { "index below 0 acts as chromatic", -3, 0.51f, 1.0f },
        { "index above 11 acts as chromatic", 40, 0.51f, 1.0f },
        { "major 1.2 plays 2", 1, 1.2f, 2.0f },
        { "major 0.8 plays 0", 1, 0.8f, 0.0f },
        { "off rounds to semitones, tie down", 0, 2.5f, 2.0f },
        { "chromatic rounds", 11, -3.4f, -3.0f },
        { "phrygian flat second", 4, 1.4f, 1.0f },
        { "lydian sharp fourth", 5, 6.2f, 6.0f },
        { "dorian sixth", 3, 8.6f, 9.0f },
        { "mixolydian flat seventh an octave up", 6, 22.2f, 22.0f },
        { "minor below the root wraps classes", 2, -2.2f, -2.0f },
        { "minor pentatonic far below", 8, -16.9f, -17.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (kt::quantizeToScale (c.scale, c.semitones / 12.0f) * 12.0f, c.expectedSemitones) << c.what;
}

TEST (ScaleQuantizer, ResultIsAlwaysAScaleNoteAndTheNearest)
{
    // Sweep every scale over two octaves either side and compare with a brute-force search.
    for (int scale = 0; scale < 12; ++scale)
    {
        const int mask = kt::scaleMask (scale);
        for (int i = -2400; i <= 2400; ++i)
        {
            const float pitch = (float) i / 1200.0f; // steps of a hundredth of a semitone, in octaves
            const float s = pitch * 12.0f;
            const float q = kt::quantizeToScale (scale, pitch) * 12.0f;
            const int note = (int) std::lround (q);
            ASSERT_FLOAT_EQ (q, (float) note);
            // In C++ the remainder of a negative number is negative, so 12 is added before the
            // second remainder: -13 gives -1, then 11, the bit of the note below the root.
            ASSERT_TRUE ((mask >> (((note % 12) + 12) % 12)) & 1) << scale << " " << s;
            // An octave on either side holds every note class, so no nearer scale note can be
            // missed. The small allowance absorbs float rounding at ties, which also means that
            // this sweep doesn't tell which side a tie takes; the case table does.
            for (int n = note - 12; n <= note + 12; ++n)
            {
                if ((mask >> (((n % 12) + 12) % 12)) & 1)
                {
                    ASSERT_LE (std::abs ((float) note - s), std::abs ((float) n - s) + 1e-5f) << scale << " " << s;
                }
            }
        }
    }
}

TEST (ScaleQuantizer, MasksFollowTheScaleNames)
{
    // The semitones of each named scale, counted from the root.
    const int expected[12][12] = {
        { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 },
        { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0 }, { 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0 },
        { 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0 }, { 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1 },
        { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0 }, { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1 },
        { 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0 }, { 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0 },
        { 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0 }, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },
    };
    // This has to hold before the names are indexed below, hence the assert.
    ASSERT_EQ (kt::scaleNames().size(), 12);
    EXPECT_EQ (kt::scaleNames()[1], "major");
    EXPECT_EQ (kt::scaleNames()[10], "blues");
    // Bit k of a mask stands for k semitones above the root: major sets bits 0, 2, 4, 5, 7, 9 and
    // 11, which makes 2741.
    for (int s = 0; s < 12; ++s)
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ ((kt::scaleMask (s) >> k) & 1, expected[s][k]) << kt::scaleNames()[s] << " semitone " << k;
}
} // namespace
