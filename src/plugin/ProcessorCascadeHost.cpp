/*
 * Carries the request pipeline's calls across to one MarlinProcessor, passing most straight
 * through. Two do more: the patch is handed out as a clone, and undo also moves macro parameters.
 */
#include "plugin/ProcessorCascadeHost.h"

namespace kt
{
juce::var ProcessorCascadeHost::patch()
{
    // Copying a juce::var shares its objects, and storeMacroValues() writes into the current
    // document in place, so a caller's "before" needs its own clone.
    return cloneVar (processor.currentPatch().document);
}

std::vector<BankDirection> ProcessorCascadeHost::directions()
{
    return processor.readDirections().directions;
}

juce::String ProcessorCascadeHost::soundName()
{
    return processor.patchOrigin().bank;
}

int ProcessorCascadeHost::loadCount()
{
    // Reloading the file already open does not raise this count, nor do edits, undo or redo.
    return processor.loadCount();
}

bool ProcessorCascadeHost::commitChange (const commands::Change& change, juce::String& message)
{
    return processor.applyChange (change, message);
}

bool ProcessorCascadeHost::checkRequestLevel()
{
    return processor.checkRequestLevel();
}

bool ProcessorCascadeHost::runSequence (const changes::SequenceSpec& spec, juce::String& message)
{
    return processor.runSequence (spec, message, false);
}

bool ProcessorCascadeHost::runEdit (const PatchEdit& edit, juce::String& message)
{
    return processor.runEdit (edit, message, false);
}

bool ProcessorCascadeHost::moveDirection (const juce::String& name, juce::String& message, int steps)
{
    return processor.moveDirection (name, message, steps);
}

CommandRecord ProcessorCascadeHost::lastCommand()
{
    return processor.lastCommand();
}

int64_t ProcessorCascadeHost::historyPosition()
{
    return processor.history().position();
}

void ProcessorCascadeHost::recordCommand (int64_t startPosition, const juce::var& before, const juce::String& title,
                                          const juce::String& explanation, const juce::StringArray& notes,
                                          const juce::StringArray& changedPaths)
{
    processor.recordCommand (startPosition, before, title, explanation, notes, changedPaths);
}

bool ProcessorCascadeHost::undo()
{
    // With unchanged macro ids this leaves the parameters where they stand: a macro the command
    // moved from 0.2 to 0.7 still reads 0.7 until applyMacroValues() below.
    if (! processor.undo())
        return false;
    // Macro host parameters are not part of the patch: the ones the last change moved follow the
    // restored patch.
    processor.applyMacroValues (processor.lastCommand().changedPaths);
    return true;
}

bool ProcessorCascadeHost::redo()
{
    return processor.redo();
}

bool ProcessorCascadeHost::revertToLoaded (juce::String& message)
{
    // Goes in as an edit, so it can itself be undone; false with a message when nothing differs.
    return processor.revertToLoaded (message);
}

bool ProcessorCascadeHost::loadSound (const juce::String& name)
{
    // An unknown name returns false and keeps the current patch; a successful load clears the undo
    // history.
    return processor.loadSoundByName (name);
}

bool ProcessorCascadeHost::newPatch()
{
    return processor.newPatch();
}

bool ProcessorCascadeHost::isChangedSinceLoad()
{
    return processor.isChangedSinceLoad();
}
} // namespace kt
