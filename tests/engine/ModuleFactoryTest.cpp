#include "core/Module.h"
#include "patch/ModuleDesc.h"

#include <gtest/gtest.h>

using namespace kt;

// The factory is indexed by the descriptor's kind id: every catalogue kind makes a module on its own
// side and none on the other, and a descriptor that names a type but carries no kind id makes none.
TEST (ModuleFactory, EveryKindMakesAModuleOnItsSideOnly)
{
    for (const auto& desc : moduleDescs())
    {
        SCOPED_TRACE (desc.type + " side " + juce::String (desc.side));
        const bool voice = desc.side == 0;
        EXPECT_EQ (makeVoiceModule (desc) != nullptr, voice);
        EXPECT_EQ (makeFxModule (desc) != nullptr, ! voice);
    }

    ModuleDesc loose;
    loose.type = "osc";
    EXPECT_EQ (makeVoiceModule (loose), nullptr);
    loose.type = "chorus";
    loose.side = 1;
    EXPECT_EQ (makeFxModule (loose), nullptr);
}
