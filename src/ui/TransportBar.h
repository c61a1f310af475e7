#pragma once

#include "dsp/ChannelMode.h"
#include "ui/AuditionEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kst::ui
{

/** The row of playback controls under the inspector: play/pause, stop-and-return, the four
    listening-mode buttons, loop, the AAC codec preview, the A/B/C compare, the spectrogram
    switch, the normalization-preview choice and the time display "position / length [MODE]".

    Play, stop, loop and the listening mode drive the audition engine directly; everything that
    needs the session is reported through the four function-object members (an empty one makes
    its control do nothing). Toggle states are only ever set by code: no button toggles itself,
    and no control takes the keyboard focus, so the owner keeps its keys. A 15 Hz timer reads
    the engine's position, length, play state and loop flag. Message thread only. */
class TransportBar : public juce::Component, private juce::Timer
{
public:
    explicit TransportBar (AuditionEngine& engine);
    ~TransportBar() override;

    std::function<void()> onSpectro;              ///< the SPECTRO button
    std::function<void()> onCodec;                ///< the AAC button
    std::function<void (int)> onNormalizeChanged; ///< the normalization box; the chosen item id
    std::function<void()> onAbPressed;            ///< the A/B button

    /** Fills the normalization box, without calling onNormalizeChanged: id 1 "Off (master level)",
        then `platforms` as ids 2, 3, ... in order; id 1 selected. */
    void setNormalizeOptions (const juce::StringArray& platforms);

    /** The A/B button: the letter heard ("A", "B", "C" for `index` 0, 1, 2) lit during a compare
        of `count` tracks; "A/B" unlit when `count` is below 1 or `index` is outside 0 .. count - 1. */
    void setAbState (int count, int index);

    /** The AAC button lit while the codec preview is what is heard. */
    void setCodecActive (bool active);

    /** While an encode runs the AAC button is disabled and reads "AAC…". */
    void setCodecBusy (bool busy);

    /** Writes `mode` into the engine and shows the engine's mode on the four mode buttons. */
    void setMode (ChannelMode mode);

    /** Shows the engine's listening mode on the four mode buttons (after the owner's keys or
        menu changed it). */
    void syncModeButtons();

    /** The normalization box's choices in order (item id = index + 1: "Off (master level)",
        then the platforms), for a menu that reaches it when the bar cannot show it. */
    juce::StringArray getNormalizeChoices() const;

    /** The id of the chosen normalization (1 off). */
    int getNormalizeId() const;

    /** Chooses a normalization as the box does (onNormalizeChanged is called when it changes);
        an id the box does not have is ignored. */
    void chooseNormalize (int id);

    /** False while the bar is too narrow to show the normalization box whole (then it is not
        shown at all, and the menu bar reaches it). */
    bool isNormalizationShown() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Height the bar is laid out for by its owner. */
    static constexpr int preferredHeight = 40;

private:
    friend struct TransportBarTestAccess;

    /** A text button that draws the transport symbols (play, pause, stop, loop) as shapes, so
        that they do not depend on the font having those characters. */
    class Button : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    /** The width (pixels) the position and total texts need at their longest. */
    static int clockWidth();

    bool isShownInBar (const juce::Component& control) const;
    void timerCallback() override;
    void pressMode (ChannelMode mode);
    void styleButton (Button& button, const juce::String& text, const juce::String& tooltip);

    AuditionEngine& engine;
    Button playButton, stopButton, monoButton, diffButton, polarityButton, swapButton, loopButton, codecButton,
        abButton, spectroButton;
    juce::Label normalizeLabel;
    juce::ComboBox normalizeBox;
    juce::String positionText;
    juce::String totalText;
    juce::Rectangle<int> textArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportBar)
};

} // namespace kst::ui
