#include "engine/Arpeggiator.h"
#include "engine/Module.h"

#include <typeinfo>

// Module classes: add the header of each family here as it joins the build.
#include "dsp/BasicModules.h"
#include "dsp/ChorusFx.h"
#include "dsp/CombModule.h"
#include "dsp/Eq8Module.h"
#include "dsp/FilterModule.h"
#include "dsp/PipeModule.h"
#include "dsp/ResonatorModule.h"
#include "dsp/SeqModule.h"
#include "dsp/ShapesModule.h"
#include "dsp/StringModule.h"
#include "dsp/CompressorFx.h"
#include "dsp/DelayFx.h"
#include "dsp/DriveFx.h"
#include "dsp/DriveModule.h"
#include "dsp/Eq8Fx.h"
#include "dsp/EqFx.h"
#include "dsp/FlangerFx.h"
#include "dsp/PhaserFx.h"
#include "dsp/ReverbFx.h"
#include "dsp/StereoFx.h"
#include "dsp/EnvModule.h"
#include "dsp/LfoModule.h"
#include "dsp/NoiseModule.h"
#include "dsp/OscModule.h"
#include "dsp/RampModule.h"
#include "dsp/SampleModule.h"
#include "dsp/WavetableModule.h"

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
