#pragma once

#include <juce_core/juce_core.h>

namespace kst::app
{

/** Splits the text in which the desktop hands a running instance the documents to open:
    paths separated by blanks, tabs, carriage returns or line feeds; a run inside double quotes
    stays in one part and loses its quotes; a backslash followed by a double quote or by a
    backslash stands for that character (so an escaped quote neither ends a quoted run nor
    stays escaped). Any other backslash is kept as it is. Empty parts are dropped. */
juce::StringArray splitDocumentText (const juce::String& text);

/** Keeps, in order, the texts that name an existing file or folder, as absolute paths: an
    absolute path as it stands; a relative one (`album`, `./a.wav`, `../masters`) taken against
    `workingFolder`, the folder the program was started from, so that it names what it named
    for the caller. Without a working folder (an empty file), relative paths are dropped.
    Empty texts and options (a leading "-") are dropped before any of them is turned into a
    file. */
juce::StringArray filterOpenPaths (const juce::StringArray& texts, const juce::File& workingFolder = {});

/** `text` as an absolute path: as it stands when it starts with "/", else inside
    `workingFolder` (which must be absolute), with its "." parts dropped and the ".." parts that
    lead it upwards taken off the working folder ("../b" of "/w/x" is "/w/b"); a ".." after a
    named part is kept, as the system resolves it through a link. Empty when there is no
    working folder for a relative text. */
juce::String absolutePathOf (const juce::String& text, const juce::File& workingFolder);

} // namespace kst::app
