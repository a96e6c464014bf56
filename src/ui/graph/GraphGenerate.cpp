#include "ui/graph/GraphCanvas.h"

#include "ui/panels/SequencePanel.h"
#include "ui/panels/ShapesPanel.h"

#include <cmath>
#include <memory>

namespace kt::ui
{
namespace
{
// The smallest shift that brings [lo, hi] inside [16, size - 16]; a span too long for that
// starts at 16.
float shiftInto (float lo, float hi, float size)
{
    if (hi - lo > size - 32.0f)
        return 16.0f - lo;
    if (lo < 16.0f)
        return 16.0f - lo;
    if (hi > size - 16.0f)
        return size - 16.0f - hi;
    return 0.0f;
}

// The patch counts right after a panel's last Generate: while they still hold, nothing else has
// changed the patch since, and the next Generate may take that one back to replace it.
struct GenerateStamp
{
    int installs = -1, edits = -1;
    bool operator== (const GenerateStamp&) const = default;
};
} // namespace

void GraphCanvas::showCallOut (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area, juce::Component& parent)
{
    if (callOutPresenter)
    {
        callOutPresenter (std::move (content), area, parent);
        return;
    }
    juce::CallOutBox::launchAsynchronously (std::move (content), area, &parent);
}

GraphCanvas::GenerateResult GraphCanvas::makeGenerateResult (const juce::String& prefix)
{
    auto stamp = std::make_shared<GenerateStamp>();
    juce::Component::SafePointer<GraphCanvas> self (this);
    return [self, stamp, prefix] (bool again, const std::function<bool (EditorHost&, juce::String&)>& run) {
        if (self == nullptr)
            return juce::String();
        auto& host = self->processor;
        const auto counts = [&host] { return GenerateStamp { host.installCount(), host.liveEditCount() }; };
        // The previous Generate is still the last change: take it back, so the new one replaces it.
        const bool replacing = again && host.lastChangeTitle().startsWith (prefix) && *stamp == counts() && host.undo();
        juce::String status;
        if (! run (host, status))
        {
            // A refused Generate leaves the previous one standing rather than losing it.
            if (replacing)
                host.redo();
            if (status.isEmpty())
                status = "Nothing was generated.";
        }
        *stamp = counts();
        return status;
    };
}

void GraphCanvas::openGenerate (int nodeIndex)
{
    if (! hasModuleNode (nodeIndex))
        return;
    auto& node = nodes[(size_t) nodeIndex];
    const auto& module = *node.module;
    if (module.type != "seq" && module.type != "shapes")
        return;

    juce::Component* parent = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (parent == nullptr)
        parent = getTopLevelComponent();
    if (parent == nullptr)
        parent = this;

    // The pop-up opens right of the node, 360 px wide: the view moves, at once, so that both fit.
    auto r = juce::Rectangle<float> (toView (node.bounds.getTopLeft()), toView (node.bounds.getBottomRight()));
    const juce::Point<float> shift (shiftInto (r.getX(), r.getRight() + 360.0f, (float) getWidth()),
                                    shiftInto (r.getY(), r.getBottom(), (float) getHeight()));
    if (shift != juce::Point<float>())
    {
        zoomAnimating = false;
        pan += shift;
        panTarget = pan;
        r += shift;
        requestRepaint();
    }
    userMovedView = true;

    std::unique_ptr<juce::Component> panel;
    const int smoothIndex = module.desc->paramIndex ("smooth"), scaleIndex = module.desc->paramIndex ("scale");
    if (module.type == "shapes")
    {
        auto shapes = std::make_unique<ShapesPanel> (module.id, smoothIndex >= 0 ? module.values[(size_t) smoothIndex] : 0.0f);
        shapes->onGenerate = [result = makeGenerateResult ("Shapes:")] (const kt::changes::ShapesSpec& spec, const bool& again) {
            return result (again, [&spec] (EditorHost& host, juce::String& status) {
                return host.runEdit ([copy = spec] (const juce::var& document) { return kt::changes::writeShapes (document, copy); }, status);
            });
        };
        panel = std::move (shapes);
    }
    else
    {
        auto sequence = std::make_unique<SequencePanel> (module.id, scaleIndex >= 0 ? (int) std::lround (module.values[(size_t) scaleIndex]) : 0);
        sequence->onGenerate = [result = makeGenerateResult ("Sequence:")] (const kt::changes::SequenceSpec& spec, const bool& again) {
            return result (again, [&spec] (EditorHost& host, juce::String& status) { return host.runSequence (spec, status); });
        };
        panel = std::move (sequence);
    }
    const auto area = parent == this ? r.toNearestInt() : parent->getLocalArea (this, r.toNearestInt());
    showCallOut (std::move (panel), area, *parent);
}
} // namespace kt::ui
