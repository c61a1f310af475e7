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
    bounds, shows and hides it and reacts to onChanged and onClose. Message thread only. */
class SettingsPanel : public juce::Component
{
public:
    /** Builds the children on `settings`, which the panel edits and saves. */
    explicit SettingsPanel (AppSettings& settings);
    ~SettingsPanel() override;

    /** Called after every save, whether or not the file could be written: the record in memory
        always holds the edit, so the owner applies the branding from it. */
    std::function<void()> onChanged;

    /** Called by the Close button; the owner hides the panel (it never hides itself). */
    std::function<void()> onClose;

    /** Stores the editors' texts, trimmed of white space at both ends, in the record (the
        editors keep what was typed), saves the record, refreshes the logo name and the
        failed-save note, and calls onChanged. Runs on every change of either editor's text,
        after a logo was chosen and after Clear. */
    void persist();

    /** The logo chooser's result: an empty File (the chooser was cancelled) changes nothing;
        otherwise the file's full path becomes the logo path and persist() runs. The file is
        not read here. */
    void logoChosen (const juce::File& file);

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

    /** When the panel becomes visible, reloads the editors from the record without saving and
        refreshes the logo name. */
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void chooseLogo();
    void refreshLogoName();
    /** Shows the failed-save note, else the read note when the record has one. */
    void refreshNotes (bool saveFailed);

    AppSettings& settings;
    juce::Label studioLabel, engineerLabel, logoLabel, logoNameLabel, infoLabel;
    juce::Label saveFailedLabel, readNoteLabel, logoNoteLabel;
    juce::TextEditor studioEditor, engineerEditor;
    juce::TextButton chooseButton { "Choose..." }, clearButton { "Clear" }, closeButton { "Close" };
    std::unique_ptr<juce::FileChooser> chooser; // declared last: deleted first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};

} // namespace kst::ui
