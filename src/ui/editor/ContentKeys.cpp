// The content's keys: the shortcuts in their fixed order, then the computer keyboard's notes.
#include "ui/editor/Content.h"

#include "plugin/MarlinProcessor.h"
#include "ui/graph/GraphEdits.h"

namespace kt
{
namespace
{
// Compares the whole key press, modifiers included, so Shift+Backspace or Ctrl+Delete does not
// match the bare key code.
bool plain (const juce::KeyPress& key, int code)
{
    return key == juce::KeyPress (code);
}

bool textFieldHasFocus()
{
    return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
}

// Searches depth first in child order and tests a child before its descendants. Returns null when
// the subtree holds no text editor.
juce::TextEditor* firstTextField (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* field = dynamic_cast<juce::TextEditor*> (child))
            return field;
        if (auto* inner = firstTextField (*child))
            return inner;
    }
    return nullptr;
}
} // namespace

// Looks at direct children only. A visible child blocks the keys by carrying the property set to
// true; a child without the property does not block.
bool MarlinEditor::Content::keysBlocked() const
{
    for (auto* child : getChildren())
        if (child->isVisible() && (bool) child->getProperties().getWithDefault (blocksKeysProperty, false))
            return true;
    return false;
}

// The order of the tests sets the priority: a focused text field, a blocking child, Ctrl
// shortcuts, step entry, macro linking, full screen, deletion, then notes. Returning true consumes
// the key, so a blocking child swallows it, while a text field gets false.
bool MarlinEditor::Content::keyPressed (const juce::KeyPress& key)
{
    if (textFieldHasFocus())
        return false;
    if (keysBlocked())
        return true;

    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    if (mods.isCtrlDown())
    {
        // Folds lower case to upper, so 'z' (122) becomes 'Z' (90) and both forms reach the same
        // shortcut.
        const auto letter = code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
        if (letter == 'N' || letter == 'S' || letter == 'Z' || letter == 'Y')
        {
            if (letter == 'N' && hooks.onNewPatchKey)
                hooks.onNewPatchKey();
            else if (letter == 'S' && hooks.onSaveAsKey)
                hooks.onSaveAsKey();
            else if (letter == 'Z' || letter == 'Y')
            {
                if (letter == 'Y' || mods.isShiftDown())
                    processor.redo();
                else
                    processor.undo();
                // Runs after undo and redo alike, because the open card describes a change that
                // may no longer be in the patch.
                closeChangeCard();
            }
            return true;
        }
    }
    else if (key.getTextCharacter() == '/' && assistantPanel.isShowing())
    {
        // Once the field has focus, the first test of this method lets further keys through to it,
        // so a later slash is typed as text.
        if (auto* field = firstTextField (assistantPanel))
            field->grabKeyboardFocus();
        return true;
    }

    // Step entry comes before the general keys, so Backspace moves the cursor back here instead of
    // deleting the selection. Keys not handled in this block go on to the tests below.
    if (canvas.stepEntryNode >= 0)
    {
        if (plain (key, juce::KeyPress::spaceKey))
        {
            canvas.recordStep (0, true, 0.0f);
            return true;
        }
        if (plain (key, juce::KeyPress::backspaceKey))
        {
            canvas.stepCursor = juce::jmax (0, canvas.stepCursor - 1);
            canvas.repaint();
            return true;
        }
        if (plain (key, juce::KeyPress::escapeKey) || plain (key, juce::KeyPress::returnKey))
        {
            canvas.stopStepEntry();
            return true;
        }
    }
    // With step entry also active, the first Escape ends that and the second one ends the linking.
    if (plain (key, juce::KeyPress::escapeKey) && canvas.linkingMacro >= 0)
    {
        canvas.setLinkingMacro (-1);
        return true;
    }
    if (plain (key, juce::KeyPress::F11Key) && hooks.toggleFullScreen)
    {
        hooks.toggleFullScreen();
        return true;
    }
    if (plain (key, juce::KeyPress::deleteKey) || plain (key, juce::KeyPress::backspaceKey))
    {
        deleteSelected();
        return true;
    }

    const bool played = computerKeys.keyPressed (key);
    refreshKeyboardControls();
    return played;
}

// At most one thing is removed per call, in this order: selected macro, cable, expression node,
// module.
void MarlinEditor::Content::deleteSelected()
{
    if (selection.kind == 2)
        return removeMacro (selection.macro);
    if (canvas.removeCable())
        return;
    if (canvas.expressionSelected)
        return editPatch (ui::changes::removeExpressionNode());
    if (selection.kind != 1)
        return;
    const auto* module = findModule (host.currentPatch(), selection.target);
    // The output module stays, and a selection that no longer resolves gives null and removes
    // nothing.
    if (module != nullptr && module->type != "output")
        editPatch (ui::changes::removeModuleById (module->id));
}

bool MarlinEditor::Content::keyStateChanged (bool)
{
    if (textFieldHasFocus() || keysBlocked())
        return false;
    // Read before the release, so letting go of the last held key is still reported as handled.
    const bool held = computerKeys.anyHeld();
    computerKeys.releaseUpKeys();
    return held;
}

void MarlinEditor::Content::focusLost (FocusChangeType)
{
    // Key-up events go elsewhere once focus is gone; keys let go later are picked up by tick().
    computerKeys.releaseUpKeys();
}

void MarlinEditor::Content::shiftOctave (int step)
{
    computerKeys.shiftOctave (step);
    refreshKeyboardControls();
}

void MarlinEditor::Content::setKeyLayout (ui::keys::Layout layout)
{
    computerKeys.setLayout (layout);
    ui::keys::keyboardHelpText (playingBar, (int) layout);
}
} // namespace kt
