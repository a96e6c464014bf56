#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Frequency modulation (add, deepen, lessen, remove) and hard sync between oscillators.

namespace kt::changes
{
// Adds a sine modulator with its envelope to every wired oscillator and wavetable, scales the
// FM that is there ("More FM", "Less FM") or takes it away ("No FM").
ChangeResult changeFm (const juce::var& document, const juce::var& part, const Change& change);

// "Ratio <n>" on a patch with FM: each modulating oscillator tuned to n times its carrier's
// frequency; nothing when no oscillator drives an FM input (the compressor's ratio is meant).
std::optional<ChangeResult> setFmRatio (const juce::var& document, const Change& change);

// Syncs one classic oscillator to another (adding a second oscillator when needed), or takes
// every sync cable away.
ChangeResult changeSync (const juce::var& document, const juce::var& part, const Change& change,
                         const ChangeServices& services = dispatcherServices());

// The oscillator the candidate should follow: one that is not the candidate, does not drive an
// FM input and is not fed by the candidate; at octave 0 and semi 0 when there is one.
std::optional<ModuleRef> findSyncPartner (const juce::var& document, const std::vector<ModuleRef>& oscillators,
                                          const ModuleRef& candidate);
} // namespace kt::changes
