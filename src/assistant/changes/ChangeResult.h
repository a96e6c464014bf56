#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/commands/Change.h"
#include "assistant/commands/DocumentQueries.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What every change operation of the assistant hands back, the one way of refusing, the deep
// copy every operation edits, and the seams through which an operation re-enters the request
// parser, the dispatcher and the offline level measure.

namespace kt::changes
{
class QualityCheck;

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
    // A number set under knobs that would carry it past its range is stored where the knobs,
    // as they stand, play it at the number asked: the card names the number heard, not that one.
    juce::var heardSetValue;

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
// them, handed by the dispatcher to every operation it runs: the real parser, dispatcher and
// level meter (dispatcherServices()), the processor's own dispatcher for the changes it makes,
// fakes in tests. A value passed along, so a change made on another thread at the same time
// can neither see nor race with another caller's services.
struct ChangeServices
{
    // Reads one plain request ("add a filter"); nothing when it is no request.
    std::function<std::optional<Change> (const juce::String& text)> parse;
    // Applies a parsed request to a document without touching it (the dispatcher's entry); the
    // services it is handed are the ones the operations it runs re-enter through.
    std::function<ChangeResult (const juce::var& document, const Change& change, const ChangeServices& services)> apply;
    // Level correction in dB for `after` to match `before` (the level policy's offline meter).
    std::function<double (const juce::var& before, const juce::var& after, double louderDb)> measureLevel;
    // The check of a quality's results by the render measure the quality stands for, made for
    // one request on the patch as it found it (none, or a null check: every strategy that changes
    // the patch is taken as it comes).
    std::function<std::unique_ptr<QualityCheck> (const juce::var& before, const juce::String& qualityName)> checkQuality;
    // The patch as it was loaded, where its bank directions start from (read only); void when the
    // caller does not know it, and the patch as it stands is taken for it.
    juce::var asLoaded;
};

// The real services: `parse` is parseChange without a resolver, `apply` is dispatchChange,
// `measureLevel` the level policy's offline meter (kt::offlineLevelMeter().levelHeadroom),
// `checkQuality` the check on short renders (renderedQualityCheck).
// One shared, never-changing value.
const ChangeServices& dispatcherServices();

// Applies a request an operation needs first ("add a filter" before opening its cutoff)
// through the services' dispatcher, on the document as it stands; refused with the
// dispatcher's own sentence when it refuses.
ChangeResult applyFirst (const juce::var& document, const Change& change, const ChangeServices& services);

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
