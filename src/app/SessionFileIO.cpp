#include "app/SessionFileIO.h"

#include "app/SessionRules.h"
#include "model/TextFile.h"

namespace kst::ui::sessionio
{

bool read (const juce::File& file, SessionFile& out)
{
    out = {};

    juce::String text;
    if (! readTextFile (file, sessionrules::maxSessionFileBytes, text))
        return false;

    bool ok = false;
    auto parsed = SessionFile::fromJson (text, ok);
    if (! ok)
        return false;

    out = std::move (parsed);
    return true;
}

WriteOutcome write (const juce::File& file, const SessionFile& session)
{
    // The indented form costs about five bytes a file more: a session that the reader would
    // refuse in that form is written on one line instead.
    const auto fits = [] (const juce::String& text) {
        return static_cast<juce::int64> (text.getNumBytesAsUTF8()) <= sessionrules::maxSessionFileBytes;
    };

    auto text = session.toJson();
    if (! fits (text))
    {
        text = session.toCompactJson();
        if (! fits (text))
            return WriteOutcome::tooLarge;
    }

    return replaceFileWithText (file, text) ? WriteOutcome::written : WriteOutcome::failed;
}

bool isSelfTestRun()
{
    return juce::SystemStats::getEnvironmentVariable ("KESTROVA_SELFTEST", {}).isNotEmpty();
}

} // namespace kst::ui::sessionio
