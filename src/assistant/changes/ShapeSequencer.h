#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

// Shape sequencer requests: a new sequencer on the volume (through a new amplifier), on one
// source's level, on the filter (or the FM depth when there is no filter) or on a named setting;
// the rolling rhythm or the sidechain pump on an existing volume sequencer; removing one. Also
// its step patterns.

namespace kt::changes
{
ChangeResult changeShapeSequencer (const juce::var& document, const juce::var& part, const Change& change,
                                   const ChangeServices& services = dispatcherServices());

// Four falling ramps per beat.
void pluckPatternSettings (ChangeResult& result, const juce::var& module);
// The first sixteenth of each beat cut, where the kick plays.
void rollingPatternSettings (ChangeResult& result, const juce::var& module);
// A duck on each beat that swells back over the quarter note, in time with the song.
void pumpPatternSettings (ChangeResult& result, const juce::var& module);

// The first shape sequencer that drives a level; a reference to nothing when none.
ModuleRef findVolumeShapes (const juce::var& document);
} // namespace kt::changes
