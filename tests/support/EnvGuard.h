#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace kst::test
{

/** Sets an environment variable for the lifetime of the object and restores it afterwards
    (unset again when it was unset). */
class EnvGuard
{
public:
    EnvGuard (const char* variable, const juce::String& value)
        : name (variable)
    {
        if (const auto* current = std::getenv (name))
        {
            hadValue = true;
            previous = current;
        }
        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~EnvGuard()
    {
        if (hadValue)
            ::setenv (name, previous.c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    bool hadValue = false;
    std::string previous;

    JUCE_DECLARE_NON_COPYABLE (EnvGuard)
};

} // namespace kst::test
