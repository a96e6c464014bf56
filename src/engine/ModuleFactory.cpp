/*
 * Turns a module's kind into a live object, and measures or copies voice modules whose concrete
 * class is known only at run time. A single constexpr table holds a row per kind, and the compiler
 * checks that each row sits at the index equal to its kind id, so the makers find their row by
 * plain indexing. Measuring and copying go the other way: they start from an object and compare
 * its typeid with known classes, matching the exact class and not its descendants.
 */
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

// Instantiated once for each class so that every maker has the same plain function type and its
// address can sit in the constexpr table.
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

// The size of a voice module of exactly class M, else 0.
template <typename M>
size_t bytesOf (const VoiceModule& module) noexcept
{
    return typeid (module) == typeid (M) ? sizeof (M) : 0;
}

// One row per kind, in kind id order: the module class that plays it on its side.
struct FactoryRow
{
    ModuleKind kind;
    VoiceMaker voice;
    FxMaker fx;
    // Effect rows name only three values, so this stays null for them and voiceModuleBytes skips
    // those rows.
    size_t (*voiceBytes) (const VoiceModule&) noexcept = nullptr;
};

// Takes the maker and the size function from the same M, so a row cannot create one class and
// measure another.
template <typename M>
constexpr FactoryRow voiceRow (ModuleKind kind)
{
    return { kind, &makeVoice<M>, nullptr, &bytesOf<M> };
}

// The position of a row is its kind id: a new kind needs its row at the matching index, or the
// static_assert below stops the build. A voice kind has a null fx maker, and an effect kind a null
// voice maker.
constexpr FactoryRow factoryRows[] = {
    voiceRow<OscModule> (ModuleKind::osc),
    voiceRow<WavetableModule> (ModuleKind::wavetable),
    voiceRow<SampleModule> (ModuleKind::sample),
    voiceRow<NoiseModule> (ModuleKind::noise),
    voiceRow<StringModule> (ModuleKind::string),
    voiceRow<PipeModule> (ModuleKind::pipe),
    voiceRow<FilterModule> (ModuleKind::filter),
    voiceRow<DriveModule> (ModuleKind::drive),
    voiceRow<Eq8Module> (ModuleKind::voiceEq8),
    voiceRow<VcaModule> (ModuleKind::vca),
    voiceRow<RingModule> (ModuleKind::ring),
    voiceRow<CombModule> (ModuleKind::comb),
    voiceRow<ResonatorModule> (ModuleKind::resonator),
    voiceRow<EnvModule> (ModuleKind::env),
    voiceRow<LfoModule> (ModuleKind::lfo),
    voiceRow<RampModule> (ModuleKind::ramp),
    voiceRow<SeqModule> (ModuleKind::seq),
    voiceRow<ShapesModule> (ModuleKind::shapes),
    voiceRow<ArpModule> (ModuleKind::arp),
    voiceRow<OutputModule> (ModuleKind::output),
    voiceRow<ScopeModule> (ModuleKind::voiceScope),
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
    // The length is compared first because a table missing its last rows would still pass the
    // loop: the rows it has would all match their indexes.
    if (std::size (factoryRows) != (size_t) moduleKindCount)
        return false;
    for (size_t i = 0; i < std::size (factoryRows); ++i)
        if ((size_t) factoryRows[i].kind != i)
            return false;
    return true;
}
static_assert (rowsFollowKindIds(), "one factory row per module kind, in kind id order");

// Indexes the table directly, which is right only while rowsFollowKindIds holds. A kind id past
// the last row gives null instead of a read beyond the table.
const FactoryRow* rowOf (const ModuleDesc& desc) noexcept
{
    const auto k = (size_t) desc.kindId;
    return k < std::size (factoryRows) ? &factoryRows[k] : nullptr;
}
} // namespace

// Gives null for an effect kind as well as for an id without a row, so the caller has to check the
// result.
std::unique_ptr<VoiceModule> makeVoiceModule (const ModuleDesc& desc)
{
    const auto* row = rowOf (desc);
    return row != nullptr && row->voice != nullptr ? row->voice() : nullptr;
}

namespace
{
// Tries M, then recurses through Rest until one class matches the source exactly. With a null
// target nothing is copied, and the result only tells whether the source's class is in the list.
template <typename M, typename... Rest>
bool copyStateAs (VoiceModule* to, const VoiceModule& from) noexcept
{
    // The exact kind only: a derived class could hold more than M copies.
    if (typeid (from) == typeid (M))
    {
        if (to == nullptr)
            return true;
        // A target of another class is refused before anything is written, so it keeps its state.
        // Past this check both objects are exactly M, which is what makes the static casts below
        // valid.
        if (typeid (*to) != typeid (M))
            return false;
        const auto* source = static_cast<const M*> (&from);
        auto* target = static_cast<M*> (to);
        // The assignment copies every member M assigns, including twin. That pointer belongs to
        // the target's own pairing, so it is saved here and put back afterwards.
        VoiceModule* const keptTwin = target->twin;
        *target = *source;
        target->twin = keptTwin;
        return true;
    }
    // The recursion has to end at compile time: with Rest empty there would be no M left to
    // instantiate the template with.
    if constexpr (sizeof... (Rest) > 0)
        return copyStateAs<Rest...> (to, from);
    else
        return false;
}
} // namespace

// At most one class can match a module exactly, so the first nonzero size is the answer. A module
// of a class without a row counts as the bare base class.
size_t voiceModuleBytes (const VoiceModule& module) noexcept
{
    for (const auto& row : factoryRows)
        if (row.voiceBytes != nullptr)
            if (const size_t bytes = row.voiceBytes (module); bytes > 0)
                return bytes;
    return sizeof (VoiceModule);
}

// The listed classes are the ones that can be copied; for others, such as OscModule, the result is
// false even with a null target. The function is noexcept, so an exception from a listed class's
// assignment would end the program.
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
