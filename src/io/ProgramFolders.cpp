#include "io/ProgramFolders.h"

namespace kst::folders
{

juce::File program()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kestrova");
}

bool makeProgramFolder()
{
    const auto folder = program();
    return folder.isDirectory() || folder.createDirectory().wasOk();
}

juce::File inProgressRecords()
{
    return program().getChildFile ("in-progress");
}

} // namespace kst::folders
