#pragma once

#include <juce_core/juce_core.h>

namespace kst
{

/** The text in capitals by the full Unicode case mapping, whatever the C library's locale:
    "Studio Nørd" gives "STUDIO NØRD", "ß" gives "SS", Greek and Cyrillic letters their capitals.
    Characters without an upper case (digits, marks, CJK, capitals already) stay as they are;
    no language-specific rule applies (an "i" is always "I"). The empty text gives the empty text.
    (juce::String::toUpperCase follows the C locale and leaves every non-ASCII letter alone.) */
juce::String toUpperCase (const juce::String& text);

} // namespace kst
