#include "ui/Tokens.h"

#include "KstFonts.h"
#include "ui/FallbackTypeface.h"

namespace kst::ui::tokens
{
namespace detail
{
namespace
{

// The compiled-in face, drawing the characters it lacks from the system fonts of a generic
// family (Greek in the display face, Arabic and CJK in all of them).
juce::Typeface::Ptr makeFace (const char* data, int size, const char* fallbackFamily, bool bold)
{
    auto face = juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
    // The data is compiled in; a face that does not load means a broken build.
    jassert (face != nullptr);
    if (face == nullptr)
        return face;
    return new FallbackTypeface (face, data, static_cast<size_t> (size), fallbackFamily, bold);
}

juce::Font fontFor (const juce::Typeface::Ptr& face, float size)
{
    return juce::Font (face).withHeight (size * heightFactor);
}

} // namespace

// Function-local statics: created once on first use (thread-safe initialisation), released at exit.
juce::Typeface::Ptr sansFace()
{
    static const juce::Typeface::Ptr face = makeFace (KstFonts::Inter_otf, KstFonts::Inter_otfSize, "sans-serif", false);
    return face;
}

juce::Typeface::Ptr sansBoldFace()
{
    static const juce::Typeface::Ptr face = makeFace (KstFonts::InterBold_otf, KstFonts::InterBold_otfSize, "sans-serif", true);
    return face;
}

juce::Typeface::Ptr monoFace()
{
    static const juce::Typeface::Ptr face = makeFace (KstFonts::JetBrainsMono_ttf, KstFonts::JetBrainsMono_ttfSize, "monospace", false);
    return face;
}

juce::Typeface::Ptr displayFace()
{
    static const juce::Typeface::Ptr face = makeFace (KstFonts::Oswald_ttf, KstFonts::Oswald_ttfSize, "sans-serif", false);
    return face;
}

} // namespace detail

juce::Font label (float size, bool bold)
{
    return detail::fontFor (bold ? detail::sansBoldFace() : detail::sansFace(), size);
}

juce::Font mono (float size)
{
    return detail::fontFor (detail::monoFace(), size);
}

juce::Font display (float size)
{
    return detail::fontFor (detail::displayFace(), size);
}

} // namespace kst::ui::tokens
