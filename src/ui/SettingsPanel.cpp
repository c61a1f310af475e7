/*
 * Builds a card that edits an AppSettings record in place and saves it after every change. Edits
 * from the editor callbacks, Clear and the asynchronous file chooser go through persist(), which
 * restarts the lock wait and hands over to trySave(). trySave writes the file and, while another
 * window holds the lock, schedules retries on the separate saveRetry timer; it then refreshes the
 * notes, the idle editors and the logo caption before calling onChanged. The panel's own timer
 * polls the file through refreshFromFile() while the panel is visible. The failed-save and read
 * notes share one rectangle, as do the logo note and the hint, so refreshNotes() and
 * refreshLogoName() each keep at most one label of a pair visible.
 */
#include "ui/SettingsPanel.h"

#include "ui/Tokens.h"

namespace kst::ui
{
namespace
{
constexpr int cardWidth = 460;
constexpr int cardHeight = 320;

// A relative path therefore counts as missing in logoCaption and refreshLogoName.
bool logoFileExists (const juce::String& path)
{
    // The path comes from a file the user may have edited: only an absolute path is looked up.
    return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

void setUpCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (tokens::label (11.0f, true));
    label.setColour (juce::Label::textColourId, tokens::textDim);
}

void setUpEditor (juce::TextEditor& editor, const juce::String& hint)
{
    editor.setMultiLine (false);
    editor.applyFontToAllText (tokens::label (14.0f, false));
    editor.setTextToShowWhenEmpty (hint, tokens::textFaint);
}
} // namespace

SettingsPanel::SettingsPanel (AppSettings& settingsToEdit)
    : settings (settingsToEdit)
{
    // The retry needs its own Timer because the panel's inherited Timer already polls the file
    // every refreshIntervalMs.
    saveRetry.fire = [this] { trySave(); };
    setUpCaption (studioLabel, "STUDIO NAME");
    setUpCaption (engineerLabel, "ENGINEER NAME");
    setUpCaption (logoLabel, "REPORT LOGO (PNG / JPEG)");
    for (auto* caption : { &studioLabel, &engineerLabel, &logoLabel })
        addAndMakeVisible (caption);

    setUpEditor (studioEditor, "e.g. Rowan Ashby Mastering");
    setUpEditor (engineerEditor, "e.g. Rowan Ashby");
    // Each editor stores only its own field: the other one may not show yet what another
    // window saved meanwhile.
    studioEditor.onTextChange = [this] {
        settings.studioName = studioEditor.getText().trim();
        persist();
    };
    engineerEditor.onTextChange = [this] {
        settings.engineerName = engineerEditor.getText().trim();
        persist();
    };
    for (auto* editor : { &studioEditor, &engineerEditor })
    {
        // An editor that had focus was skipped by showRecordInIdleEditors, so losing focus is when
        // it catches up with what other windows saved meanwhile.
        editor->onFocusLost = [this] { showRecordInIdleEditors(); };
        addAndMakeVisible (editor);
    }

    logoNameLabel.setFont (tokens::label (12.0f, false));
    logoNameLabel.setColour (juce::Label::textColourId, tokens::text);
    logoNameLabel.setMinimumHorizontalScale (1.0f); // a long file name ends in an ellipsis
    addAndMakeVisible (logoNameLabel);

    chooseButton.onClick = [this] { chooseLogo(); };
    clearButton.onClick = [this] {
        settings.logoPath.clear();
        persist();
    };
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    for (auto* button : { &chooseButton, &clearButton, &closeButton })
        addAndMakeVisible (button);

    infoLabel.setText ("Branding flows into the app header and the report letterhead. "
                       "Leave fields empty for the plain Kestrova look.",
                       juce::dontSendNotification);
    infoLabel.setFont (tokens::label (11.0f, false));
    // Wrap onto the second line rather than squeezing the text onto one.
    infoLabel.setMinimumHorizontalScale (1.0f);
    infoLabel.setColour (juce::Label::textColourId, tokens::textFaint);
    addAndMakeVisible (infoLabel);

    // Shown in the hint's place while the report has to leave the chosen logo out.
    logoNoteLabel.setFont (tokens::label (11.0f, false));
    logoNoteLabel.setMinimumHorizontalScale (1.0f);
    logoNoteLabel.setColour (juce::Label::textColourId, tokens::warn);
    // Added hidden; refreshLogoName shows it in place of infoLabel, which has the same bounds.
    addChildComponent (logoNoteLabel);

    // Shown only while the settings file cannot be written.
    saveFailedLabel.setText ("Not saved: settings.json could not be written", juce::dontSendNotification);
    saveFailedLabel.setFont (tokens::label (11.0f, false));
    saveFailedLabel.setColour (juce::Label::textColourId, tokens::fail);
    saveFailedLabel.setMinimumHorizontalScale (1.0f);
    addChildComponent (saveFailedLabel);

    // Shown while the settings file that was there could not be read, in the same place.
    readNoteLabel.setFont (tokens::label (11.0f, false));
    readNoteLabel.setColour (juce::Label::textColourId, tokens::warn);
    readNoteLabel.setMinimumHorizontalScale (1.0f);
    readNoteLabel.setBorderSize ({ 0, 5, 0, 5 }); // room for a second line: the kept file's name is long
    addChildComponent (readNoteLabel);
    // The notes are settled now from any read problem the record already carries; no save has been
    // tried yet, hence false.
    refreshNotes (false);
}

SettingsPanel::~SettingsPanel()
{
    // Both timers stop first, so neither trySave nor refreshFromFile can run while the members are
    // being destroyed.
    stopTimer();
    saveRetry.stopTimer();
}

void SettingsPanel::persist()
{
    // A new edit restarts the lock wait: cancelling the pending retry and clearing the start time
    // give this save a full lockWaitMs of its own.
    saveRetry.stopTimer();
    lockMetSinceMs = -1.0;
    trySave();
}

void SettingsPanel::trySave()
{
    // JUCE timers repeat, and trySave also runs from the retry callback, so stopping first means
    // isTimerRunning below is true only when this call restarted it.
    saveRetry.stopTimer();
    const bool saved = settings.save();
    bool failed = ! saved;
    if (! saved && settings.lastSaveMetLock)
    {
        // Another window is saving: the message thread never waits for it.
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // Only the first lock hit of a wait records the time; later retries measure from it.
        if (lockMetSinceMs < 0.0)
            lockMetSinceMs = now;
        // Example: with the lock held throughout, tries run every 50 ms; once now minus the first
        // hit reaches lockWaitMs no retry is started, failed stays true and the note appears.
        if (now - lockMetSinceMs < AppSettings::lockWaitMs)
        {
            saveRetry.startTimer (saveRetryMs);
            // While a retry is pending, the visible note neither appears nor clears; it keeps
            // whatever the previous save left.
            failed = isShowingSaveFailure(); // nothing new to say yet
        }
    }
    // Any outcome without a pending retry, a success or a give-up, ends the wait so the next lock
    // hit starts a fresh one.
    if (! saveRetry.isTimerRunning())
        lockMetSinceMs = -1.0;

    // The text is set even when the label stays hidden, so it always matches the last save
    // whenever refreshNotes shows it.
    saveFailedLabel.setText (settings.lastSaveMetLock ? "Not saved: settings.json is locked by another Kestrova window"
                                                      : "Not saved: settings.json could not be written",
                             juce::dontSendNotification);
    refreshNotes (failed);

    // This runs on failure and during retries too, since the record in memory holds the edit
    // either way.
    showRecordInIdleEditors();
    refreshLogoName();
    if (onChanged)
        onChanged();
}

void SettingsPanel::refreshFromFile()
{
    // Both values are kept so that changes reload makes to the read problem or the keep-aside flag
    // are reported, not only changes to the texts.
    const auto problemBefore = settings.readProblem;
    const bool pendingBefore = settings.keepAsideBeforeSave;

    const bool textsChanged = settings.reload();
    showRecordInIdleEditors();
    // The logo caption is rebuilt only when reload reports a change.
    if (textsChanged)
        refreshLogoName();
    // The save-failure state is kept as it is; only the read note can change here.
    refreshNotes (isShowingSaveFailure());

    if ((textsChanged || settings.readProblem != problemBefore || settings.keepAsideBeforeSave != pendingBefore) && onChanged)
        onChanged();
}

void SettingsPanel::showRecordInIdleEditors()
{
    const std::pair<juce::TextEditor*, const juce::String*> pairs[] = { { &studioEditor, &settings.studioName },
                                                                        { &engineerEditor, &settings.engineerName } };
    for (const auto& [editor, field] : pairs)
        if (! editor->hasKeyboardFocus (true) && editor->getText().trim() != *field)
            editor->setText (*field, false);
}

void SettingsPanel::timerCallback()
{
    // isShowing also needs every parent to be visible, so a panel hidden along with its window
    // does not read the file.
    if (isShowing())
        refreshFromFile();
}

void SettingsPanel::logoChosen (const juce::File& file)
{
    // A default File is what the chooser reports when it was cancelled.
    if (file == juce::File())
        return;
    settings.logoPath = file.getFullPathName();
    persist();
}

juce::String SettingsPanel::getSaveFailure() const
{
    return saveFailedLabel.isVisible() ? saveFailedLabel.getText() : juce::String();
}

bool SettingsPanel::isShowingSaveFailure() const noexcept
{
    return saveFailedLabel.isVisible();
}

juce::String SettingsPanel::getReadNote() const
{
    return readNoteLabel.isVisible() ? readNoteLabel.getText() : juce::String();
}

juce::String SettingsPanel::getLogoNote() const
{
    return logoNoteLabel.isVisible() ? logoNoteLabel.getText() : juce::String();
}

void SettingsPanel::refreshNotes (bool saveFailed)
{
    const auto note = settings.readNote();
    // The full file path is looked up only when a tooltip will use it.
    const auto path = saveFailed || note.isNotEmpty() ? AppSettings::file().getFullPathName() : juce::String();
    saveFailedLabel.setTooltip (saveFailed ? path : juce::String());
    saveFailedLabel.setVisible (saveFailed);

    readNoteLabel.setText (note, juce::dontSendNotification);
    readNoteLabel.setTooltip (note.isEmpty() ? juce::String() : path + ": " + settings.readProblem);
    // The save failure takes precedence: the two labels share bounds, so the read note hides while
    // the failed-save note shows.
    readNoteLabel.setVisible (! saveFailed && note.isNotEmpty());
}

// Example: a 400 x 300 panel gives x = -60 / 2 = -30 and y = -20 / 2 = -10; a 461-wide panel gives
// x = 1 / 2 = 0.
juce::Rectangle<int> SettingsPanel::cardBounds (int panelWidth, int panelHeight) noexcept
{
    // Integer division truncates toward zero, also for a panel smaller than the card.
    return { (panelWidth - cardWidth) / 2, (panelHeight - cardHeight) / 2, cardWidth, cardHeight };
}

juce::String SettingsPanel::logoCaption (const juce::String& logoPath)
{
    if (logoPath.isEmpty())
        return "None";

    auto name = logoPath;
    // Trailing slashes are dropped, keeping one character, so "/img/logos/" gives the tail
    // "logos"; for "/" the tail is empty and the caption falls back to the whole path.
    while (name.length() > 1 && name.endsWithChar ('/'))
        name = name.dropLastCharacters (1);
    name = name.fromLastOccurrenceOf ("/", false, false);
    if (name.isEmpty())
        name = logoPath;

    return logoFileExists (logoPath) ? name : name + " (missing)";
}

void SettingsPanel::visibilityChanged()
{
    if (! isVisible())
    {
        stopTimer();
        return;
    }

    // refreshFromFile runs first so that the editors are then loaded from a record already holding
    // what other windows saved.
    refreshFromFile();
    startTimer (refreshIntervalMs);
    // Unlike showRecordInIdleEditors, these lines also reset a focused editor; passing false keeps
    // onTextChange, and so persist, from running.
    studioEditor.setText (settings.studioName, false);
    engineerEditor.setText (settings.engineerName, false);
    refreshLogoName();
    refreshNotes (isShowingSaveFailure());
}

void SettingsPanel::paint (juce::Graphics& g)
{
    // The translucent fill dims whatever lies behind the card.
    g.fillAll (tokens::bg.withAlpha (0.72f));

    const auto card = cardBounds (getWidth(), getHeight()).toFloat();
    g.setColour (tokens::surface);
    g.fillRoundedRectangle (card, 10.0f);
    g.setColour (tokens::hairline);
    g.drawRoundedRectangle (card.reduced (0.5f), 10.0f, 1.0f);

    g.setColour (tokens::text);
    g.setFont (tokens::display (15.0f).withExtraKerningFactor (0.14f));
    // 412 is the card width of 460 less 24 on each side, the same text column resized uses.
    g.drawText ("SETTINGS", juce::Rectangle<float> (card.getX() + 24.0f, card.getY() + 18.0f, 412.0f, 24.0f),
                juce::Justification::topLeft, true);
}

void SettingsPanel::resized()
{
    const auto card = cardBounds (getWidth(), getHeight());
    const int cx = card.getX(), cy = card.getY();

    // The column runs from x 24 to 436 inside the card; the logo row splits it as name 24–272,
    // Clear 282–346 and Choose 352–436.
    studioLabel.setBounds (cx + 24, cy + 52, 412, 16);
    studioEditor.setBounds (cx + 24, cy + 68, 412, 30);
    engineerLabel.setBounds (cx + 24, cy + 110, 412, 16);
    engineerEditor.setBounds (cx + 24, cy + 126, 412, 30);
    logoLabel.setBounds (cx + 24, cy + 168, 412, 16);
    logoNameLabel.setBounds (cx + 24, cy + 184, 248, 28);
    clearButton.setBounds (cx + 282, cy + 184, 64, 28);
    chooseButton.setBounds (cx + 352, cy + 184, 84, 28);
    infoLabel.setBounds (cx + 24, cy + 224, 412, 34);
    logoNoteLabel.setBounds (infoLabel.getBounds());
    saveFailedLabel.setBounds (cx + 24, cy + 274, 320, 28);
    readNoteLabel.setBounds (saveFailedLabel.getBounds());
    closeButton.setBounds (cx + 352, cy + 274, 84, 28);
}

void SettingsPanel::chooseLogo()
{
    // The chooser is a member so that it lives until the async callback; the SafePointer makes the
    // callback do nothing if the panel was deleted first.
    chooser = std::make_unique<juce::FileChooser> ("Choose a logo image", juce::File(), "*.png;*.jpg;*.jpeg");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<SettingsPanel> (this)] (const juce::FileChooser& fc) {
                              if (safe != nullptr)
                                  safe->logoChosen (fc.getResult());
                          });
}

void SettingsPanel::refreshLogoName()
{
    const auto& path = settings.logoPath;
    const bool missing = path.isNotEmpty() && ! logoFileExists (path);
    // logoProblem can report more than a missing file, so the colour and the note follow it, while
    // the tooltip's "Not found" follows only the existence check.
    const auto problem = AppSettings::logoProblem (path);

    logoNameLabel.setText (logoCaption (path), juce::dontSendNotification);
    logoNameLabel.setColour (juce::Label::textColourId, problem.isNotEmpty() ? tokens::warn : tokens::text);
    logoNameLabel.setTooltip (missing ? "Not found: " + path : path);

    // The reason takes the hint's place: the logo would otherwise vanish from the report unsaid.
    logoNoteLabel.setText (problem.isEmpty() ? juce::String() : "Left out of the report: " + problem + ".",
                           juce::dontSendNotification);
    logoNoteLabel.setVisible (problem.isNotEmpty());
    infoLabel.setVisible (problem.isEmpty());
}

} // namespace kst::ui
