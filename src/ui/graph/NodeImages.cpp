/*
 * Keeps a node as a bitmap, so that a paint can copy pixels instead of running the node's drawing
 * again. drawNodeImage is the entry for a paint: it asks imageUseFor what the image is good for,
 * renders it anew, repairs its dirty part or leaves it, and then draws the trimmed image at the
 * node's bounds. Rendering, repair and drawing share one mapping, image pixel = (canvas point -
 * bounds top-left + margin) x scale, and must change together.
 */
#include "ui/graph/NodeImages.h"

#include "ui/look/Typefaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kt::ui
{
namespace
{
// Canvas units kept on each side of a node in its image. drawNode clips to the same 60 units, so a
// smaller margin here would cut off what it still draws.
constexpr float margin = 60.0f;

// The bounding box of the pixels that hold any ink; empty when there are none.
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // Starting values lie outside the image, so the first inked pixel sets all four, and right
    // still at -1 means no ink. The edges are inclusive: one pixel at (5, 7) gives { 5, 7, 1, 1 }.
    int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto* line = data.getLinePointer (y);
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Premultiplied ARGB: the alpha byte of each pixel.
            if (reinterpret_cast<const juce::PixelARGB*> (line + x * data.pixelStride)->getAlpha() == 0)
                continue;
            left = std::min (left, x);
            right = std::max (right, x);
            top = std::min (top, y);
            bottom = std::max (bottom, y);
        }
    }
    if (right < 0)
        return {};
    return { left, top, right - left + 1, bottom - top + 1 };
}
// Draws the node again into `area` (pixels of the image) and nowhere else. The renderer leaves
// a column of partly covered pixels along the right edge of a clip that a filled shape crosses,
// so the node is drawn into a scratch image 2 px larger on each side, and only the inside of
// it is copied back: the repaired pixels are those of a full rendering.
void repairArea (juce::Image& image, const NodeDrawing& draw, juce::Rectangle<float> bounds, float scale, juce::Rectangle<int> area)
{
    const auto padded = area.expanded (2);
    juce::Image scratch (juce::Image::ARGB, padded.getWidth(), padded.getHeight(), true);
    {
        juce::Graphics g (scratch);
        g.addTransform (juce::AffineTransform::translation (-(bounds.getX() - margin), -(bounds.getY() - margin))
                            .scaled (scale)
                            .translated ((float) -padded.getX(), (float) -padded.getY()));
        draw (g);
    }
    const juce::Image::BitmapData from (scratch, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::writeOnly);
    // Scratch pixel (2, 2) is the area's top-left. Rows are copied as raw bytes, which relies on
    // both images being ARGB.
    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getPixelPointer (2, y + 2), (size_t) (area.getWidth() * from.pixelStride));
}
} // namespace

float imageScaleFor (float physicalScale)
{
    // NaN, infinity, zero and negative scales become 1, so the result can be divided by; 4 becomes
    // 3.
    return std::isfinite (physicalScale) && physicalScale > 0.0f ? std::min (physicalScale, 3.0f) : 1.0f;
}

ImageUse imageUseFor (const NodeImage& image, float physicalScale, bool overview)
{
    if (! image.image.isValid() || image.stale || image.overview != overview)
        return ImageUse::render;
    const float s = imageScaleFor (physicalScale);
    // An image drawn at scale 2 still serves a wanted scale of 3 (ratio 1.5), but not one of 0.9
    // (ratio 0.45).
    if (image.scale <= 0.0f || s / image.scale > 1.5f || s / image.scale < 0.5f)
        return ImageUse::drifted;
    return ImageUse::draw;
}

void renderNodeImage (NodeImage& entry, const NodeDrawing& draw, juce::Rectangle<float> bounds, float scale, bool overview)
{
    juce::SharedResourcePointer<Typefaces> faces;
    const int w = std::max (1, (int) std::ceil ((bounds.getWidth() + 2.0f * margin) * scale));
    const int h = std::max (1, (int) std::ceil ((bounds.getHeight() + 2.0f * margin) * scale));
    entry.image = juce::Image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (entry.image);
        g.addTransform (juce::AffineTransform::translation (-(bounds.getX() - margin), -(bounds.getY() - margin)).scaled (scale));
        draw (g);
    }
    const auto ink = inkBounds (entry.image);
    // The clipped image shares its pixels with entry.image, so later repairs inside it show
    // without trimming again. With no ink it stays invalid and drawNodeImage draws nothing.
    entry.trimmed = ink.isEmpty() ? juce::Image() : entry.image.getClippedImage (ink);
    // Pixels back to canvas units from the node's corner: ink at (130, 140) at scale 2 gives (65,
    // 70) - 60 = (5, 10).
    entry.offset = juce::Point<float> ((float) ink.getX(), (float) ink.getY()) / scale - juce::Point<float> (margin, margin);
    entry.scale = scale;
    entry.overview = overview;
    entry.stale = false;
    entry.dirtyAreas.clear();
}

bool drawNodeImage (juce::Graphics& g, NodeImage& entry, const NodeDrawing& draw, int& budget, juce::Rectangle<float> bounds, bool overview)
{
    bool drew = false;
    const float physical = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float s = imageScaleFor (physical);
    switch (imageUseFor (entry, physical, overview))
    {
        case ImageUse::render:
            renderNodeImage (entry, draw, bounds, s, overview);
            drew = true;
            break;
        case ImageUse::drifted:
            // With no budget left the old image is drawn stretched, and the next paint finds the
            // drift again.
            if (budget-- > 0)
            {
                renderNodeImage (entry, draw, bounds, s, overview);
                drew = true;
            }
            break;
        case ImageUse::draw:
            // One box around all dirty areas is redrawn. Node-relative x from 10 to 20 at scale 2
            // becomes pixels 140 to 160, widened to 139 to 161.
            if (! entry.dirtyAreas.isEmpty())
            {
                // Repair only what changed.
                const auto area = (entry.dirtyAreas.getBounds().translated (margin, margin) * entry.scale)
                                      .getSmallestIntegerContainer()
                                      .expanded (1)
                                      .getIntersection (entry.image.getBounds());
                if (! area.isEmpty())
                {
                    repairArea (entry.image, draw, bounds, entry.scale, area);
                    drew = true;
                }
            }
            break;
    }
    entry.dirtyAreas.clear();
    if (! entry.trimmed.isValid() || entry.scale <= 0.0f)
        return drew;
    // Within 0.2 % of the image's own scale the pixels map almost one to one, so smoother
    // resampling would gain nothing.
    const bool exact = std::abs (s / entry.scale - 1.0f) < 0.002f;
    g.setImageResamplingQuality (exact ? juce::Graphics::lowResamplingQuality : juce::Graphics::mediumResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImageTransformed (entry.trimmed, juce::AffineTransform::scale (1.0f / entry.scale)
                                               .translated (bounds.getX() + entry.offset.x, bounds.getY() + entry.offset.y));
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    return drew;
}
} // namespace kt::ui
