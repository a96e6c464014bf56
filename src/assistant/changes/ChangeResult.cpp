#include "assistant/changes/ChangeResult.h"

#include "assistant/changes/Dispatcher.h"
#include "assistant/pipeline/LevelPolicy.h"

namespace kt::changes
{
const char* const cannotApplySentence = "Not a change MARLIN knows how to make.";

ChangeResult& ChangeResult::operator= (ChangeResult&& other) noexcept
{
    if (this != &other)
    {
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
// Per thread: the processor puts its dispatcher in place for each change it makes, and a change
// made on another thread at the same time must neither see it nor race with it.
ChangeServices& installedServices()
{
    thread_local ChangeServices services;
    return services;
}

thread_local int nestingDepth = 0;
thread_local bool nestingOverflowed = false;
} // namespace

const ChangeServices& changeServices()
{
    auto& s = installedServices();
    if (! s.parse || ! s.apply || ! s.modulatorsOn)
    {
        auto real = dispatcherServices();
        if (! s.parse)
            s.parse = std::move (real.parse);
        if (! s.apply)
            s.apply = std::move (real.apply);
        if (! s.modulatorsOn)
            s.modulatorsOn = std::move (real.modulatorsOn);
    }
    // The quality's own level rule measures with the meter the level policy uses.
    if (! s.measureLevel)
        s.measureLevel = [] (const juce::var& before, const juce::var& after, double louder)
        { return offlineLevelMeter().levelHeadroom (before, after, louder); };
    return s;
}

ChangeResult applyFirst (const juce::var& document, const Change& change)
{
    const auto& apply = changeServices().apply;
    if (! apply)
        return refuse (cannotApplySentence);
    auto added = apply (document, change);
    if (added.refused())
        return refuse (added.message);
    return added;
}

ScopedChangeServices::ScopedChangeServices (ChangeServices services)
    : previous (changeServices())
{
    auto& s = installedServices();
    if (services.parse)
        s.parse = std::move (services.parse);
    if (services.apply)
        s.apply = std::move (services.apply);
    if (services.measureLevel)
        s.measureLevel = std::move (services.measureLevel);
    if (services.modulatorsOn)
        s.modulatorsOn = std::move (services.modulatorsOn);
}

ScopedChangeServices::~ScopedChangeServices()
{
    installedServices() = std::move (previous);
}

ChangeDepthGuard::ChangeDepthGuard()
{
    if (++nestingDepth > maxDepth)
    {
        nestingOverflowed = true;
        tooDeepHere = true;
    }
}

ChangeDepthGuard::~ChangeDepthGuard()
{
    if (--nestingDepth <= 0)
    {
        nestingDepth = 0;
        nestingOverflowed = false;
    }
}

bool ChangeDepthGuard::overflowed() { return nestingOverflowed; }
int ChangeDepthGuard::depth() { return nestingDepth; }
} // namespace kt::changes
