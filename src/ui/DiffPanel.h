#pragma once

#include "dsp/NullDiff.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kst::ui
{

/** Shows the outcome of a null/difference test between two files: while it runs, "comparing…";
    afterwards the residual level, the alignment offset, the gain, the length comparison, a
    NULL PASS or DIFFERS badge and a per-second map of the residual; for a test that could not
    be made, its error text.

    The panel only displays what it is given; the owner starts the test, calls showRunning and
    later show, and hides the panel from onClose. Message thread only. */
class DiffPanel : public juce::Component, private juce::ScrollBar::Listener
{
public:
    DiffPanel();
    ~DiffPanel() override;

    /** Called by the close button "✕"; the owner hides the panel. Nothing happens when empty. */
    std::function<void()> onClose;

    /** A test between the two files (display names) is in progress. The previous result stays
        stored but is not drawn. */
    void showRunning (const juce::String& firstName, const juce::String& secondName);

    /** Shows a finished test: stores both names and a copy of the result, ends the running
        state. A result that is not ok shows "error: " and its error text. */
    void show (const juce::String& firstName, const juce::String& secondName, const DiffResult& diffResult);

    bool isRunning() const noexcept { return running; }
    const DiffResult& getResult() const noexcept { return result; }
    const juce::String& getNameA() const noexcept { return nameA; }
    const juce::String& getNameB() const noexcept { return nameB; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    /** The height (pixels) at which the texts are whole (the per-second map needs 25 more). A shorter panel
        lays its content out at this height and scrolls it within itself (scroll bar and mouse
        wheel); the close button stays in its corner. */
    static constexpr int wholeHeight = 8 + 14 + 20 + 18 + 18 + 8;

    /** Where the content is laid out: the local bounds, or, on a panel shorter than wholeHeight,
        a rectangle of that height beside the scroll bar, moved up by the scroll position. */
    juce::Rectangle<int> contentBounds() const;

    /** The vertical scroll bar, shown only while the panel is shorter than its content. */
    juce::ScrollBar& getScrollBar() noexcept { return scrollBar; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paintOverChildren (juce::Graphics& g) override;

private:
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    juce::TextButton closeButton;
    juce::ScrollBar scrollBar { true };
    juce::String nameA;
    juce::String nameB;
    DiffResult result;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiffPanel)
};

} // namespace kst::ui
