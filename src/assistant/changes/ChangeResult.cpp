/*
 * Support shared by the change operations: refusals, document copies, re-entry through the
 * services, and a per-thread nesting count kept by scoped guards.
 */
#include "assistant/changes/ChangeResult.h"


namespace kt::changes
{
const char* const cannotApplySentence = "Not a change MARLIN knows how to make.";

ChangeResult& ChangeResult::operator= (ChangeResult&& other) noexcept
{
    if (this != &other)
    {
        // Member-wise moves may swap, leaving the old contents in the source. Going through a
        // temporary avoids that, and the const reference picks copy assignment, since a move would
        // call this operator again.
        ChangeResult taken (std::move (other)); // the move constructor empties the source
        *this = static_cast<const ChangeResult&> (taken);
    }
    return *this;
}

void ChangeResult::addPaths (const juce::StringArray& paths)
{
    for (const auto& p : paths)
        addPath (p);
}

ChangeResult refuse (const juce::String& text)
{
    ChangeResult r;
    r.message = text.isNotEmpty() ? text : juce::String ("Not a change MARLIN can make.");
    return r;
}

juce::var copyDocument (const juce::var& document)
{
    if (! document.isObject() && ! document.isArray())
        return document;
    return document.clone();
}

namespace
{
thread_local int nestingDepth = 0;
thread_local bool nestingOverflowed = false;
} // namespace

ChangeResult applyFirst (const juce::var& document, const Change& change, const ChangeServices& services)
{
    if (! services.apply)
        return refuse (cannotApplySentence);
    auto added = services.apply (document, change, services);
    // Rebuilding the refusal keeps only its sentence and drops anything else the result carried.
    if (added.refused())
        return refuse (added.message);
    return added;
}

ChangeDepthGuard::ChangeDepthGuard()
{
    // The 17th nested guard sets the flag; it is counted too, because its destructor still runs.
    if (++nestingDepth > maxDepth)
    {
        nestingOverflowed = true;
        tooDeepHere = true;
    }
}

ChangeDepthGuard::~ChangeDepthGuard()
{
    // The flag outlives the inner guards and clears only when the count returns to 0, so enclosing
    // levels can still see it.
    if (--nestingDepth <= 0)
    {
        nestingDepth = 0;
        nestingOverflowed = false;
    }
}

bool ChangeDepthGuard::overflowed() { return nestingOverflowed; }
int ChangeDepthGuard::depth() { return nestingDepth; }
} // namespace kt::changes
