/*
 * Looks up module parameters by type, side and name, and asks isModulatableParam about each under
 * both values of ModulationReach. The table covers three outcomes: in both reaches, in anyNumber
 * alone, or in neither. No row is in knobsOnly without being in anyNumber, since the first is the
 * narrower of the two.
 */
#include "patch/ModuleDesc.h"

#include <gtest/gtest.h>

using namespace kt;

// The two reaches differ only on numbers set on a module's screen; choices, toggles and the
// arpeggiator's settings are out of both.
TEST (ModulationReach, ScreenSetNumbersAreOnlyInTheWiderReach)
{
    struct Case
    {
        const char* type;
        int side;
        const char* param;
        bool anyNumber;
        bool knobsOnly;
    };
    const Case cases[] = {
        { "filter", 0, "cutoff", true, true },
        { "filter", 0, "mode", false, false },
        { "lfo", 0, "sync", false, false },
        { "arp", 0, "gate", false, false },
        { "seq", 0, "step3", true, false },
        { "seq", 0, "glide", true, true },
        { "shapes", 0, "level2", true, false },
        { "sample", 0, "start", true, false },
        { "sample", 0, "pitch", true, true },
        { "multiband", 1, "low_above", true, false },
        { "multiband", 1, "high_split", true, false },
        { "multiband", 1, "depth", true, true },
        { "chorus", 1, "mix", true, true },
    };
    for (const auto& c : cases)
    {
        const auto* kind = findModuleDesc (c.type, c.side);
        ASSERT_NE (kind, nullptr) << c.type;
        const int index = kind->paramIndex (c.param);
        // An unknown type gives a null pointer and an unknown parameter a negative index. Both
        // checks must end the test, because the next line uses the index without looking.
        ASSERT_GE (index, 0) << c.type << "." << c.param;
        const auto& param = kind->params[(size_t) index];
        EXPECT_EQ (isModulatableParam (*kind, param, ModulationReach::anyNumber), c.anyNumber) << c.type << "." << c.param;
        EXPECT_EQ (isModulatableParam (*kind, param, ModulationReach::knobsOnly), c.knobsOnly) << c.type << "." << c.param;
    }
}
