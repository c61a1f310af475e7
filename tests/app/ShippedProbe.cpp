// Prints the profiles folder that the shipped-data look-up finds for this executable's place,
// or, given a relative path, the shipped file found for it. The install test copies it into
// <prefix>/bin and runs it there.

#include "io/ShippedFiles.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc > 1)
    {
        const auto found = kst::shipped::find (juce::String::fromUTF8 (argv[1]));
        std::printf ("%s\n", found.getFullPathName().toRawUTF8());
        return found.existsAsFile() ? 0 : 1;
    }

    const auto folder = kst::shipped::profilesFolder();
    std::printf ("%s\n", folder.getFullPathName().toRawUTF8());
    return folder.getChildFile ("apple-digital-masters.json").existsAsFile() ? 0 : 1;
}
