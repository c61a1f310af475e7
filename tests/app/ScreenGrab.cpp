#include "ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>

namespace kst::test
{

juce::Image grabScreen()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);

    juce::Image image;
    if (XImage* grabbed = XGetImage (display, root, 0, 0, static_cast<unsigned> (attributes.width),
                                     static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto p = XGetPixel (grabbed, x, y);
                pixels.setPixelColour (x, y,
                                       juce::Colour (static_cast<juce::uint8> ((p & grabbed->red_mask) >> 16),
                                                     static_cast<juce::uint8> ((p & grabbed->green_mask) >> 8),
                                                     static_cast<juce::uint8> (p & grabbed->blue_mask)));
            }
        XDestroyImage (grabbed);
    }

    XCloseDisplay (display);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> seen;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight() && seen.size() < 5000; y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            seen.insert (pixels.getPixelColour (x, y).getARGB() & 0xffffffu);

    return static_cast<int> (seen.size());
}

} // namespace kst::test
