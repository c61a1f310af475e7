// Prints the profiles folder that the shipped-data look-up finds for this executable's place.
// The install test copies it into <prefix>/bin and runs it there.

#include "io/ShippedFiles.h"

#include <cstdio>

int main()
{
    const auto folder = kst::shipped::profilesFolder();
    std::printf ("%s\n", folder.getFullPathName().toRawUTF8());
    return folder.getChildFile ("apple-digital-masters.json").existsAsFile() ? 0 : 1;
}
