#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own step of its dispatch loop (defined in juce_events for every platform; the
// public runDispatchLoopUntil is compiled out because modal loops are not permitted).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kst::test
{

/** Delivers every message already posted to the message thread (asynchronous callbacks, a text
    editor's change notification, a button's triggered click), then returns. Call on the
    message thread. */
inline void dispatchPendingMessages()
{
    // A message handler may post another one; a bound keeps a self-reposting handler from
    // hanging the test.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Delivers messages until `done` holds (at most 60 s). Returns done(). Call on the message
    thread. One step of the framework's loop delivers every message posted while it runs, so
    more than the awaited message may have been delivered when `done` first holds. */
template <typename Predicate>
bool pumpEachUntil (Predicate done)
{
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (done())
            return true;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
    }
    return done();
}

} // namespace kst::test
