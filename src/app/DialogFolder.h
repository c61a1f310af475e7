#pragma once

#include <juce_core/juce_core.h>

namespace kst::ui::dialogfolder
{

/** The folder a file dialog of the window opens in: the folder the last dialog was left in
    (remember), while it still exists; else `otherwise`, the user's home folder unless the
    dialog names another. Never the program's working folder. Message thread only. */
juce::File start (const juce::File& otherwise = juce::File::getSpecialLocation (juce::File::userHomeDirectory));

/** Remembers where a dialog was left: a chosen folder itself, the folder of a chosen file
    (which a save dialog may not have written yet). An empty choice (a dismissed dialog) leaves
    the last folder as it was. */
void remember (const juce::File& chosen);

/** Forgets the last folder: the next dialog opens where `start` falls back to. */
void forget();

} // namespace kst::ui::dialogfolder
