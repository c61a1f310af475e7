#include "app/RelinkScanner.h"

namespace kst::ui
{

std::unique_ptr<RelinkScanner> RelinkScanner::start (const juce::File& folder, const juce::StringArray& missing,
                                                     Completion completion, size_t stackBytes)
{
    std::unique_ptr<RelinkScanner> scanner (new RelinkScanner (folder, missing, std::move (completion), stackBytes));
    if (! scanner->startThread())
        return nullptr;
    return scanner;
}

RelinkScanner::RelinkScanner (const juce::File& folderToScan, const juce::StringArray& missingPaths, Completion completion,
                              size_t stackBytes)
    : juce::Thread ("relink scan", stackBytes),
      folder (folderToScan),
      missing (missingPaths),
      delivery (std::make_shared<Delivery>())
{
    delivery->completion = std::move (completion);
}

RelinkScanner::~RelinkScanner()
{
    delivery->cancelled = true;
    // The walk looks at the exit flag between entries, so it ends soon.
    stopThread (-1);
}

void RelinkScanner::run()
{
    const auto index = relink::indexFolder (folder, [this] { return threadShouldExit(); });
    if (threadShouldExit())
        return;

    auto result = relink::match (missing, index);

    juce::MessageManager::callAsync ([target = delivery, result = std::move (result)] {
        if (! target->cancelled && target->completion != nullptr)
            target->completion (result);
    });
}

} // namespace kst::ui
