#include "ui/Tokens.h"

#include "KstFonts.h"

namespace kst::ui::tokens
{
namespace detail
{
namespace
{

juce::Typeface::Ptr makeFace (const char* data, int size)
{
    auto face = juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
    // The data is compiled in; a face that does not load means a broken build.
    jassert (face != nullptr);
    return face;
}

juce::Font fontFor (const juce::Typeface::Ptr& face, float size)
{
    return juce::Font (face).withHeight (size * heightFactor);
}

} // namespace

// Function-local statics: created once on first use (thread-safe initialisation), released at exit.
juce::Typeface::Ptr sansFace()
{
    static const juce::Typeface::Ptr face = makeFace (KstFonts::Inter_otf, KstFonts::Inter_otfSize);
    return face;
}

juce::Typeface::Ptr sansBoldFace()
{
    static const juce::Typeface::Ptr face = makeFace (KstFonts::InterBold_otf, KstFonts::InterBold_otfSize);
    return face;
}

juce::Typeface::Ptr monoFace()
{
    static const juce::Typeface::Ptr face = makeFace (KstFonts::JetBrainsMono_ttf, KstFonts::JetBrainsMono_ttfSize);
    return face;
}

juce::Typeface::Ptr displayFace()
{
    static const juce::Typeface::Ptr face = makeFace (KstFonts::Oswald_ttf, KstFonts::Oswald_ttfSize);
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
