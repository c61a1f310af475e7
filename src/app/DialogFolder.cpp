/*
 * Keeps one process-wide last folder in a function-local static. remember sets it and forget
 * clears it, and start returns it only while it still exists.
 */
#include "app/DialogFolder.h"

namespace kst::ui::dialogfolder
{
namespace
{
juce::File& last()
{
    static juce::File folder;
    return folder;
}
} // namespace

juce::File start (const juce::File& otherwise)
{
    return last().isDirectory() ? last() : otherwise;
}

void remember (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    last() = chosen.isDirectory() ? chosen : chosen.getParentDirectory();
}

void forget()
{
    last() = juce::File();
}

} // namespace kst::ui::dialogfolder
