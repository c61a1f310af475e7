/*
 * Turns a list of track records into a comma-separated table. The header holds fixed file columns,
 * then the measurement ids of all non-null tracks, gathered in a sorted set. Each non-null track
 * then gives one row: its file facts, then one cell per header id, which holds the value or stays
 * empty. render builds this text with LF line ends, and writeToFile turns each LF into CR LF
 * before handing the text to replaceFileWithText.
 */
#include "report/CsvExport.h"

#include "model/TextFile.h"

#include <charconv>
#include <set>
#include <string>

namespace kst
{
namespace
{

// Numbers are formatted without the C locale, so a decimal comma never enters the table.
juce::String formatNumber (double value, std::chars_format format, int precision)
{
    // 400 characters hold the longest fixed form used here: 309 integer digits of a large double,
    // plus a sign, a point and six decimals. When the number does not fit, the cell comes out
    // empty.
    char buffer[400];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, format, precision);
    if (result.ec != std::errc())
        return {};
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String fileNameField (const juce::String& path)
{
    // A path without "/" is used whole.
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    if (! name.containsAnyOf (",\"\n\r"))
        return name;
    // Example: a,"b".wav becomes "a,""b"".wav".
    return "\"" + name.replace ("\"", "\"\"") + "\"";
}

} // namespace

juce::String CsvExport::render (const std::vector<const TrackRecord*>& tracks)
{
    // UTF-8 byte order is code point order, and std::string compares bytes as unsigned.
    std::set<std::string> idSet;
    for (auto* track : tracks)
        if (track != nullptr)
            for (auto& m : track->measurements)
                idSet.insert (m.id.toStdString());

    juce::StringArray ids;
    for (auto& id : idSet)
        ids.add (juce::String::fromUTF8 (id.data(), (int) id.size()));

    juce::String out;
    out << "file,container,sample_rate,bit_depth,channels,duration_sec,sha256,md5_pcm";
    for (auto& id : ids)
        out << "," << id;
    out << "\n";

    for (auto* track : tracks)
    {
        if (track == nullptr)
            continue;

        const auto& f = track->file;
        out << fileNameField (f.path)
            << "," << f.container
            << "," << formatNumber (f.sampleRate, std::chars_format::general, 6)
            << "," << juce::String (f.bitDepthDeclared)
            << "," << juce::String (f.numChannels)
            << "," << formatNumber (f.durationSec, std::chars_format::fixed, 3)
            << "," << f.sha256
            << "," << f.md5Pcm;

        // Every row writes one comma per header id, so all rows have as many columns as the
        // header.
        for (auto& id : ids)
        {
            out << ",";
            if (auto* m = track->find (id))
                out << formatNumber (m->value, std::chars_format::fixed, 6);
        }
        out << "\n";
    }
    return out;
}

bool CsvExport::writeToFile (const juce::File& file, const std::vector<const TrackRecord*>& tracks)
{
    return replaceFileWithText (file, render (tracks).replace ("\n", "\r\n"));
}

} // namespace kst
