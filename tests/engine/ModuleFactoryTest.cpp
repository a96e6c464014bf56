#include "core/Module.h"
#include "patch/ModuleDesc.h"

#include <gtest/gtest.h>

#include <malloc.h>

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

namespace
{
struct OwnModule final : VoiceModule
{
    float tick (const float*, const float*, VoiceContext&) override { return 0.0f; }
    char state[4] {};
};
} // namespace

// What a voice's warm-up reads of a module as plain memory: the whole object the factory made (all
// its allocation holds, give or take the allocator's rounding), and only the base class of an object
// of a class the factory does not make, whose size it cannot know.
TEST (ModuleFactory, ModuleBytesCoverTheObjectAndNoMore)
{
    for (const auto& desc : moduleDescs())
    {
        auto module = makeVoiceModule (desc);
        if (module == nullptr)
            continue;
        SCOPED_TRACE (desc.type);
        const size_t bytes = voiceModuleBytes (*module);
        const size_t held = malloc_usable_size (module.get());
        EXPECT_LE (bytes, held);
        EXPECT_LT (held - bytes, (size_t) 64);
    }

    const OwnModule own;
    EXPECT_EQ (voiceModuleBytes (own), sizeof (VoiceModule));
}
