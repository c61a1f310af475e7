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

juce::String absolutePathOf (const juce::String& text, const juce::File& workingFolder)
{
    if (text.startsWithChar ('/'))
        return text;

    const auto base = workingFolder.getFullPathName();
    if (! base.startsWithChar ('/'))
        return {};

    // Built part by part: juce::File would read a leading "~" as the home folder, and
    // getChildFile resolves only the "." and ".." parts at the start.
    auto parts = juce::StringArray::fromTokens (base, "/", {});
    parts.removeEmptyStrings();
    bool leading = true;
    for (const auto& part : juce::StringArray::fromTokens (text, "/", {}))
    {
        if (part.isEmpty() || part == ".")
            continue;

        if (part == ".." && leading)
        {
            // The working folder holds no links (the system reports it resolved), so its parent is its parent.
            if (! parts.isEmpty())
                parts.remove (parts.size() - 1);
            continue;
        }

        leading = false;
        parts.add (part);
    }

    return "/" + parts.joinIntoString ("/");
}

juce::StringArray filterOpenPaths (const juce::StringArray& texts, const juce::File& workingFolder)
{
    juce::StringArray kept;

    for (const auto& text : texts)
    {
        // Options (a desktop's process serial number, say) are no paths.
        if (text.isEmpty() || text.startsWithChar ('-'))
            continue;

        const auto path = absolutePathOf (text, workingFolder);
        if (path.isNotEmpty() && juce::File (path).exists())
            kept.add (path);
    }

    return kept;
}

} // namespace kst::app
