#include "app/CommandLine.h"

namespace kst::app
{

juce::StringArray splitDocumentText (const juce::String& text)
{
    juce::StringArray parts;
    juce::String current;
    bool inQuotes = false;
    bool hasPart = false;

    auto flush = [&] {
        if (hasPart && current.isNotEmpty())
            parts.add (current);

        current.clear();
        hasPart = false;
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '\\' && (*p == '"' || *p == '\\'))
        {
            current += p.getAndAdvance();
            hasPart = true;
        }
        else if (c == '"')
        {
            inQuotes = ! inQuotes;
            hasPart = true;
        }
        else if (! inQuotes && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
        {
            flush();
        }
        else
        {
            current += c;
            hasPart = true;
        }
    }

    flush();
    return parts;
}

juce::StringArray filterOpenPaths (const juce::StringArray& texts)
{
    juce::StringArray kept;

    for (const auto& text : texts)
    {
        // juce::File takes only absolute paths (and would read "~" as the home folder); anything
        // that does not start at the root is refused before it gets there.
        if (! text.startsWithChar ('/'))
            continue;

        if (juce::File (text).exists())
            kept.add (text);
    }

    return kept;
}

} // namespace kst::app
