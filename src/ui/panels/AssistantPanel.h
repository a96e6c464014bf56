#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt
{
// The assistant's request strip with its suggestion chips. It has no field or chips yet; its
// hooks are wired.
class AssistantPanel : public juce::Component
{
public:
    AssistantPanel();

    std::function<void()> onRequestSent, onCloseChangeCard, onLayoutChange, onShowSearchCard;
    std::function<void (const juce::String&)> onLoadSound;

    // The suggestion chips' texts (the content's layout measures them) and the hint's height for
    // a column width.
    juce::StringArray chipTexts;
    static int hintHeight (int columnWidth);
};
} // namespace kt
