#pragma once

#include <juce_graphics/juce_graphics.h>

/** The design tokens: the eleven colours and three font functions every component draws with.
    Message thread only, except the typeface accessors, whose one-time creation is thread-safe. */
namespace kst::ui::tokens
{

inline const juce::Colour bg { 0xFF0F0F10u };         ///< window, table header and scroll bar background
inline const juce::Colour surface { 0xFF161618u };    ///< table body, editors, combo boxes, button face, slider track
inline const juce::Colour surfaceAlt { 0xFF1B1B1Eu }; ///< raised: pressed buttons, popup menus, tooltips, thumbs
inline const juce::Colour hairline { 0xFF26262Au };   ///< 1-pixel outlines and separators
inline const juce::Colour text { 0xFFECE9E2u };       ///< primary text and marks
inline const juce::Colour textDim { 0xFF9C9A94u };    ///< secondary text, captions, header text
inline const juce::Colour textFaint { 0x9E9C9A94u };  ///< textDim at alpha 0x9E; tooltip outline
inline const juce::Colour pass { 0xFF5FA97Bu };       ///< pass status
inline const juce::Colour warn { 0xFFD9A441u };       ///< warn status; also the accent
inline const juce::Colour fail { 0xFFE3452Bu };       ///< fail status
inline const juce::Colour selection { 0xFF2A2A30u };  ///< selected rows, highlighted menu items

/** Every font function builds its font with a height of size x heightFactor (framework height
    units, not points). Callers pass the nominal size. */
inline constexpr float heightFactor = 1.22f;

/** Inter at height size x 1.22; `bold` selects the embedded Inter Bold face (JUCE 7's
    Font::boldened() would drop an embedded typeface, so bold is a face of its own). */
juce::Font label (float size, bool bold);

/** JetBrains Mono at height size x 1.22: numbers, values and units. */
juce::Font mono (float size);

/** Oswald at height size x 1.22: titles and the wordmark. */
juce::Font display (float size);

namespace detail
{
/** The shared typefaces, each created from the compiled-in font data on its first call (safe
    when two threads arrive together) and kept until the program exits. Each draws the
    characters its font lacks (Greek in Oswald, Arabic and CJK in all of them) from a system
    font that has them (FallbackTypeface.h): sans-serif ones for Inter and Oswald, monospaced
    ones for JetBrains Mono. */
juce::Typeface::Ptr sansFace();     ///< Inter Regular
juce::Typeface::Ptr sansBoldFace(); ///< Inter Bold
juce::Typeface::Ptr monoFace();     ///< JetBrains Mono Regular
juce::Typeface::Ptr displayFace();  ///< Oswald Regular
} // namespace detail

} // namespace kst::ui::tokens
