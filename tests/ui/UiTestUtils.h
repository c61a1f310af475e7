#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kst::test
{

/** Paints a component (given bounds, no desktop window) into an ARGB image at scale 1. */
inline juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

/** Writes an image as PNG into the build folder of the GUI tests, for a person to look at. */
inline bool writePng (const juce::Image& image, const juce::String& fileName)
{
    const auto file = juce::File (KST_UI_TEST_OUTPUT_DIR).getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

/** The largest difference of the four channels of two colours (0 to 255). */
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    auto d = [] (juce::uint8 x, juce::uint8 y) { return std::abs (static_cast<int> (x) - static_cast<int> (y)); };
    return std::max ({ d (a.getAlpha(), b.getAlpha()), d (a.getRed(), b.getRed()),
                       d (a.getGreen(), b.getGreen()), d (a.getBlue(), b.getBlue()) });
}

/** The number of pixels of `area` (clipped to the image) within `tolerance` of `colour` on every
    channel. */
inline int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;
    return count;
}

/** The area, in `parent`, of its direct child label that reads `text`; empty when none does. */
inline juce::Rectangle<int> labelArea (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
            return child->getBounds();
    return {};
}

/** The first direct child of `parent` of the given type, or nullptr. */
template <typename ChildType>
ChildType* firstChildOf (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ChildType*> (child))
            return typed;
    return nullptr;
}

} // namespace kst::test
