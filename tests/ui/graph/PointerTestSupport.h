#pragma once

#include "GraphTestSupport.h"

#include <functional>
#include <utility>

namespace kt::test
{
// Presses, drags and releases from the main mouse source at canvas points mapped through the
// view; every outcome is read back from the processor: its document, undo depth, engine
// generation and live-edit count.
struct PointerFixture : GraphFixture
{
    void SetUp() override
    {
        GraphFixture::SetUp();
        canvas->setSize (1600, 1000);
        // No real menu in these tests; a test that needs one sets its own presenter.
        canvas->menuPresenter = [this] (const juce::PopupMenu&, std::function<void (int)>) { ++menusShown; };
        wireEdits();
    }

    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 canvas.get(), canvas.get(), now, downAt, now, clicks, false);
    }
    // A whole gesture in canvas units: press at `from`, drag through `path`, release at the last point.
    void gesture (juce::Point<float> from, std::initializer_list<juce::Point<float>> path, juce::ModifierKeys extra = {},
                  bool right = false)
    {
        const auto mods = extra.withFlags (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
        downAt = view (from);
        canvas->mouseDown (event (downAt, mods));
        auto last = downAt;
        for (auto p : path)
        {
            last = view (p);
            canvas->mouseDrag (event (last, mods));
        }
        canvas->mouseUp (event (last, mods.withoutMouseButtons()));
    }
    juce::Point<float> knob (const char* id, const char* param) const
    {
        const auto& n = node (id);
        const int index = n.module->desc->paramIndex (param);
        for (auto& cell : n.cells)
            if (cell.param == index)
                return { cell.bounds.getX() + cell.bounds.getWidth() / 2.0f, cell.bounds.getY() + 23.0f };
        ADD_FAILURE() << id << "." << param << " has no knob";
        return {};
    }
    // The first knob of a parameter of this kind (Choice, Toggle) on any node: its module and
    // parameter ids.
    std::pair<juce::String, juce::String> firstKnobOfKind (int kind) const
    {
        for (auto& n : canvas->nodes)
            for (auto& cell : n.cells)
                if (n.module->desc->params[(size_t) cell.param].kind == kind)
                    return { n.module->id, n.module->desc->params[(size_t) cell.param].id };
        ADD_FAILURE() << "no knob of kind " << kind;
        return {};
    }
    juce::Point<float> header (const char* id) const { return node (id).bounds.getPosition() + juce::Point<float> (30.0f, 10.0f); }
    juce::Point<float> input (const char* id, int i) const { return node (id).inputs.at ((size_t) i); }
    juce::Point<float> output (const char* id) const { return *node (id).output; }
    // An empty canvas point, clear of every node and lane.
    juce::Point<float> background() const { return canvas->toCanvas ({ 1590.0f, 8.0f }); }

    juce::String document() const { return toJsonText (processor->currentPatch().document); }
    int undoDepth() const { return (int) processor->history().undoSteps().size(); }
    juce::var json() const { return juce::JSON::parse (document()); }
    juce::Array<juce::var> list (const char* key) const
    {
        const auto parsed = json();
        const auto* a = parsed.getProperty (key, {}).getArray();
        return a != nullptr ? *a : juce::Array<juce::var>();
    }
    juce::StringArray fxOrder() const
    {
        juce::StringArray ids;
        for (auto& fx : list ("fx"))
            ids.add (fx.getProperty ("id", {}).toString());
        return ids;
    }

    juce::Point<float> downAt;
    int menusShown = 0;
};
} // namespace kt::test
