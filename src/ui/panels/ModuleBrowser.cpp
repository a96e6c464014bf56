/*
 * Lists the module kinds under group headings and lets the user filter, drag or add them. The
 * constructor builds the rows once, in display order; resized() then does both the layout and the
 * filtering, so each change of the search text runs it again. Entries hold references to the panel
 * and to their ModuleDesc, and pass the latter to the panel's hooks or, for a drag, its text form
 * from moduleDragDescription(). The constructor adds the expression entry by hand, after the
 * modulators.
 */
#include "ui/panels/ModuleBrowser.h"

#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"
#include "ui/look/Icons.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"

#include <map>

namespace kt
{
namespace
{
// A group heading of the list.
class GroupHeading final : public juce::Component
{
public:
    explicit GroupHeading (juce::String n) : name (std::move (n)) { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (0xff858585));
        g.setFont (juce::Font (ui::captionFont (11.0f)).withExtraKerningFactor (0.06f));
        ui::drawText (g, toUpperCaseText (name), juce::Rectangle<int> (4, 10, getWidth() - 4, getHeight() - 10), juce::Justification::centredLeft, false);
    }
    juce::String name;
};

struct Group
{
    const char* name;
    std::function<bool (const ModuleDesc&)> keeps;
};

// The order here is the order on screen. A kind on side 1 lands in Effects whatever its role; one
// on side 0 with a role not named here gets no row. No kind fits two groups.
const std::vector<Group>& groups()
{
    static const std::vector<Group> list {
        { "Sources", [] (const ModuleDesc& d) { return d.side == 0 && d.role == "source"; } },
        { "Shaping", [] (const ModuleDesc& d) { return d.side == 0 && d.role == "processor"; } },
        { "Modulators", [] (const ModuleDesc& d) { return d.side == 0 && d.role == "modulator"; } },
        { "Tools", [] (const ModuleDesc& d) { return d.side == 0 && d.role == "tool"; } },
        { "Effects", [] (const ModuleDesc& d) { return d.side == 1; } },
    };
    return list;
}

juce::Colour circleColour (const ModuleDesc& d)
{
    // Told apart by address, which works because expressionModuleDesc() hands out one static
    // object; a copy would not match. Tested first, since its role would otherwise give it the
    // modulator colour.
    if (&d == &expressionModuleDesc())
        return juce::Colour (0xffcfcfcf);
    if (d.side == 1)
        return juce::Colour (0xfff2f2f2);
    return ui::roleColour (d.role);
}
} // namespace

const ModuleDesc& expressionModuleDesc()
{
    static const ModuleDesc desc = [] {
        ModuleDesc d;
        d.type = "expression";
        d.role = "modulator";
        d.help = "The note's own sources (velocity, key, random, gate), as outputs to drag onto any knob.";
        d.side = 0;
        return d;
    }();
    return desc;
}

juce::String moduleSubtitle (const ModuleDesc& desc)
{
    static const std::map<juce::String, juce::String> table {
        { "osc", "The basic waves, in tune" },     { "wavetable", "Waves that morph" },
        { "sample", "A short recorded sound" },    { "comb", "Rings any sound in tune" },
        { "string", "Bowed string model" },        { "pipe", "Blown pipe model" },
        { "ramp", "One rise after each note" },    { "scope", "Shows the wave here" },
        { "peq", "8 bands, drawn by hand" },       { "drive", "Distortion and saturation" },
    };
    if (const auto it = table.find (desc.type); it != table.end())
        return it->second;
    const auto& help = desc.help;
    int end = help.length();
    // The earliest stop wins, whatever the order of this list: the expression help is cut at " ("
    // and gives "The note's own sources".
    for (const char* stop : { ". ", ": ", " (", ", " })
    {
        const int at = help.indexOf (1, stop);
        if (at > 0 && at < end)
            end = at;
    }
    auto phrase = help.substring (0, end).trim();
    while (phrase.endsWithChar ('.'))
        phrase = phrase.dropLastCharacters (1);
    return phrase;
}

juce::String moduleDragDescription (const ModuleDesc& desc)
{
    return juce::String ("module:") + (desc.side == 1 ? "fx:" : "voice:") + desc.type;
}

bool moduleMatches (const ModuleDesc& desc, const juce::String& search)
{
    const auto text = search.trim();
    if (text.isEmpty())
        return true;
    // Case folding that does not follow the process locale.
    const auto needle = toLowerCaseText (text);
    return toLowerCaseText (moduleTitle (desc.type)).contains (needle) || toLowerCaseText (desc.type).contains (needle)
           || toLowerCaseText (desc.help).contains (needle);
}

ModuleBrowser::Entry::Entry (ModuleBrowser& b, const ModuleDesc& d) : browser (b), desc (d)
{
    setTooltip (desc.help + "\n\nDouble-click: added and wired where it belongs. Drag into the graph to place it yourself. Right-click for both.");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void ModuleBrowser::Entry::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (isMouseOver())
    {
        g.setColour (juce::Colour (0xff1c1c1c));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    }
    const auto colour = circleColour (desc);
    const float top = (float) (h - 26) / 2.0f;
    g.setColour (colour);
    g.fillEllipse (6.0f, top, 26.0f, 26.0f);
    // The weighted brightness of the circle picks a dark or a white icon: the expression grey 0xcf
    // is about 0.81, above 0.55, so its icon is dark.
    const float luminance = 0.299f * colour.getFloatRed() + 0.587f * colour.getFloatGreen() + 0.114f * colour.getFloatBlue();
    ui::drawIcon (g, desc.type, juce::Colour (luminance > 0.55f ? 0xff111111 : 0xffffffff), { 11.5f, top + 5.5f }, { 15.0f, 15.0f }, 2.0f);
    const int y = (h - 30) / 2;
    g.setColour (juce::Colour (0xfff2f2f2));
    g.setFont (ui::uiFontOfWeight (600, 12.5f));
    ui::drawText (g, moduleTitle (desc.type), juce::Rectangle<int> (41, y, w - 47, 16), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xff858585));
    ui::drawFittedText (g, moduleSubtitle (desc), ui::regularFont (10.5f), { 41, y + 16, w - 47, 14 }, juce::Justification::centredLeft, 1, 0.9f);
}

void ModuleBrowser::Entry::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "Add and wire");
    menu.addItem (2, "Add only");
    // The menu answers later, when the entry may be gone; the safe pointer is then null and the
    // choice is dropped.
    juce::Component::SafePointer<Entry> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self] (int id) {
        if (self != nullptr)
            self->menuChosen (id);
    });
}

void ModuleBrowser::Entry::menuChosen (int id)
{
    // Any id but 1 selects onAddOnly here, so the test below must let only 1 and 2 through; a
    // dismissed menu gives 0.
    auto& hook = id == 1 ? browser.onAddAndWire : browser.onAddOnly;
    if ((id == 1 || id == 2) && hook)
        hook (desc);
}

void ModuleBrowser::Entry::mouseDrag (const juce::MouseEvent& e)
{
    // Movement of up to 3 pixels still counts as a click, so a slightly shaky double-click starts
    // no drag.
    if (e.mods.isPopupMenu() || juce::roundToInt (e.getDistanceFromDragStart()) <= 3)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    // mouseDrag() keeps coming while an entry is dragged; without the active check each call would
    // try to start another drag.
    if (container == nullptr || container->isDragAndDropActive())
        return;
    auto image = createComponentSnapshot (getLocalBounds());
    image.multiplyAllAlphas (0.7f);
    container->startDragging (moduleDragDescription (desc), this, juce::ScaledImage (image), false);
}

void ModuleBrowser::Entry::mouseDoubleClick (const juce::MouseEvent&)
{
    if (browser.onAddAndWire)
        browser.onAddAndWire (desc);
}

ModuleBrowser::ModuleBrowser()
{
    setName ("moduleBrowser");
    setComponentID ("moduleBrowser");
    for (const auto& group : groups())
    {
        // Each heading goes into rows ahead of its entries, an order resized() relies on, and
        // stays hidden until resized() finds a match under it.
        auto heading = std::make_unique<GroupHeading> (group.name);
        listContent.addChildComponent (*heading);
        rows.push_back (std::move (heading));
        auto addEntry = [this] (const ModuleDesc& d) {
            auto entry = std::make_unique<Entry> (*this, d);
            listContent.addAndMakeVisible (*entry);
            rows.push_back (std::move (entry));
        };
        for (const auto& d : moduleDescs())
            if (group.keeps (d))
                addEntry (d);
        if (juce::String (group.name) == "Modulators")
            addEntry (expressionModuleDesc());
    }
    searchField.setFont (ui::regularFont (12.0f));
    // The left indent of 28 keeps the text clear of the search icon, which paintOverChildren()
    // draws from 7 to 21.
    searchField.setIndents (28, 7);
    searchField.setTextToShowWhenEmpty ("Search", juce::Colour (0xff858585));
    searchField.onTextChange = [this] { resized(); };
    searchField.onEscapeKey = [this] {
        // The list is laid out again directly after clear(), and the focus moves to the parent so
        // that further keys leave the field.
        searchField.clear();
        resized();
        if (auto* parent = getParentComponent())
            parent->grabKeyboardFocus();
    };
    addAndMakeVisible (searchField);
    list.setViewedComponent (&listContent, false);
    list.setScrollBarsShown (true, false);
    list.setScrollBarThickness (6);
    addAndMakeVisible (list);
}

ModuleBrowser::~ModuleBrowser()
{
    // Rows are children of listContent and entries refer to this panel, so they go while both
    // still exist.
    rows.clear();
}

void ModuleBrowser::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff151515));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (juce::Colour (0xff232323));
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (juce::Colour (0xfff2f2f2));
    g.setFont (juce::Font (ui::captionFont (15.0f)).withExtraKerningFactor (0.06f));
    ui::drawText (g, "MODULES", juce::Rectangle<int> (14, 14, getWidth() - 28, std::min (getHeight() - 14, 20)), juce::Justification::centredLeft, false);
}

// Drawn after the children because the search field would cover an icon drawn in paint(). In a
// narrow field the icon moves left to stay inside: a width of 24 gives an inset of 3 instead of 7.
void ModuleBrowser::paintOverChildren (juce::Graphics& g)
{
    const auto field = searchField.getBounds().toFloat();
    const float x = field.getX() + std::min (7.0f, std::max (0.0f, field.getWidth() - 21.0f));
    ui::drawIcon (g, "search", juce::Colour (0xff858585), { x, field.getCentreY() - 7.0f }, { 14.0f, 14.0f }, 1.8f);
}

void ModuleBrowser::resized()
{
    const int w = getWidth(), h = getHeight();
    // For a panel 220 by 400, the field is 30 high at y 44, the rest is 400 - 10 - 74 = 316, and
    // the list takes 312 from y 78, leaving 10 below.
    const int fieldH = std::max (0, std::min (h - 54, 30));
    searchField.setBounds (14, 44, std::max (0, w - 28), fieldH);
    const int rest = std::max (0, h - 10 - (44 + fieldH));
    const int gap = std::min (rest, 4);
    list.setBounds (10, 44 + fieldH + gap, std::max (0, w - 20), std::max (0, rest - gap));

    const int rowWidth = std::max (0, list.getWidth() - 6 - 2);
    const auto text = searchField.getText();
    int y = 0;
    // The heading still waiting for a match. It is placed only when an entry after it is shown, so
    // a group without matches takes no space; a group with two matches needs 30 + 2 * 40 = 110.
    GroupHeading* pending = nullptr;
    for (auto& row : rows)
    {
        if (auto* heading = dynamic_cast<GroupHeading*> (row.get()))
        {
            heading->setVisible (false);
            pending = heading;
            continue;
        }
        // rows holds only headings and entries, so what is no heading is an Entry; a third type of
        // row would break this cast.
        auto* entry = static_cast<Entry*> (row.get());
        const bool shown = moduleMatches (entry->desc, text);
        entry->setVisible (shown);
        if (! shown)
            continue;
        if (pending != nullptr)
        {
            pending->setBounds (0, y, rowWidth, 30);
            pending->setVisible (true);
            y += 30;
            pending = nullptr;
        }
        entry->setBounds (0, y, rowWidth, 40);
        y += 40;
    }
    listContent.setSize (rowWidth, y + 4);
    // The editor may keep this panel's drawing as an image. Rows shown, hidden or moved repaint
    // the panel only while it is on screen (not while the window is minimised, nor in a
    // snapshot), so the panel repaints itself whole after each new layout.
    repaint();
}
} // namespace kt
