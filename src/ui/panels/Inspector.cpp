/*
 * Shows the current selection as a scrolling column of rows: a module, a macro or, for other
 * kinds, the overview. A new selection, or opening the tips, goes through rebuild, which drops the
 * rows, makes new ones from the host's patch and lays them out; refresh only updates the rows
 * already there. Rows report back through the small handlers below, which call the owner's hooks
 * or the host. Handlers that can lead to a rebuild defer their work to the message loop, so that a
 * row is not destroyed inside its own mouse callback.
 */
#include "ui/panels/Inspector.h"

#include "ui/panels/RecipeSection.h"

namespace kt
{
Inspector::Inspector (ui::EditorHost& h) : host (h)
{
    setName ("inspector");
    setComponentID ("inspector");
    // False leaves ownership here: content is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (6);
    content.setSize (1, 1);
    addAndMakeVisible (viewport);
}

Inspector::~Inspector()
{
    rows.clear();
}

void Inspector::resized()
{
    const int w = getWidth(), h = getHeight();
    viewport.setBounds (16, 14, std::max (0, w - 32), std::max (0, std::max (0, h - 12) - 8));
    layoutItems();
}

void Inspector::setSelection (const ui::Selection& s)
{
    // A pinned parameter belongs to the selection it was pinned in. Setting the same selection
    // again keeps the pin but still rebuilds.
    if (s != selection && pinnedParamKey.isNotEmpty())
    {
        pinnedParamKey = {};
        if (onHighlightModule)
            onHighlightModule ({});
    }
    selection = s;
    rebuild();
}

void Inspector::setHighlightedModules (std::set<juce::String> ids)
{
    // An unchanged set stops here, so repeated calls do not pull the view back after the user has
    // scrolled.
    if (ids == highlighted)
        return;
    highlighted = std::move (ids);
    repaint();
    for (auto& row : rows)
        row->repaint();
    if (! highlighted.empty())
        scrollToHighlighted();
}

void Inspector::rebuild()
{
    // Read before the rows go, because the layout below may resize the content and move the view.
    const auto position = viewport.getViewPosition();
    rows.clear();
    // The old rows may have left a preview highlight on, so both highlights are cleared along with
    // them.
    if (onHighlightSelection)
        onHighlightSelection (ui::Selection {});
    if (onHighlightModules)
        onHighlightModules ({});

    const auto& state = host.currentPatch();
    // Remembers which install the rows were built from; refresh compares against it.
    builtForInstall = host.installCount();
    if (state.loaded)
    {
        if (selection.kind == 1)
            addModule (selection.target);
        else if (selection.kind == 2)
        {
            // The selection can outlast the patch it was made in, so the index is checked against
            // the macros there are now.
            if (selection.macro >= 0 && selection.macro < (int) state.patch.macros.size())
                addMacro (selection.macro);
        }
        else
            addOverview();
    }
    layoutItems();
    // Must follow layoutItems, as the viewport limits the position to the content's size. The
    // overview keeps its scroll position; a module or macro starts at the top.
    viewport.setViewPosition (selection.kind == 0 ? position : juce::Point<int>());
    if (! highlighted.empty())
        scrollToHighlighted();
    // The editor may keep this panel's drawing as an image. Rows that come, go or move repaint
    // the panel only while it is on screen (not while the window is minimised, nor in a
    // snapshot), so the panel repaints itself whole after a rebuild.
    repaint();
}

void Inspector::layoutItems()
{
    // Leaves room for the scroll bar and a gap of 4: with a bar of 6, a viewport 300 wide gives
    // rows of 290.
    const int width = std::max (100, viewport.getWidth() - viewport.getScrollBarThickness() - 4);
    int y = 0;
    for (auto& row : rows)
    {
        const int h = row->heightForWidth (width);
        row->setBounds (0, y, width, h);
        y += h + 8;
    }
    content.setSize (width, y == 0 ? 1 : y);
    if (! highlighted.empty())
        scrollToHighlighted();
    repaint(); // as after a rebuild
}

void Inspector::refresh()
{
    // After another install the rows may hold indices into a patch that is gone, such as a
    // modulation's, so they wait for a rebuild.
    if (host.installCount() != builtForInstall)
        return;
    for (auto& row : rows)
        row->refresh();
}

void Inspector::select (const ui::Selection& s)
{
    juce::Component::SafePointer<Inspector> self (this);
    // The selection is captured by value and the panel through a SafePointer, since either the row
    // or the panel may be gone when this runs.
    juce::MessageManager::callAsync ([self, s] {
        if (self != nullptr && self->onSelect)
            self->onSelect (s);
    });
}

std::function<void()> Inspector::removeModulationAction (int index)
{
    return [this, index] {
        juce::Component::SafePointer<Inspector> self (this);
        juce::MessageManager::callAsync ([self, index] {
            if (self == nullptr || ! self->onEdit)
                return;
            self->onEdit ([index] (juce::var& document) {
                // The range is checked when the edit is applied, as the list may be shorter than
                // when the row was built.
                if (auto* list = getOrCreateArray (document, "modulations"); list != nullptr && index >= 0 && index < list->size())
                    list->remove (index);
                return juce::String();
            });
        });
    };
}

void Inspector::openFromOverview (const ui::Selection& s)
{
    // A line for an arp module does not open on a click.
    if (const auto* m = findModule (host.currentPatch(), s.target); s.kind == 1 && m != nullptr && m->type == "arp")
        return;
    select (s);
}

void Inspector::previewFromOverview (const ui::Selection& s, const std::vector<int>& modulations)
{
    if (onHighlightSelection)
        onHighlightSelection (s);
    if (onHighlightModules)
        onHighlightModules (modulations);
}

void Inspector::toggleBypassFromOverview (const inspector::RecipeLine& line)
{
    juce::Component::SafePointer<Inspector> self (this);
    const auto target = line.selection.target;
    // The target and the wanted state are copied now, because the line may not outlive this call.
    const bool off = ! line.bypassed;
    juce::MessageManager::callAsync ([self, target, off] {
        if (self != nullptr)
            self->host.setModuleBypass (target, off);
    });
}

void Inspector::toggleTips()
{
    juce::Component::SafePointer<Inspector> self (this);
    juce::MessageManager::callAsync ([self] {
        if (self == nullptr)
            return;
        // Flipped inside the deferred call, so the flag and the rows change together.
        self->tipsOpen = ! self->tipsOpen;
        self->rebuild();
    });
}

void Inspector::highlightParam (const juce::String& key, bool commit)
{
    // Committing the pinned key again unpins it. An empty key falls back to the pin: with "a"
    // pinned, hovering "b" shows "b", and leaving with an empty key shows "a" again.
    if (commit)
        pinnedParamKey = pinnedParamKey == key ? juce::String() : key;
    if (onHighlightModule)
        onHighlightModule (key.isNotEmpty() ? key : pinnedParamKey);
}

void Inspector::scrollToHighlighted()
{
    for (auto& row : rows)
        if (auto* section = dynamic_cast<inspector::RecipeSection*> (row.get()))
        {
            const bool names = std::any_of (section->lines.begin(), section->lines.end(),
                                            [this] (const inspector::RecipeLine& l) { return highlighted.count (l.moduleId) > 0; });
            if (! names)
                continue;
            // Only the first section that names a highlighted module counts. The view stays put if
            // that section is wholly visible; otherwise it scrolls to 8 pixels above it.
            if (! viewport.getViewArea().contains (section->getBounds()))
                viewport.setViewPosition (0, std::max (0, section->getY() - 8));
            return;
        }
}

void Inspector::addModRow (int modulationIndex, bool outgoing)
{
    append<inspector::ModRow> (host, modulationIndex, outgoing, removeModulationAction (modulationIndex));
}

void Inspector::addSpacer (int height) { append<inspector::Spacer> (height); }

void Inspector::addCaption (const char* text) { append<inspector::Caption> (juce::String (text)); }

void Inspector::addParagraph (juce::AttributedString text, juce::Colour accent)
{
    append<inspector::Paragraph> (std::move (text), accent);
}

void Inspector::addBackLink()
{
    auto& link = append<inspector::BackLink>();
    link.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    link.onClick = [this] { select (ui::Selection {}); };
}
} // namespace kt
