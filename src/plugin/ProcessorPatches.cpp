#include "dsp/import/AudioImport.h"
#include "engine/RenderCost.h"
#include "plugin/HostThreadWork.h"
#include "plugin/MarlinProcessor.h"

#include <cmath>
#include <new>

namespace kt
{
namespace
{
bool isActiveEffectOfKind (const PatchModule& m, const char* kind)
{
    return m.type == kind && ! m.bypass;
}

// The tail the host should render after the last note: the longest envelope release plus
// room for reverb and delay tails.
double tailFor (const Patch& patch)
{
    double release = 0.0;
    for (const auto& m : patch.modules)
    {
        if (m.type != "env" || m.desc == nullptr)
            continue;
        const int index = m.desc->paramIndex ("release");
        if (index >= 0 && index < maxModuleParams)
            release = juce::jmax (release, (double) m.values[(size_t) index] / 1000.0);
    }

    bool reverb = false;
    bool delay = false;
    auto scan = [&] (const std::vector<PatchModule>& chain)
    {
        for (const auto& m : chain)
        {
            reverb = reverb || isActiveEffectOfKind (m, "reverb");
            delay = delay || isActiveEffectOfKind (m, "delay");
        }
    };
    scan (patch.fx);
    for (const auto& send : patch.sends)
        scan (send.fx);

    double tail = release + (reverb ? 6.0 : 0.0) + (delay ? 4.0 : 0.0);
    return juce::jlimit (0.2, 20.0, tail);
}

// True when the two documents hold the same values of the same kinds in the same order.
bool sameDocument (const juce::var& a, const juce::var& b)
{
    if (const auto* arrayA = a.getArray())
    {
        const auto* arrayB = b.getArray();
        if (arrayB == nullptr || arrayA->size() != arrayB->size())
            return false;
        for (int i = 0; i < arrayA->size(); ++i)
            if (! sameDocument (arrayA->getReference (i), arrayB->getReference (i)))
                return false;
        return true;
    }
    if (auto* objectA = a.getDynamicObject())
    {
        auto* objectB = b.getDynamicObject();
        if (objectB == nullptr || b.getArray() != nullptr)
            return false;
        const auto& propsA = objectA->getProperties();
        const auto& propsB = objectB->getProperties();
        if (propsA.size() != propsB.size())
            return false;
        for (int i = 0; i < propsA.size(); ++i)
            if (propsA.getName (i) != propsB.getName (i) || ! sameDocument (propsA.getValueAt (i), propsB.getValueAt (i)))
                return false;
        return true;
    }
    if (b.getArray() != nullptr || b.getDynamicObject() != nullptr || a.isObject() || a.isMethod() || a.isBinaryData())
        return false;
    if (a.isInt() != b.isInt() || a.isInt64() != b.isInt64() || a.isDouble() != b.isDouble() || a.isBool() != b.isBool()
        || a.isString() != b.isString() || a.isVoid() != b.isVoid() || a.isUndefined() != b.isUndefined())
        return false;
    if (a.isDouble())
        return (double) a == (double) b;
    return a == b;
}

// The state as its written text reads back (what "as loaded" compares with). A document that
// writing and reading back leaves as it is reads back into the patch already read from it, so the
// copy is the same values without a second reading; any other document is written and read again.
PatchState readBackCopy (const PatchState& state)
{
    PatchState copy;
    copy.document = patchTextCopy (state.document);
    if (state.loaded && sameDocument (copy.document, state.document))
    {
        copy.patch = state.patch;
        copy.loaded = true;
        return copy;
    }
    copy = {};
    juce::StringArray ignoredErrors, ignoredWarnings;
    readPatchState (copy, toJsonText (state.document), ignoredErrors, ignoredWarnings);
    return copy;
}

int64_t fileTimeOf (const juce::String& path)
{
    if (path.isEmpty())
        return 0;
    const juce::File f (path);
    if (! f.exists())
        return 0;
    return (f.getLastModificationTime().toMilliseconds() / 1000) * 1000;
}
} // namespace

//==============================================================================
bool MarlinProcessor::buildEngine (const Patch& patch)
{
    std::unique_ptr<Engine> fresh;
    try
    {
        fresh = std::make_unique<Engine>();
        fresh->setDisplay (&display);
        fresh->prepare (blockSize, sampleRate);
        fresh->load (patch);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    engineSlot.install (std::move (fresh)).reset();
    return true;
}

Engine* MarlinProcessor::installedEngine()
{
    if (engineWaits.exchange (false) && ! buildEngine (session.current().patch))
        engineWaits.store (true); // asked for again at the next call or prepare
    return engineSlot.peek();
}

void MarlinProcessor::installPatch (PatchState& state, const juce::StringArray& readingWarnings)
{
    if (buildsOnInstall.load())
    {
        if (! buildEngine (state.patch))
            return; // the old engine keeps playing
        engineWaits.store (false);
    }
    else
    {
        // Not prepared yet: the engine of an earlier patch goes, and this one's is built when the
        // instance is first prepared (or asked for). Taken out under the lock, not installed: an
        // install hands the old engine's notes over to the fresh one, and there is none.
        std::unique_ptr<Engine> earlier;
        {
            const EngineSlot::Edit edit (engineSlot);
            earlier = edit.replace (nullptr);
        }
        earlier.reset();
        engineWaits.store (true);
    }
    // Compiled from the patch, the new engine plays the patch's levels (the audio thread forgets
    // the live ones itself when it is the one that puts the engine in).
    liveLevels.forget();

    // A patch that cannot play in real time still loads (it is the user's work), but says so
    // before the first dropout does.
    auto warnings = readingWarnings;
    if (const auto costNotice = renderCostNotice (state.patch, sampleRate); costNotice.isNotEmpty())
        warnings.add (costNotice);
    session.install (state, warnings, blob.keptNotice());
    tailSeconds.store (tailFor (session.current().patch));
}

void MarlinProcessor::removeEngineForTesting()
{
    engineWaits.store (false);
    const EngineSlot::Edit edit (engineSlot);
    edit.replace (nullptr);
}

//==============================================================================
bool MarlinProcessor::loadPatchText (const juce::String& text, const PatchOrigin& newOrigin, bool applyMacros)
{
    PatchState state;
    juce::StringArray errors, readingWarnings;
    if (! readPatchState (state, text, errors, readingWarnings))
    {
        session.setLoadFailure (errors);
        publishChange();
        return false;
    }

    const bool sameFile = session.current().loaded && session.origin().file.isNotEmpty() && newOrigin.file == session.origin().file;
    if (sameFile)
    {
        pushUndo();
    }
    else
    {
        session.history().clear();
    }

    session.setAsLoaded (readBackCopy (state));

    blob.forgetKept();

    installPatch (state, readingWarnings);

    if (! sameFile)
        session.countLoad();
    session.setOrigin (newOrigin);
    session.setFileTime (fileTimeOf (newOrigin.file));
    session.setSaveAsNewFile (false);
    session.setEdited (false);

    if (session.origin().file.isNotEmpty())
        addHistorySnapshot (sameFile ? "Changed on disk" : "Opened");

    if (applyMacros)
        applyPatchMacros();

    publishChange();
    if (HostThreadWork::mayTellHost())
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
    return true;
}

bool MarlinProcessor::newPatch()
{
    return loadPatchText (emptyPatchText, {}, true);
}

bool MarlinProcessor::loadSoundByName (const juce::String& name)
{
    const auto* sound = factoryBank->findListed (name);
    if (sound == nullptr)
        return false;
    PatchOrigin from;
    from.bank = name;
    return loadPatchText (factoryBank->text (*sound), from, true);
}

void MarlinProcessor::loadProgram (int index)
{
    if (index < 0 || (size_t) index >= bank.entries.size())
        return;
    const auto entry = bank.entries[(size_t) index];

    PatchOrigin from;
    juce::String text;
    if (! entry.isBank)
    {
        from.file = entry.file.getFullPathName();
        if (entry.file.existsAsFile())
            text = entry.file.loadFileAsString();
    }
    else
    {
        if (entry.bank.isNotEmpty() && loadSoundByName (entry.bank))
            return;
        from.resource = entry.resource;
        text = factoryBank->text (entry.resource);
    }
    loadPatchText (text, from, true);
}

//==============================================================================
bool MarlinProcessor::applyPatchVar (const juce::var& document, juce::String& message)
{
    const EditorCall call (*this);
    storeMacroValues();
    if (! installEdit (document, message))
        return false;
    publishChange();
    return true;
}

bool MarlinProcessor::installEdit (const juce::var& document, juce::String& message)
{
    PatchState state;
    juce::StringArray errors, readingWarnings;
    if (! readPatchState (state, juce::JSON::toString (document), errors, readingWarnings))
    {
        message = errors.joinIntoString (" ");
        return false;
    }
    pushUndo();
    installPatch (state, readingWarnings);
    session.setEdited (true);
    return true;
}

void MarlinProcessor::pushUndo()
{
    session.history().push (toJsonText (session.current().document));
}

bool MarlinProcessor::undo()
{
    const EditorCall call (*this);
    if (session.history().undoSteps().empty())
        return false;
    storeMacroValues();
    const auto entry = session.history().takeUndo (toJsonText (session.current().document));
    const auto saved = captureMacroValues();
    const bool ok = loadPatchVersion (entry->text);
    if (ok)
    {
        restoreMacroValues (saved);
        session.history().restoreDirections (entry->directionSteps);
        // Stepped back to the patch as it was loaded: nothing is edited any more.
        if (! session.isChangedSinceLoad())
            session.setEdited (false);
    }
    return ok;
}

bool MarlinProcessor::redo()
{
    const EditorCall call (*this);
    if (session.history().redoSteps().empty())
        return false;
    storeMacroValues();
    const auto entry = session.history().takeRedo (toJsonText (session.current().document));
    const auto saved = captureMacroValues();
    const bool ok = loadPatchVersion (entry->text);
    if (ok)
    {
        restoreMacroValues (saved);
        session.history().restoreDirections (entry->directionSteps);
        // Stepped back to the patch as it was loaded: nothing is edited any more.
        if (! session.isChangedSinceLoad())
            session.setEdited (false);
    }
    return ok;
}

bool MarlinProcessor::loadPatchVersion (const juce::String& text)
{
    PatchState state;
    juce::StringArray errors, readingWarnings;
    if (! readPatchState (state, text, errors, readingWarnings))
        return false;
    installPatch (state, readingWarnings);
    session.setEdited (true);
    publishChange();
    return true;
}

bool MarlinProcessor::revertToLoaded (juce::String& message)
{
    const EditorCall call (*this);
    const auto loadedText = toJsonText (session.asLoaded().document);
    if (loadedText == toJsonText (session.current().document))
    {
        message = "It is already as it was loaded.";
        return false;
    }
    if (! applyPatchVar (juce::JSON::parse (loadedText), message))
        return false;
    session.history().clearDirections();
    relinkMacros();
    return true;
}

bool MarlinProcessor::isChangedSinceLoad() const
{
    return session.isChangedSinceLoad();
}

//==============================================================================
void MarlinProcessor::applyPatchMacros()
{
    const bool tell = ! constructed || HostThreadWork::mayTellHost();
    for (size_t i = 0; i < 8; ++i)
    {
        auto* param = macroParams[i];
        if (param == nullptr)
            continue;
        const auto& macros = session.current().patch.macros;
        const float normalised = param->convertTo0to1 (i < macros.size() ? macros[i].value : 0.0f);
        if (tell)
        {
            param->setValueNotifyingHost (normalised);
            continue;
        }
        // Quietly: the value the audio thread reads, the parameter tree's entry (which then
        // finds the value already there and notifies no one) and the parameter itself.
        macroValues[i]->store (param->convertFrom0to1 (normalised));
        macroEdits.count.fetch_add (1, std::memory_order_release);
        auto entry = parameters.state.getChildWithProperty ("id", param->paramID);
        if (entry.isValid())
            entry.setProperty ("value", param->convertFrom0to1 (normalised), nullptr);
        param->setValue (normalised);
    }
    // The host that asked for the program hears its values while it waits for the call.
    if (! tell)
        macroReport.arm (tellHostThread());
}

void MarlinProcessor::reportMacrosToHost()
{
    for (auto* param : macroParams)
        if (param != nullptr)
            param->setValueNotifyingHost (param->getValue());
}

bool MarlinProcessor::tellHostThread()
{
    if (! hostHandler.isSet())
        return false;
    for (auto* param : macroParams)
        if (param != nullptr)
            hostHandler.tell (param->paramID, param->getValue());
    return true;
}

void MarlinProcessor::storeMacroValues()
{
    auto& state = session.currentForEdit();
    auto& macros = state.patch.macros;
    auto* documentMacros = state.document.getProperty ("macros", {}).getArray();
    for (size_t i = 0; i < macros.size() && i < 8; ++i)
    {
        auto* param = macroParams[i];
        if (param == nullptr)
            continue;
        const float v = param->convertFrom0to1 (param->getValue());
        macros[i].value = v;
        if (documentMacros != nullptr && (int) i < documentMacros->size())
            if (auto* object = documentMacros->getReference ((int) i).getDynamicObject())
            {
                // A value the text already holds stays as written (a stored 0.2133 is not cut to
                // 0.213 by a request that never moved it); a moved one is written to three places.
                const auto& written = object->getProperty ("value");
                const bool isNumber = written.isDouble() || written.isInt() || written.isInt64();
                if (! isNumber || (float) (double) written != v)
                    object->setProperty ("value", std::round ((double) v * 1000.0) / 1000.0);
            }
    }
}

std::vector<std::pair<juce::String, float>> MarlinProcessor::captureMacroValues() const
{
    std::vector<std::pair<juce::String, float>> saved;
    const auto& macros = session.current().patch.macros;
    for (size_t i = 0; i < macros.size() && i < 8; ++i)
        saved.emplace_back (macros[i].id, macroParams[i] != nullptr ? macroParams[i]->getValue() : 0.0f);
    return saved;
}

void MarlinProcessor::restoreMacroValues (const std::vector<std::pair<juce::String, float>>& saved)
{
    const auto& macros = session.current().patch.macros;
    const size_t n = juce::jmin ((size_t) 8, macros.size());
    bool same = saved.size() == n;
    for (size_t i = 0; same && i < n; ++i)
        same = saved[i].first == macros[i].id;
    if (same)
        return;

    for (size_t i = 0; i < n; ++i)
    {
        auto* param = macroParams[i];
        if (param == nullptr)
            continue;
        float value = param->convertTo0to1 (macros[i].value);
        for (const auto& [id, v] : saved)
            if (id == macros[i].id)
                value = v;
        param->setValueNotifyingHost (value);
    }
}

void MarlinProcessor::applyMacroValues (const juce::StringArray& paths)
{
    const auto& macros = session.current().patch.macros;
    for (size_t i = 0; i < macros.size() && i < 8; ++i)
    {
        auto* param = macroParams[i];
        if (param != nullptr && paths.contains ("macro." + macros[i].id, false))
            param->setValueNotifyingHost (param->convertTo0to1 (macros[i].value));
    }
}

void MarlinProcessor::relinkMacros()
{
    juce::StringArray paths;
    for (const auto& m : session.current().patch.macros)
        paths.add ("macro." + m.id);
    applyMacroValues (paths);
}
} // namespace kt
