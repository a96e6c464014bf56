#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

#include <vector>

// The operation behind every request that changes a named setting without adding, removing or
// replacing a part: "cutoff 800 Hz", "more resonance", "up an octave", "faster", "longer release".

namespace kt::changes
{
// Resolves the request's setting in working.patch (a copy the caller owns), applies the value
// to every place it lives, keeps tuned resonators in step with pitch changes, and writes the
// reply. Word values go to changeModeSetting; "faster"/"longer" without a setting go to the
// speed and length settings of the named module.
// An operation it needs first (a modulator to move the setting) goes through the services.
ChangeResult changeSetting (ChangeResult working, const Change& change,
                           const ChangeServices& services = dispatcherServices());

// Retunes each listed module (looked up again by id in working.patch) by the interval,
// within -24..24 semitones; the display names of those that moved.
juce::StringArray retuneResonators (double semitones, ChangeResult& working, const std::vector<ModuleRef>& modules);

// The first item names a modulator kind and a setting that kind itself does not have
// ("faster lfo on the cutoff": the LFO should move the cutoff faster).
bool namesModulatorWithoutSetting (const Change& change);
} // namespace kt::changes
