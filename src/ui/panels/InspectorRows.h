#pragma once

#include "patch/PatchEdits.h"
#include "ui/controls/Knob.h"
#include "ui/host/EditorHost.h"
#include "ui/host/Selection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The rows the inspector stacks in its viewport. Each says its height for a width; a row that
// shows values of the playing patch brings them up to date in refresh. Message thread.
namespace kt::inspector
{
class Item : public juce::Component
{
public:
    virtual int heightForWidth (int width) = 0;
    // Value texts from the playing patch; most rows show nothing that changes in place.
    virtual void refresh() {}
};

class Heading final : public Item
{
public:
    Heading (juce::String title, juce::String tag, juce::Colour dot);
    int heightForWidth (int) override { return 62; }
    void paint (juce::Graphics& g) override;

    juce::String title, tag;
    juce::Colour dotColour;
};

class Paragraph final : public Item
{
public:
    Paragraph (juce::AttributedString text, juce::Colour accent);
    int heightForWidth (int width) override;
    void paint (juce::Graphics& g) override;

    juce::AttributedString text;
    juce::Colour accent;
};

class Caption final : public Item
{
public:
    explicit Caption (juce::String text);
    int heightForWidth (int) override { return 34; }
    void paint (juce::Graphics& g) override;

    juce::String text;
};

// A fold ("Tips") and the link back to the overview: both react to the mouse and run onClick
// on a release that followed no drag.
class Fold final : public Item
{
public:
    Fold (juce::String label, bool open);
    int heightForWidth (int) override { return 30; }
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    juce::String label;
    bool open = false;
    std::function<void()> onClick;
};

class BackLink final : public Item
{
public:
    BackLink();
    int heightForWidth (int) override { return 22; }
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void()> onClick;
};

class Spacer final : public Item
{
public:
    explicit Spacer (int height) : height (height) {}
    int heightForWidth (int) override { return height; }

    int height = 0;
};

// One setting of a module: its name, a knob for numbers, the value text (accent when it left
// the patch as loaded) and the setting's own explanation under it.
class ParamRow final : public Item, public juce::SettableTooltipClient
{
public:
    ParamRow (ui::EditorHost& host, const PatchModule& module, ParamTarget target, int paramIndex);
    int heightForWidth (int width) override;
    void refresh() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Whether a value reads as changed from the reference.
    static bool differs (float value, float reference) noexcept;

    ui::EditorHost& host;
    const PatchModule* module;
    ParamTarget target;
    int paramIndex;
    const ParamDesc* desc;
    std::function<void (const juce::String&, bool)> onHover;
    // After each live change of the knob, so that the owner can show it elsewhere at once.
    std::function<void()> onLiveChange;
    juce::String key;
    float reference = 0.0f;
    juce::Label nameLabel, valueLabel;
    std::unique_ptr<ui::Knob> knob;
    std::vector<std::unique_ptr<Paragraph>> notes;

private:
    int noteHeight (const Paragraph& note, int width) const;
    void showValue (float value);
};

// One modulation: the other end, the amount and a remove button, with its own explanation.
class ModRow final : public Item
{
public:
    ModRow (ui::EditorHost& host, int modulationIndex, bool outgoing, std::function<void()> onRemove);
    int heightForWidth (int width) override;
    void refresh() override;
    void resized() override;

    ui::EditorHost& host;
    int modulationIndex;
    const ParamDesc* desc = nullptr;
    std::function<void()> onRemove;
    juce::Label label, amountLabel;
    juce::TextButton removeButton { juce::CharPointer_UTF8 ("\xc3\x97") };
    std::unique_ptr<Paragraph> why;

private:
    juce::String amountText() const;
};

// The height of a text laid out at a width, rounded up.
int textHeight (const juce::AttributedString& text, float width);
} // namespace kt::inspector
