#include "engine/Arpeggiator.h"
#include "core/Module.h"

#include <typeinfo>

// Module classes: add the header of each family here as it joins the build.
#include "dsp/voice/BasicModules.h"
#include "dsp/effects/ChorusFx.h"
#include "dsp/voice/CombModule.h"
#include "dsp/voice/Eq8Module.h"
#include "dsp/voice/FilterModule.h"
#include "dsp/voice/PipeModule.h"
#include "dsp/voice/ResonatorModule.h"
#include "dsp/voice/SeqModule.h"
#include "dsp/voice/ShapesModule.h"
#include "dsp/voice/StringModule.h"
#include "dsp/effects/CompressorFx.h"
#include "dsp/effects/DelayFx.h"
#include "dsp/effects/DriveFx.h"
#include "dsp/voice/DriveModule.h"
#include "dsp/effects/Eq8Fx.h"
#include "dsp/effects/EqFx.h"
#include "dsp/effects/FlangerFx.h"
#include "dsp/effects/PhaserFx.h"
#include "dsp/effects/ReverbFx.h"
#include "dsp/effects/StereoFx.h"
#include "dsp/voice/EnvModule.h"
#include "dsp/voice/LfoModule.h"
#include "dsp/voice/NoiseModule.h"
#include "dsp/voice/OscModule.h"
#include "dsp/voice/RampModule.h"
#include "dsp/voice/SampleModule.h"
#include "dsp/voice/WavetableModule.h"

namespace kt
{
// Kinds are tested in catalogue order. Each family adds its line in its place:
//   if (t == "osc") return std::make_unique<OscModule>();
std::unique_ptr<VoiceModule> makeVoiceModule (const ModuleDesc& desc)
{
    const juce::String& t = desc.type;
    if (t == "osc") return std::make_unique<OscModule>();
    if (t == "wavetable") return std::make_unique<WavetableModule>();
    if (t == "sample") return std::make_unique<SampleModule>();
    if (t == "noise") return std::make_unique<NoiseModule>();
    if (t == "filter") return std::make_unique<FilterModule>();
    if (t == "drive") return std::make_unique<DriveModule>();
    if (t == "vca") return std::make_unique<VcaModule>();
    if (t == "ring") return std::make_unique<RingModule>();
    if (t == "comb") return std::make_unique<CombModule>();
    if (t == "string") return std::make_unique<StringModule>();
    if (t == "pipe") return std::make_unique<PipeModule>();
    if (t == "resonator") return std::make_unique<ResonatorModule>();
    if (t == "env") return std::make_unique<EnvModule>();
    if (t == "lfo") return std::make_unique<LfoModule>();
    if (t == "ramp") return std::make_unique<RampModule>();
    if (t == "seq") return std::make_unique<SeqModule>();
    if (t == "shapes") return std::make_unique<ShapesModule>();
    if (t == "arp") return std::make_unique<ArpModule>();
    if (t == "output") return std::make_unique<OutputModule>();
    if (t == "scope") return std::make_unique<ScopeModule>();
    if (t == "peq") return std::make_unique<Eq8Module>();
    return {};
}

namespace
{
template <typename M, typename... Rest>
bool copyStateAs (VoiceModule* to, const VoiceModule& from) noexcept
{
    // The exact kind only: a derived class could hold more than M copies.
    if (typeid (from) == typeid (M))
    {
        if (to == nullptr)
            return true;
        if (typeid (*to) != typeid (M))
            return false;
        const auto* source = static_cast<const M*> (&from);
        auto* target = static_cast<M*> (to);
        VoiceModule* const keptTwin = target->twin;
        *target = *source;
        target->twin = keptTwin;
        return true;
    }
    if constexpr (sizeof... (Rest) > 0)
        return copyStateAs<Rest...> (to, from);
    else
        return false;
}
} // namespace

bool copyVoiceModuleState (VoiceModule* to, const VoiceModule& from) noexcept
{
    return copyStateAs<EnvModule, LfoModule, RampModule, NoiseModule, SeqModule, ShapesModule, VcaModule, RingModule,
                       DriveModule, FilterModule, Eq8Module> (to, from);
}

std::unique_ptr<FxModule> makeFxModule (const ModuleDesc& desc)
{
    const juce::String& t = desc.type;
    if (t == "chorus") return std::make_unique<ChorusFx>();
    if (t == "delay") return std::make_unique<DelayFx>();
    if (t == "reverb") return std::make_unique<ReverbFx>();
    if (t == "phaser") return std::make_unique<PhaserFx>();
    if (t == "flanger") return std::make_unique<FlangerFx>();
    if (t == "eq") return std::make_unique<EqFx>();
    if (t == "peq") return std::make_unique<Eq8Fx>();
    if (t == "drive") return std::make_unique<DriveFx>();
    if (t == "compressor") return std::make_unique<CompressorFx>();
    if (t == "multiband") return std::make_unique<MultibandFx>();
    if (t == "scope") return std::make_unique<ScopeFx>();
    if (t == "stereo") return std::make_unique<StereoFx>();
    return {};
}
} // namespace kt
