#include "TempHome.h"

#include <cstdlib>

namespace kst::test
{
namespace
{

// ctest runs test processes in parallel: a name that is merely "not yet existing" could be
// picked by two processes at once, so every folder gets a random unique name.
juce::File makeUniqueTempFolder (const juce::String& prefix)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile (prefix + juce::Uuid().toDashedString());
    dir.createDirectory();
    return dir;
}

const char* const kVariables[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME" };

} // namespace

TempHome::TempHome()
    : root (makeUniqueTempFolder ("kst-home-"))
{
    for (auto* name : kVariables)
    {
        if (auto* v = std::getenv (name))
            previous.set (name, juce::String::fromUTF8 (v));
    }
    ::setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", root.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", root.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
}

TempHome::~TempHome()
{
    for (auto* name : kVariables)
    {
        if (previous.containsKey (name))
            ::setenv (name, previous[name].toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }
    root.deleteRecursively();
}

TempDir::TempDir()
    : root (makeUniqueTempFolder ("kst-test-")) {}

TempDir::~TempDir()
{
    root.deleteRecursively();
}

} // namespace kst::test
