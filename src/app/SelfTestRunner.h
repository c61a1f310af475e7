#pragma once

#include "app/KestrovaApplication.h"
#include "app/SelfTestScript.h"

namespace kst
{

/** Drives the running application through the self-test sequence (SelfTestScript), one step
    every 400 ms on the message thread, against the main window's main component. When the
    script finishes it prints the result line on standard output, sets the process's exit
    status (1 after a FAIL line or a failed report) and asks the application to quit. Created by
    the application when KESTROVA_SELFTEST is "1"; the timer starts in the constructor. With
    KESTROVA_STATUS_FILE set, the status line's text at the end is written to that file too. */
class KestrovaApplication::SelfTestRunner : private juce::Timer
{
public:
    explicit SelfTestRunner (KestrovaApplication& owner);
    ~SelfTestRunner() override;

private:
    void timerCallback() override;

    KestrovaApplication& app;
    app::SelfTestScript script;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelfTestRunner)
};

} // namespace kst
