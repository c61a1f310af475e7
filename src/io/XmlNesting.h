#pragma once

#include <juce_core/juce_core.h>

namespace kst
{

/** Tells whether XML text from a file may be handed to the framework's XML parser, which
    descends one call per nested element (and frees the tree it builds the same way), so that
    a few hundred thousand nested elements overflow the stack.

    The text is scanned once, without recursion, the way that parser reads it: comments,
    processing instructions and CDATA sections hold no elements, a quoted attribute value no
    tags, "</" closes one element and "/>" none. Anything whose nesting the scan cannot be sure
    of counts as too deep: a document type (its entities can expand to elements), an entity
    other than the five predefined ones and character references, a tag the parser would stop
    at. So does a processing instruction after the first tag: the parser loops forever on one
    that is followed by text. Linear in the length of the text; no allocation. */
struct XmlNesting
{
    /** Far more than any metadata document needs (iXML and axml nest fewer than 10 deep). */
    static constexpr int maxDepth = 100;

    /** True when `text`'s elements nest at most `limit` deep and nothing in it is unclear. */
    static bool isWithin (const juce::String& text, int limit = maxDepth);
};

} // namespace kst
