#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

// From a parsed request to an edit of a patch document, in three layers that call each other
// in this order:
//   dispatchChange     the entry (processor, melody writer, operations re-entering with a text
//                      command): runs the request and, when raising, lowering or setting fails
//                      because the part that owns the setting is missing, adds it and retries;
//   applyPlayerChange  bounds the nesting of operations that re-enter the dispatcher (16 deep,
//                      per thread) and checks what came out: new routes aim at settings a
//                      modulator can move, sequencer steps stay within an octave;
//   applyEditChange    copies the document and sends the request to the operation it names.
// None of them touches the given document. Message thread (or the caller's thread: the only
// state is the per-thread nesting depth and the read-only vocabulary; the services are passed along).

namespace kt::changes
{
// Each takes the services the operations it runs re-enter through; without them, the real ones
// (dispatcherServices()).
ChangeResult dispatchChange (const juce::var& document, const Change& change, const ChangeServices& services);
ChangeResult dispatchChange (const juce::var& document, const Change& change);
ChangeResult applyPlayerChange (const juce::var& document, const Change& change,
                                const ChangeServices& services = dispatcherServices());
ChangeResult applyEditChange (const juce::var& document, const Change& change,
                              const ChangeServices& services = dispatcherServices());
} // namespace kt::changes
