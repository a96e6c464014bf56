/*
 * Computes where the parts of a macro knob go, and the line of names beside a wide one. Both
 * functions work from their arguments alone, so layout and painting get equal boxes for equal
 * inputs. Boxes left unset stay empty, which tells the caller not to draw that part.
 */
#include "ui/panels/MacroKnobLayout.h"

#include <algorithm>
#include <cmath>

namespace kt::editorparts
{
MacroKnobLayout macroKnobLayout (int w, int h, bool wheel, bool linking)
{
    MacroKnobLayout m;
    m.compact = w <= 163;
    if (m.compact)
    {
        const int shift = wheel ? 4 : 0;
        const int avail = h - 34 - shift;
        const int maxD = std::min (avail, 48);
        m.linkButton = { w - 20, 4, 16, 16 };
        const auto square = m.linkButton.toFloat();
        int d = 28;
        // Tries each diameter and keeps the largest whose circle stays a pixel clear of the
        // button. At 80 wide, with height to spare, 40 passes (distance 21.2 against 21) and 41
        // fails (21.4 against 21.5). 28 is the floor, even when less height is available.
        if (avail > 28)
            for (int i = 29; i <= maxD; ++i)
            {
                const juce::Point<float> c ((float) w / 2.0f, 7.0f + (float) i / 2.0f);
                const float dx = std::max ({ square.getX() - c.x, 0.0f, c.x - square.getRight() });
                const float dy = std::max ({ square.getY() - c.y, 0.0f, c.y - square.getBottom() });
                if (std::hypot (dx, dy) >= (float) i / 2.0f + 1.0f)
                    d = i;
            }
        m.dial = { (w - d) / 2, 7, d, d };
        m.label = { 4, h - 26 - shift, w - 8, wheel ? 16 : 18 };
        if (wheel)
        {
            const float tw = w > 53 ? 46.0f : 16.0f;
            m.wheelTag = { ((float) w - tw) / 2.0f, (float) h - 14.0f, tw, 11.0f };
        }
        return m;
    }
    const int s = std::min (h - 16, 56);
    m.dial = { 10, (h - s) / 2, s, s };
    const int x = m.dial.getRight() + 10;
    const int lw = std::max (0, std::max (0, w - x) - 8);
    const int top = (h - 60) / 2;
    m.label = { x, top, lw, 17 };
    m.namesArea = { x, top + 21, lw, 14 };
    // With the wheel on, the button shrinks to 18 to leave room for the tag, except while linking.
    const int bw = wheel ? (linking ? std::min (lw + 3, 56) : 18) : std::min (linking ? 56 : 84, lw + 3);
    m.linkButton = { m.dial.getRight() + 7, top + 42, bw, 18 };
    if (wheel && m.linkButton.getRight() + 56 < w - 5)
        m.wheelTag = { (float) m.linkButton.getRight() + 6.0f, (float) m.linkButton.getY() + 1.0f, 50.0f, 15.0f };
    return m;
}

juce::String linkedNamesText (const juce::StringArray& names, float width, const std::function<float (const juce::String&)>& measure)
{
    const int n = names.size();
    if (n == 0)
        return "No knob linked";
    // Drops names from the end until the line fits: of five names with room for two, "A, B +3".
    for (int j = n; j >= 1; --j)
    {
        juce::StringArray first;
        for (int i = 0; i < j; ++i)
            first.add (names[i]);
        auto text = first.joinIntoString (", ");
        if (n - j > 0)
            text << " +" << (n - j);
        if (measure (text) <= width)
            return text;
    }
    return n == 1 ? names[0] : juce::String (n) + " knobs";
}
} // namespace kt::editorparts
