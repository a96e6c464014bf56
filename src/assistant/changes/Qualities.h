#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"
#include "assistant/commands/LanguageData.h" // findQuality

#include <juce_core/juce_core.h>

// Named sound qualities ("brighter", "warmer", "punchier"): the vocabulary describes each as a
// label, the families of sounds it is not offered for, and an ordered list of strategies, each
// either a plain request ("add a filter") or a list of parameter steps framed by further plain
// requests. The first strategy that changes the patch and moves the quality's render measure
// the asked way wins (see the services' checkQuality); once the first result misses, the sound's
// own direction of the quality's name (its "bank" block) is the next candidate. The level can be
// kept as it was.

namespace kt::changes
{
// Applies the quality to the document (the caller's copy; a step strategy edits a copy of its
// own, a command strategy hands the document to the dispatcher, which copies it). Returns the
// change, or a refusal sentence when the sound's family rules it out, the sound already passes
// only highs, nothing in the patch can do it, or applications nested more than 16 deep.
// The services are what its commands are parsed and applied with, and its level measured with.
ChangeResult applyQuality (const juce::var& document, const juce::var& quality, const Change& change,
                          const ChangeServices& services = dispatcherServices());

// What a quality's "first" and "then" commands work on.
struct QualityContext
{
    juce::var incoming;    // the document as the request found it (its bank family decides)
    ChangeResult& working; // the strategy's result so far
    const ChangeServices& services; // what the commands are parsed and applied with
    bool changed = false;  // some command or step changed the working patch
};

// Runs each command ({"command", "not_for", "missing", "only_with"}) not ruled out by the sound's
// family, by a module that is already there, or (for "only_with") by nothing having changed yet
// on a patch without one of the listed parts; each one that applies replaces the working patch,
// adds its paths and its title as a note.
void runQualityCommands (QualityContext& context, const juce::var& commands);

// Measures the changed patch against the one before and moves the master level so that the
// sound stays as loud (or louder by `louderDb`), within -24..+12 dB. Sets levelChecked always.
void keepLevel (const juce::var& before, ChangeResult& result, double louderDb,
                const ChangeServices& services = dispatcherServices());
} // namespace kt::changes
