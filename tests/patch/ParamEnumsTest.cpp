/*
 * Compares a hand-kept table of module kinds, with the ids of their parameter enums, against the
 * catalogue from moduleDescs. Modules read their values by enum position, so a catalogue row in
 * another place would quietly feed a module the wrong parameter. The test first makes sure that
 * both sides have moduleKindCount entries, then looks up each kind by type and side and compares
 * its ids in order. A new kind needs a row here, or the first check fails.
 */
#include "patch/EffectParams.h"
#include "patch/ModuleDesc.h"
#include "patch/SourceParams.h"
#include "patch/VoiceParams.h"

#include <gtest/gtest.h>

#include <set>
#include <span>

namespace
{
using namespace kt;

// Every kind with the parameter enum its modules index their values with.
struct KindParams
{
    ModuleKind kind;
    const char* type;
    int side;
    std::span<const char* const> ids;
};

template <typename P>
constexpr std::span<const char* const> idsOf()
{
    // The span owns nothing: it points into the static ids of P, which last as long as the
    // program.
    return { P::ids.data(), P::ids.size() };
}

// Type alone does not name a kind. "scope", "drive" and "peq" appear on both sides with a kind for
// each side, while the two share one parameter enum.
const KindParams kinds[] = {
    { ModuleKind::osc, "osc", 0, idsOf<OscParam>() },
    { ModuleKind::wavetable, "wavetable", 0, idsOf<WavetableParam>() },
    { ModuleKind::sample, "sample", 0, idsOf<SampleParam>() },
    { ModuleKind::noise, "noise", 0, idsOf<NoiseParam>() },
    { ModuleKind::string, "string", 0, idsOf<StringParam>() },
    { ModuleKind::pipe, "pipe", 0, idsOf<PipeParam>() },
    { ModuleKind::filter, "filter", 0, idsOf<FilterParam>() },
    { ModuleKind::drive, "drive", 0, idsOf<DriveParam>() },
    { ModuleKind::voiceEq8, "peq", 0, idsOf<Eq8Param>() },
    { ModuleKind::vca, "vca", 0, idsOf<VcaParam>() },
    { ModuleKind::ring, "ring", 0, idsOf<RingParam>() },
    { ModuleKind::comb, "comb", 0, idsOf<CombParam>() },
    { ModuleKind::resonator, "resonator", 0, idsOf<ResonatorParam>() },
    { ModuleKind::env, "env", 0, idsOf<EnvParam>() },
    { ModuleKind::lfo, "lfo", 0, idsOf<LfoParam>() },
    { ModuleKind::ramp, "ramp", 0, idsOf<RampParam>() },
    { ModuleKind::seq, "seq", 0, idsOf<SeqParam>() },
    { ModuleKind::shapes, "shapes", 0, idsOf<ShapesParam>() },
    { ModuleKind::arp, "arp", 0, idsOf<ArpParam>() },
    { ModuleKind::output, "output", 0, idsOf<OutputParam>() },
    { ModuleKind::voiceScope, "scope", 0, idsOf<ScopeParam>() },
    { ModuleKind::fxScope, "scope", 1, idsOf<ScopeParam>() },
    { ModuleKind::stereo, "stereo", 1, idsOf<StereoParam>() },
    { ModuleKind::chorus, "chorus", 1, idsOf<ChorusParam>() },
    { ModuleKind::phaser, "phaser", 1, idsOf<PhaserParam>() },
    { ModuleKind::flanger, "flanger", 1, idsOf<FlangerParam>() },
    { ModuleKind::delay, "delay", 1, idsOf<DelayParam>() },
    { ModuleKind::reverb, "reverb", 1, idsOf<ReverbParam>() },
    { ModuleKind::eq, "eq", 1, idsOf<EqParam>() },
    { ModuleKind::fxEq8, "peq", 1, idsOf<Eq8Param>() },
    { ModuleKind::fxDrive, "drive", 1, idsOf<DriveParam>() },
    { ModuleKind::compressor, "compressor", 1, idsOf<CompressorParam>() },
    { ModuleKind::multiband, "multiband", 1, idsOf<MultibandParam>() },
};
} // namespace

// A module reads parameter i of its kind as the enum's i-th enumerator: the catalogue row at i must
// carry that enumerator's id, for every kind, and every kind must carry its own id.
TEST (ParamEnums, EnumOrderIsCatalogueOrder)
{
    ASSERT_EQ (std::size (kinds), (size_t) moduleKindCount);
    ASSERT_EQ (moduleDescs().size(), (size_t) moduleKindCount);

    // Collects the kinds met, so that a row listed twice shows up: the table would have the right
    // length, but the set would be smaller than moduleKindCount.
    std::set<int> listed;
    for (const auto& k : kinds)
    {
        SCOPED_TRACE (juce::String (k.type) + " side " + juce::String (k.side));
        listed.insert ((int) k.kind);
        const auto* desc = findModuleDesc (k.type, k.side);
        ASSERT_NE (desc, nullptr);
        EXPECT_EQ (desc->kindId, k.kind);
        // Addresses are compared, not contents: the lookup must return the very entry that stands
        // at the kind's number in the catalogue.
        EXPECT_EQ (&moduleDescs()[(size_t) k.kind], desc) << "the catalogue lists the kinds in id order";
        // The sizes must match before the loop indexes both lists. Equal sizes are not enough,
        // though: two swapped rows would pass here and fail below at both positions.
        ASSERT_EQ (desc->params.size(), k.ids.size());
        EXPECT_LE (desc->params.size(), (size_t) maxModuleParams);
        for (size_t i = 0; i < k.ids.size(); ++i)
            EXPECT_EQ (desc->params[i].id, juce::String (k.ids[i])) << "parameter " << i;
    }
    EXPECT_EQ (listed.size(), (size_t) moduleKindCount);
}
