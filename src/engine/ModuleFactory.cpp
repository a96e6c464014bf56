#include "engine/Arpeggiator.h"
#include "core/Module.h"

#include <iterator>
#include <typeinfo>

// The module classes of every kind.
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
namespace
{
using VoiceMaker = std::unique_ptr<VoiceModule> (*)();
using FxMaker = std::unique_ptr<FxModule> (*)();

template <typename M>
std::unique_ptr<VoiceModule> makeVoice()
{
    return std::make_unique<M>();
}

template <typename M>
std::unique_ptr<FxModule> makeFx()
{
    return std::make_unique<M>();
}

// One row per kind, in kind id order: the module class that plays it on its side.
struct FactoryRow
{
    ModuleKind kind;
    VoiceMaker voice;
    FxMaker fx;
};

constexpr FactoryRow factoryRows[] = {
    { ModuleKind::osc, &makeVoice<OscModule>, nullptr },
    { ModuleKind::wavetable, &makeVoice<WavetableModule>, nullptr },
    { ModuleKind::sample, &makeVoice<SampleModule>, nullptr },
    { ModuleKind::noise, &makeVoice<NoiseModule>, nullptr },
    { ModuleKind::string, &makeVoice<StringModule>, nullptr },
    { ModuleKind::pipe, &makeVoice<PipeModule>, nullptr },
    { ModuleKind::filter, &makeVoice<FilterModule>, nullptr },
    { ModuleKind::drive, &makeVoice<DriveModule>, nullptr },
    { ModuleKind::voiceEq8, &makeVoice<Eq8Module>, nullptr },
    { ModuleKind::vca, &makeVoice<VcaModule>, nullptr },
    { ModuleKind::ring, &makeVoice<RingModule>, nullptr },
    { ModuleKind::comb, &makeVoice<CombModule>, nullptr },
    { ModuleKind::resonator, &makeVoice<ResonatorModule>, nullptr },
    { ModuleKind::env, &makeVoice<EnvModule>, nullptr },
    { ModuleKind::lfo, &makeVoice<LfoModule>, nullptr },
    { ModuleKind::ramp, &makeVoice<RampModule>, nullptr },
    { ModuleKind::seq, &makeVoice<SeqModule>, nullptr },
    { ModuleKind::shapes, &makeVoice<ShapesModule>, nullptr },
    { ModuleKind::arp, &makeVoice<ArpModule>, nullptr },
    { ModuleKind::output, &makeVoice<OutputModule>, nullptr },
    { ModuleKind::voiceScope, &makeVoice<ScopeModule>, nullptr },
    { ModuleKind::fxScope, nullptr, &makeFx<ScopeFx> },
    { ModuleKind::stereo, nullptr, &makeFx<StereoFx> },
    { ModuleKind::chorus, nullptr, &makeFx<ChorusFx> },
    { ModuleKind::phaser, nullptr, &makeFx<PhaserFx> },
    { ModuleKind::flanger, nullptr, &makeFx<FlangerFx> },
    { ModuleKind::delay, nullptr, &makeFx<DelayFx> },
    { ModuleKind::reverb, nullptr, &makeFx<ReverbFx> },
    { ModuleKind::eq, nullptr, &makeFx<EqFx> },
    { ModuleKind::fxEq8, nullptr, &makeFx<Eq8Fx> },
    { ModuleKind::fxDrive, nullptr, &makeFx<DriveFx> },
    { ModuleKind::compressor, nullptr, &makeFx<CompressorFx> },
    { ModuleKind::multiband, nullptr, &makeFx<MultibandFx> },
};

constexpr bool rowsFollowKindIds()
{
    if (std::size (factoryRows) != (size_t) moduleKindCount)
        return false;
    for (size_t i = 0; i < std::size (factoryRows); ++i)
        if ((size_t) factoryRows[i].kind != i)
            return false;
    return true;
}
static_assert (rowsFollowKindIds(), "one factory row per module kind, in kind id order");

const FactoryRow* rowOf (const ModuleDesc& desc) noexcept
{
    const auto k = (size_t) desc.kindId;
    return k < std::size (factoryRows) ? &factoryRows[k] : nullptr;
}
} // namespace

std::unique_ptr<VoiceModule> makeVoiceModule (const ModuleDesc& desc)
{
    const auto* row = rowOf (desc);
    return row != nullptr && row->voice != nullptr ? row->voice() : nullptr;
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
    const auto* row = rowOf (desc);
    return row != nullptr && row->fx != nullptr ? row->fx() : nullptr;
}
} // namespace kt
