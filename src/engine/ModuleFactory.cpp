#include "engine/Module.h"

namespace kt
{
std::unique_ptr<VoiceModule> makeVoiceModule (const ModuleDesc& desc)
{
    juce::ignoreUnused (desc);
    return {};
}

std::unique_ptr<FxModule> makeFxModule (const ModuleDesc& desc)
{
    juce::ignoreUnused (desc);
    return {};
}
} // namespace kt
