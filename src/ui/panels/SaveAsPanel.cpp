/*
 * Runs a small name form. Edits of the field pass through nameChanged, which refreshes the warning
 * flag and the Save button, while Return and the Save button both end in commit. Commit hands the
 * name to the save callback and then closes the surrounding call-out box through dismiss, which
 * Escape and Cancel call directly. Both callbacks may be empty and are tested before use.
 */
#include "ui/panels/SaveAsPanel.h"

#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"

#include <algorithm>

namespace kt::editorparts
{
SaveAsPanel::SaveAsPanel (const juce::String& initialName, Exists existsCheck, Save saveAction)
    : exists (std::move (existsCheck)), save (std::move (saveAction))
{
    setName ("saveAsPanel");
    nameField.setName ("nameField");
    nameField.setFont (ui::regularFont (13.0f).toFont());
    nameField.setIndents (9, 7);
    nameField.setText (initialName, false);
    nameField.selectAll();
    nameField.onTextChange = [this] { nameChanged(); };
    nameField.onReturnKey = [this] { commit(); };
    nameField.onEscapeKey = [this] { dismiss(); };
    saveButton.getProperties().set ("primary", true);
    saveButton.onClick = [this] { commit(); };
    cancelButton.onClick = [this] { dismiss(); };
    saveButton.setWantsKeyboardFocus (false);
    cancelButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (nameField);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (cancelButton);
    setSize (panelWidth, panelHeight);
    // The initial text was set without a notification, so the warning and the button state are
    // worked out once here.
    nameChanged();
}

void SaveAsPanel::nameChanged()
{
    const auto n = nameField.getText().trim();
    warns = n.isNotEmpty() && exists && exists (n);
    saveButton.setEnabled (n.isNotEmpty());
    repaint();
}

void SaveAsPanel::commit()
{
    const auto n = nameField.getText().trim();
    // Return gets here even while the Save button is disabled, so an empty name has to be refused
    // again.
    if (n.isEmpty())
        return;
    if (save)
        save (n);
    dismiss();
}

void SaveAsPanel::dismiss()
{
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void SaveAsPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    nameField.setBounds (0, 20, w, 30);
    const int sw = std::min (w, 76);
    saveButton.setBounds (w - sw, h - 28, sw, 28);
    // The gap of 8 and the Cancel width shrink to the space left, so neither goes negative. At 290
    // wide, Save starts at 214, x is 206 and Cancel covers 130 to 206.
    const int x = w - sw - std::min (w - sw, 8);
    const int cw = std::min (x, 76);
    cancelButton.setBounds (x - cw, h - 28, cw, 28);
}

void SaveAsPanel::paint (juce::Graphics& g)
{
    using namespace ui;
    const int w = getWidth();
    g.setColour (palette::dim);
    drawFittedText (g, "SAVE AS", displayFont (10.5f, 0.08f).toFont(), { 0, 0, w, 16 }, juce::Justification::centredLeft, 1, 1.0f);
    if (warns)
    {
        g.setColour (palette::accent);
        drawFittedText (g, "A patch with this name exists: Save replaces it.", regularFont (12.0f).toFont(), { 0, 56, w, 18 },
                        juce::Justification::centredLeft, 1, 1.0f);
    }
}

void SaveAsPanel::parentHierarchyChanged()
{
    // This also runs when the panel is taken out of its parent, and a component that is not on
    // screen cannot take the focus.
    if (isShowing())
        nameField.grabKeyboardFocus();
}
} // namespace kt::editorparts
