#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/commands/Change.h"
#include "assistant/commands/DocumentQueries.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

// What every change operation of the assistant hands back, the one way of refusing, the deep
// copy every operation edits, and the seams through which an operation re-enters the request
// parser, the dispatcher and the offline level measure.

namespace kt::changes
{
// The result of one change operation. A refusal has a non-empty `message` (the reply sentence)
// and nothing else that counts; a success has an empty `message` and the whole edited document
// in `patch`. Copies share the document object (a juce::var handle); moving leaves the source
// with a void patch, empty texts and empty lists.
struct ChangeResult
{
    ChangeResult() = default;
    ChangeResult (const ChangeResult&) = default;
    ChangeResult (ChangeResult&&) noexcept = default;
    ChangeResult& operator= (const ChangeResult&) = default;
    ChangeResult& operator= (ChangeResult&& other) noexcept;
    ~ChangeResult() = default;

    juce::var patch;               // the edited copy; void when nothing changed
    juce::String title;            // short heading ("Brighter", "Half speed")
    juce::String explanation;      // why the change sounds as asked
    juce::String message;          // refusal or advice; not empty means refused
    juce::String strategy;         // the quality strategy that made the change
    juce::StringArray changedPaths; // every moved setting, each once, first-added order
    juce::StringArray notes;       // further reply sentences, in the order they happened
    bool levelChecked = false;     // keepLevel measured and corrected this result

    bool refused() const { return message.isNotEmpty(); }
    // Succeeded and carries a document (an object: the framework counts arrays as objects too).
    bool changed() const { return message.isEmpty() && patch.getDynamicObject() != nullptr; }
    // Adds the path unless it is listed already.
    void addPath (const juce::String& path) { changedPaths.addIfNotAlreadyThere (path); }
    void addPaths (const juce::StringArray& paths);
};

// A refusal carrying the sentence; the empty text gives "Not a change MARLIN can make.".
ChangeResult refuse (const juce::String& text);

// The sentence for a request nothing can apply and for nesting that went too deep.
extern const char* const cannotApplySentence; // "Not a change MARLIN knows how to make."

// An independent copy of a document: a deep copy of the value tree, so no object or array is
// shared with the original (copying a juce::var only copies the handle). Numbers keep their
// exact values, unlike a copy through the patch text, which rounds them.
juce::var copyDocument (const juce::var& document);
// The value is a document object: a JSON object, not an array (which the framework's isObject()
// also accepts).
inline bool isDocumentObject (const juce::var& value) { return value.getDynamicObject() != nullptr; }

// The seams through which change operations re-enter the parts of the assistant built around
// them: by default the real parser and dispatcher (dispatcherServices() in Dispatcher.h); the
// processor puts the dispatcher it was given in place for each change it makes, and tests put
// fakes in their place, both with ScopedChangeServices.
struct ChangeServices
{
    // Reads one plain request ("add a filter"); nothing when it is no request.
    std::function<std::optional<Change> (const juce::String& text)> parse;
    // Applies a parsed request to a document without touching it (the dispatcher's entry).
    std::function<ChangeResult (const juce::var& document, const Change& change)> apply;
    // Level correction in dB for `after` to match `before`; by default the level policy's meter
    // (kt::offlineLevelMeter().levelHeadroom).
    std::function<double (const juce::var& before, const juce::var& after, double louderDb)> measureLevel;
    // The modulators of a part's kind that already move the part's default targets.
    std::function<std::vector<ModuleRef> (const juce::var& document, const juce::var& part)> modulatorsOn;
};

// The services in use on this thread: what a ScopedChangeServices put in place, the real ones
// for the rest (`measureLevel` is the level policy's offline meter).
const ChangeServices& changeServices();
// Applies a request an operation needs first ("add a filter" before opening its cutoff)
// through the dispatcher in use, on the document as it stands; refused with the dispatcher's
// own sentence when it refuses.
ChangeResult applyFirst (const juce::var& document, const Change& change);

// Replaces the services on this thread for its own lifetime (the processor's dispatcher while
// it makes a change, fakes in tests). Members left empty keep the services that were in use.
class ScopedChangeServices
{
public:
    explicit ScopedChangeServices (ChangeServices services);
    ~ScopedChangeServices();
    ScopedChangeServices (const ScopedChangeServices&) = delete;
    ScopedChangeServices& operator= (const ScopedChangeServices&) = delete;

private:
    ChangeServices previous;
};

// The nesting depth of change applications on this thread, shared by the dispatcher and the
// quality executor: more than 16 nested applications are refused, and once that happened every
// enclosing level refuses too (the overflow flag, cleared when the outermost level returns).
class ChangeDepthGuard
{
public:
    ChangeDepthGuard();
    ~ChangeDepthGuard();
    ChangeDepthGuard (const ChangeDepthGuard&) = delete;
    ChangeDepthGuard& operator= (const ChangeDepthGuard&) = delete;

    // True when this level is deeper than allowed (the overflow flag is then set).
    bool tooDeep() const { return tooDeepHere; }
    static bool overflowed();
    static int depth();
    static constexpr int maxDepth = 16;

private:
    bool tooDeepHere = false;
};
} // namespace kt::changes
