#include "app/QuitSignals.h"

#include "MessagePump.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kst
{
namespace
{

void countingHandler (int) {}

// Each signal that asks a program to end reaches the message loop as one quit request, later,
// on the message thread, and never from inside the signal handler.
TEST (QuitSignals, EachSignalBecomesAQuitRequestOnTheMessageThread)
{
    for (const int signal : QuitSignals::signals)
    {
        SCOPED_TRACE (signal);
        int requests = 0;
        bool onMessageThread = false;
        QuitSignals quit ([&] {
            ++requests;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
        ASSERT_TRUE (quit.isActive());

        ASSERT_EQ (::raise (signal), 0);
        ASSERT_EQ (::raise (signal), 0); // two in a row: one request
        EXPECT_EQ (requests, 0) << "nothing runs inside the handler";
        EXPECT_TRUE (test::pumpEachUntil ([&] { return requests > 0; }));
        EXPECT_EQ (requests, 1);
        EXPECT_TRUE (onMessageThread);
    }
}

TEST (QuitSignals, TheEarlierHandlersComeBackWhenItGoes)
{
    struct sigaction mine
    {
    }, saved[std::size (QuitSignals::signals)] {};
    mine.sa_handler = countingHandler;
    sigemptyset (&mine.sa_mask);
    for (size_t i = 0; i < std::size (QuitSignals::signals); ++i)
        ::sigaction (QuitSignals::signals[i], &mine, &saved[i]);

    {
        QuitSignals quit ([] {});
        struct sigaction now
        {
        };
        ::sigaction (SIGTERM, nullptr, &now);
        EXPECT_NE (now.sa_handler, &countingHandler);
    }

    for (size_t i = 0; i < std::size (QuitSignals::signals); ++i)
    {
        struct sigaction now
        {
        };
        ::sigaction (QuitSignals::signals[i], &saved[i], &now);
        EXPECT_EQ (now.sa_handler, &countingHandler);
    }
}

} // namespace
} // namespace kst
