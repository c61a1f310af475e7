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

/** Keeps, in order, the texts that are absolute paths of an existing file or folder. Relative
    paths, empty texts and options are dropped before any of them is turned into a file. */
juce::StringArray filterOpenPaths (const juce::StringArray& texts);

} // namespace kst::app
