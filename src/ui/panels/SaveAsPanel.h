#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt::editorparts
{
// Asks for a patch name inside a call-out box, warns when saving under it replaces another
// patch file and hands the trimmed name to its owner. The box that shows it owns it. Message
// thread.
class SaveAsPanel : public juce::Component
{
public:
    using Exists = std::function<bool (const juce::String&)>;
    using Save = std::function<void (const juce::String&)>;

    SaveAsPanel (const juce::String& initialName, Exists exists, Save save);

    // Follows the name: the warning line and whether Save can be pressed.
    void nameChanged();
    // Saves under the trimmed name, then closes; nothing with an empty name.
    void commit();
    // Closes the call-out box around the panel (posted by the framework).
    void dismiss();

    bool nameExists() const { return warns; }
    juce::TextEditor& nameEditor() { return nameField; }
    juce::TextButton& saveChoice() { return saveButton; }
    juce::TextButton& cancelChoice() { return cancelButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    static constexpr int panelWidth = 290, panelHeight = 128;

private:
    Exists exists;
    Save save;
    juce::TextEditor nameField;
    juce::TextButton saveButton { "Save" }, cancelButton { "Cancel" };
    bool warns = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveAsPanel)
};
} // namespace kt::editorparts
