/*
 * Captures the on-screen window of a given process from the X display into a JUCE image, and then
 * writes that image as PNG or counts its colours. grabWindowOf opens its own display connection
 * and scans the root window's direct children for viewable windows whose _NET_WM_PID matches. It
 * hands the largest of them to grab, which copies it pixel by pixel, and then closes the
 * connection before returning.
 */
#include "ScreenGrab.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>

namespace kst::test
{

namespace
{
// Copies the window at its current size into an RGB image; if XGetImage fails, the image stays
// invalid.
juce::Image grab (Display* display, Window window)
{
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, window, &attributes);

    juce::Image image;
    if (XImage* grabbed = XGetImage (display, window, 0, 0, static_cast<unsigned> (attributes.width),
                                     static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto p = XGetPixel (grabbed, x, y);
                // Each channel is masked out of the packed pixel and shifted down by 16, 8 or 0
                // bits, so red is read from bits 16 to 23, green from 8 to 15 and blue from 0 to
                // 7.
                pixels.setPixelColour (x, y,
                                       juce::Colour (static_cast<juce::uint8> ((p & grabbed->red_mask) >> 16),
                                                     static_cast<juce::uint8> ((p & grabbed->green_mask) >> 8),
                                                     static_cast<juce::uint8> (p & grabbed->blue_mask)));
            }
        XDestroyImage (grabbed);
    }

    return image;
}

// Gives -1 when the atom does not exist on this display, or when the property is absent or is not
// a single 32-bit value.
long windowPid (Display* display, Window window)
{
    // True means the atom is not created: if no client ever set _NET_WM_PID, no window can carry
    // it.
    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return -1;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        // Xlib returns format-32 property data as C longs, which is why it is read through
        // unsigned long.
        if (count == 1 && format == 32)
            pid = static_cast<long> (*reinterpret_cast<unsigned long*> (data));
        XFree (data);
    }
    return pid;
}
} // namespace

juce::Image grabWindowOf (int pid)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window best = 0;
    long bestArea = 0;
    // Among matches, a larger area wins and ties keep the earlier window; because bestArea starts
    // at 0, a window of zero area is never chosen.
    if (XQueryTree (display, DefaultRootWindow (display), &rootReturn, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;

            const long area = static_cast<long> (attributes.width) * attributes.height;
            if (windowPid (display, children[i]) == pid && area > bestArea)
            {
                best = children[i];
                bestArea = area;
            }
        }
        if (children != nullptr)
            XFree (children);
    }

    juce::Image image;
    if (best != 0)
        image = grab (display, best);

    XCloseDisplay (display);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // A JUCE FileOutputStream on an existing file writes from its end, so the old file is removed
    // first.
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
    // Every second pixel of every second row is sampled with alpha masked off, and no new row
    // starts once 5000 colours are seen; the row under way may still push the count past 5000.
    for (int y = 0; y < image.getHeight() && seen.size() < 5000; y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            seen.insert (pixels.getPixelColour (x, y).getARGB() & 0xffffffu);

    return static_cast<int> (seen.size());
}

} // namespace kst::test
