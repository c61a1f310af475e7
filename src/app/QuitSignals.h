#pragma once

#include <juce_events/juce_events.h>

#include <csignal>
#include <functional>

namespace kst
{

/** Turns the signals that ask a program to end (SIGTERM from a session manager or `kill`,
    SIGHUP when the terminal goes, SIGINT from Ctrl+C) into the quit that the window's close
    button gives: the handler only writes to a pipe that wakes the message loop, and `onQuit`
    runs there, so the session autosave and every other shut-down step run before the program
    ends and whatever it started is stopped on the way.

    One object at a time; message thread. While it lives the three signals are handled and
    unblocked on the message thread; when it goes the earlier handlers come back. */
class QuitSignals
{
public:
    /** The signals handled. */
    static constexpr int signals[] = { SIGTERM, SIGHUP, SIGINT };

    /** Blocks the three signals in the calling thread and so in every thread it starts later.
        Called first thing in main(): a signal that arrives while the program starts waits until
        the handler is in place, and no worker thread ever takes one. */
    static void blockUntilHandled();

    explicit QuitSignals (std::function<void()> onQuit);
    ~QuitSignals();

    /** False when the pipe could not be made; the signals then keep their earlier handling. */
    bool isActive() const noexcept { return readFd >= 0; }

private:
    void wake();

    std::function<void()> onQuit;
    int readFd = -1;
    int writeFd = -1;
    struct sigaction previous[std::size (signals)] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitSignals)
};

} // namespace kst
