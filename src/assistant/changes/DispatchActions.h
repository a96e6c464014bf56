#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

// The dispatcher's own actions, for requests that no single change operation covers: a random
// variation, two effects trading places, a part added without cables, an effect added straight
// onto a send, a player (the arpeggiator) added, and the chorus arranged on its send. Each takes
// the dispatcher's working copy of the document (edited in place) and answers like an operation.

namespace kt::changes
{
// Moves a few of the settings the vocabulary's "vary" list names, by random amounts drawn from
// the request's seed (0: a fresh seed).
ChangeResult varySettings (const juce::var& document, const Change& change);
// Exchanges the places of the two effects the first two items name (across the master chain
// and the sends); a request whose second item is missing and which names a new part becomes a
// replacement.
ChangeResult swapEffects (const juce::var& document, const Change& change, const ChangeServices& services = dispatcherServices());
// A new module of the part with its settings, not connected to anything.
ChangeResult addUnconnected (const juce::var& document, const juce::var& part, const Change& change);
// Adds the effect and moves it onto a send of its own; a chorus gets the dimension arrangement.
ChangeResult addEffectOnSend (const juce::var& document, const juce::var& part, const Change& change);
// Adds the player module with the part's settings and the named variant, or turns up the one
// that is there (`base` holds the working document).
ChangeResult addPlayer (const ChangeResult& base, const juce::var& part, const Change& change);
// After a chorus went onto a send: gives the first chorus that sits alone on a send the
// dimension arrangement and says so. True when one did.
bool dimensionTouch (ChangeResult& result);
} // namespace kt::changes
