#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace kst::test
{

/** True once no process of this id runs: there is none, or only its zombie (a process whose
    parent has gone waits as a zombie until whoever adopted it collects it). */
inline bool processHasEnded (pid_t pid)
{
    const juce::File stat ("/proc/" + juce::String (pid) + "/stat");
    if (! stat.exists())
        return true;
    return stat.loadFileAsString().fromLastOccurrenceOf (") ", false, false).startsWith ("Z");
}

/** Waits (at most `boundMs`) until processHasEnded; returns whether it has. */
inline bool waitUntilEnded (pid_t pid, int boundMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (boundMs);
    while (! processHasEnded (pid))
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

/** The process ids a stand-in program logged, one a line, once `count` are there (at most 10 s);
    fewer when it never wrote them all. */
inline juce::Array<pid_t> loggedPids (const juce::File& file, int count)
{
    juce::Array<pid_t> pids;
    for (int i = 0; i < 1000; ++i)
    {
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        lines.removeEmptyStrings();
        pids.clear();
        for (const auto& line : lines)
            if (line.trim().getIntValue() > 0)
                pids.add (static_cast<pid_t> (line.trim().getIntValue()));
        if (pids.size() >= count)
            break;
        juce::Thread::sleep (10);
    }
    return pids;
}

} // namespace kst::test
