#include "engine/Module.h"

#include "dsp/BasicModules.h"
#include "dsp/DriveModule.h"
#include "dsp/EnvModule.h"
#include "dsp/LfoModule.h"
#include "dsp/NoiseModule.h"
#include "dsp/OscModule.h"
#include "dsp/RampModule.h"

namespace kt
{
std::unique_ptr<VoiceModule> makeVoiceModule (const ModuleDesc& desc)
{
    if (desc.type == "osc") return std::make_unique<OscModule>();
    if (desc.type == "noise") return std::make_unique<NoiseModule>();
    if (desc.type == "drive") return std::make_unique<DriveModule>();
    if (desc.type == "vca") return std::make_unique<VcaModule>();
    if (desc.type == "ring") return std::make_unique<RingModule>();
    if (desc.type == "env") return std::make_unique<EnvModule>();
    if (desc.type == "lfo") return std::make_unique<LfoModule>();
    if (desc.type == "ramp") return std::make_unique<RampModule>();
    if (desc.type == "output") return std::make_unique<OutputModule>();
    if (desc.type == "scope") return std::make_unique<ScopeModule>();
    return {};
}

std::unique_ptr<FxModule> makeFxModule (const ModuleDesc& desc)
{
    juce::ignoreUnused (desc);
    return {};
}
} // namespace kt
