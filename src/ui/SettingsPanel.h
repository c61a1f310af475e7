#pragma once

#include "ui/AppSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kst::ui
{

/** The branding settings editor: studio name, engineer name and report logo on a 460 x 320 card
    centred over a dimmed panel. Every edit is saved at once (there is no OK or Cancel); a save
    that fails is shown as a short note on the card, in the fail colour, until a later save
    succeeds. A logo the report cannot use (missing, not a PNG or JPEG image, too large) is
    named in the warn colour and the reason stands in the hint's place. Otherwise, when the settings file that was there could not be read, the same place
    says so in the warn colour, and where the file was kept once an edit kept it aside.

    The owner keeps the AppSettings record (it must outlive the panel), gives the panel its
    bounds, shows and hides it and reacts to onChanged and onClose. Message thread only.

    Another window may save the same settings file while this panel is open: each save writes
    only this panel's edit over what the file holds then (AppSettings::save), and while the panel
    is shown it looks at the file about once a second (AppSettings::reload) and shows what another
    window saved, except in the editor that has the keyboard focus, which is brought up to date
    once it loses it. */
class SettingsPanel : public juce::Component,
                      private juce::Timer
{
public:
    /** Builds the children on `settings`, which the panel edits and saves. */
    explicit SettingsPanel (AppSettings& settings);
    ~SettingsPanel() override;

    /** Called after every save, whether or not the file could be written: the record in memory
        always holds the edit, so the owner applies the branding from it. Called too when the
        panel took in what another window saved (the record changed) or found the file unreadable. */
    std::function<void()> onChanged;

    /** Called by the Close button; the owner hides the panel (it never hides itself). */
    std::function<void()> onClose;

    /** Saves the record, refreshes the logo name, the failed-save note and the editors that are
        not being edited (the save took in what another window saved meanwhile), and calls
        onChanged. A save that meets another window's lock never waits for it: it is tried again
        every saveRetryMs, and the failed-save note says so only when the lock is still held
        AppSettings::lockWaitMs after the first try. Runs after every change of either editor's text, which first stores that
        editor's text, trimmed of white space at both ends, in its field (the editor keeps what
        was typed; the other field is left alone, so an editor not yet brought up to date never
        undoes another window's edit), after a logo was chosen and after Clear. */
    void persist();

    /** Takes in what the settings file holds now when it changed (AppSettings::reload): the
        editors that are not being edited and the logo name show it, and onChanged is called
        when the record changed. Runs when the panel is shown and about once a second while it
        is. */
    void refreshFromFile();

    /** How often a save that met another window's lock is tried again. */
    static constexpr int saveRetryMs = 50;

    /** How often the panel looks at the settings file while it is shown. */
    static constexpr int refreshIntervalMs = 1000;

    /** The logo chooser's result: an empty File (the chooser was cancelled) changes nothing;
        otherwise the file's full path becomes the logo path and persist() runs. The file is
        not read here. */
    void logoChosen (const juce::File& file);

    /** True while a save that met another window's lock waits to be tried again. */
    bool isRetryingSave() const noexcept { return saveRetry.isTimerRunning(); }

    /** The failed-save note as shown ("Not saved: settings.json could not be written", or
        "Not saved: settings.json is locked by another Kestrova window"); empty while none is. */
    juce::String getSaveFailure() const;

    /** True while the last save of this panel could not write the settings file. */
    bool isShowingSaveFailure() const noexcept;

    /** The note about a settings file that could not be read (AppSettings::readNote), as shown;
        empty while none is shown. */
    juce::String getReadNote() const;

    /** The note shown in the hint's place, in the warn colour, while the report has to leave the
        chosen logo out: "Left out of the report: " and AppSettings::logoProblem, with a full
        stop; empty while none is shown (the hint is shown then). */
    juce::String getLogoNote() const;

    /** The card's rectangle within a panel of the given size: 460 x 320, centred, each offset
        half the difference rounded toward zero (negative when the panel is smaller). */
    static juce::Rectangle<int> cardBounds (int panelWidth, int panelHeight) noexcept;

    /** The caption shown for a logo path: "None" when empty, else the last path component,
        followed by " (missing)" when no file exists at that path. */
    static juce::String logoCaption (const juce::String& logoPath);

    /** When the panel becomes visible, takes in what the file holds now, loads the editors from
        the record without saving and refreshes the logo name; when it is hidden, stops looking
        at the file. */
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    /** Sets each editor that has no keyboard focus to its field when its trimmed text differs. */
    void showRecordInIdleEditors();
    void chooseLogo();
    void refreshLogoName();
    /** Shows the failed-save note, else the read note when the record has one. */
    void refreshNotes (bool saveFailed);
    /** One save, and what follows it; a save that met the lock is tried again (see persist). */
    void trySave();

    /** Calls its function when it fires. */
    struct Retry : juce::Timer
    {
        std::function<void()> fire;
        void timerCallback() override { fire(); }
    };
    Retry saveRetry;
    double lockMetSinceMs = -1.0; ///< when the save now being retried first met the lock

    AppSettings& settings;
    juce::Label studioLabel, engineerLabel, logoLabel, logoNameLabel, infoLabel;
    juce::Label saveFailedLabel, readNoteLabel, logoNoteLabel;
    juce::TextEditor studioEditor, engineerEditor;
    juce::TextButton chooseButton { "Choose..." }, clearButton { "Clear" }, closeButton { "Close" };
    std::unique_ptr<juce::FileChooser> chooser; // declared last: deleted first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};

} // namespace kst::ui
