#include "app/SessionRules.h"

#include <array>
#include <charconv>

namespace kst::ui::sessionrules
{

bool isSessionFilePath (const juce::String& path)
{
    return path.endsWithIgnoreCase (".kestsession");
}

SessionFile buildSessionFile (const juce::String& profileId,
                              const juce::StringArray& trackPaths,
                              const juce::StringArray& queuedPaths,
                              const juce::StringArray& failedPaths,
                              const juce::StringArray& missingPaths)
{
    SessionFile session;
    session.profile = profileId;
    session.files = trackPaths;

    for (const auto* list : { &queuedPaths, &failedPaths })
        for (const auto& path : *list)
            if (! session.files.contains (path))
                session.files.add (path);

    session.files.addArray (missingPaths);
    return session;
}

PresenceSplit splitByPresence (const juce::StringArray& files,
                               const std::function<bool (const juce::String&)>& existsAsFile)
{
    PresenceSplit split;

    for (const auto& path : files)
    {
        if (isSessionFilePath (path))
            continue;

        // "~/x" and relative paths would be resolved against the home or working folder.
        const bool present = path.startsWithChar ('/') && existsAsFile != nullptr && existsAsFile (path);

        (present ? split.toAdd : split.missing).add (path);
    }

    return split;
}

juce::String notASession (const juce::String& fileName)
{
    return "Not a Kestrova session: " + fileName;
}

juce::String afterOpen (int missingCount, int addedCount)
{
    if (missingCount > 0)
        return juce::String (missingCount) + " file(s) missing - File > Scan for Missing Files...";

    if (addedCount <= 0)
        return "Session is empty";

    return {};
}

juce::String restored (int queuedCount)
{
    return "Restored last session - analyzing " + juce::String (queuedCount) + " file(s)";
}

juce::String relinked (int relinkedCount, int stillMissingCount)
{
    auto text = "Relinked " + juce::String (relinkedCount) + " file(s)";
    if (stillMissingCount > 0)
        text << "; " << stillMissingCount << " still missing";
    return text;
}

juce::String scanning (const juce::String& folderName, int missingCount)
{
    return "Scanning " + folderName + " for " + juce::String (missingCount) + " missing file(s)"
           + juce::String::fromUTF8 ("\xe2\x80\xa6");
}

namespace
{
juce::String shortestDecimal (double value)
{
    std::array<char, 64> buffer {};
    const auto result = std::to_chars (buffer.data(), buffer.data() + buffer.size(), value);
    if (result.ec != std::errc())
        return "0";
    return juce::String (buffer.data(), static_cast<size_t> (result.ptr - buffer.data()));
}
} // namespace

juce::String headerDump (juce::Point<int> origin,
                         const std::vector<HeaderColumn>& columns,
                         const std::optional<DisplayGeometry>& display)
{
    juce::String text;
    text << "HDR origin=" << origin.x << "," << origin.y << "\n";

    for (const auto& column : columns)
        text << "HDR col '" << column.name << "' right=" << (origin.x + column.x + column.width)
             << " width=" << column.width << "\n";

    if (display.has_value())
        text << "HDR display user=" << display->userArea.toString() << " total=" << display->totalArea.toString()
             << " scale=" << shortestDecimal (display->scale) << "\n";

    return text;
}

} // namespace kst::ui::sessionrules
