// The session workflow's wiring to the window, the emptying of the window for an opened
// session and the header geometry printed at start.

#include "app/MainComponent.h"

#include "app/DialogFolder.h"

namespace kst::ui
{

void MainComponent::wireSessionWorkflow()
{
    sessions.onStatus = [this] (const juce::String& text) { setStatus (text); };
    sessions.onWarningChanged = [this] { refreshStatusWarnings(); };
    sessions.onMenuChanged = [this] { menuModel.menuItemsChanged(); };
    sessions.onEmptyWindow = [this] { emptyForSessionOpen(); };
    sessions.onAddFiles = [this] (const juce::StringArray& paths) { addFiles (paths); };
    sessions.failedPaths = [this] { return fileWatch.failedPaths(); };
    sessions.selectProfile = [this] (const juce::String& id) { selectSessionProfile (id); };
    sessions.profileIdToSave = [this] { return sessionProfileId(); };
    sessions.withProfileNotes = [this] (const juce::String& text) { return withProfileNotes (text); };
    sessions.wasIntakeUsed = [this] { return intake.wasGivenPaths(); };
    sessions.headerDump = [this] { return headerGeometryDump(); };
    sessions.chooseFolder = [this] (const juce::String& title, std::function<void (const juce::File&)> chosen) {
        // The one dialog slot of the window, shared with the open and report dialogs.
        fileChooser = std::make_unique<juce::FileChooser> (title, dialogfolder::start(), "*");
        fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                  [safe = juce::Component::SafePointer<MainComponent> (this),
                                   chosen = std::move (chosen)] (const juce::FileChooser& chooser) {
                                      dialogfolder::remember (chooser.getResult());
                                      if (safe != nullptr)
                                          chosen (chooser.getResult());
                                  });
    };
}

void MainComponent::emptyForSessionOpen()
{
    tracks.releasePlaybackAndSelection();
    reportWorkflow.cancelWaiting(); // an export of the tracks that are leaving

    // Not waited for: a job stuck in a read must not hold the window up. A withdrawn job that
    // ends later reports nothing.
    scheduler.cancelAll (0);

    juce::StringArray trackPaths;
    for (const auto& track : model.tracks)
        trackPaths.add (track.file.path);
    intake.closeSession (trackPaths); // the reports still waiting go; the searches end

    model.clear();

    table.deselectAllRows();
    table.refresh();
    if (albumPanel.isVisible())
        albumPanel.refresh (-1);
    showSessionView (false);
}

juce::String MainComponent::headerGeometryDump()
{
    auto& header = table.getHeader();

    std::vector<sessionrules::HeaderColumn> columns;
    const auto numVisible = header.getNumColumns (true);
    for (int i = 0; i < numVisible; ++i)
    {
        const auto id = header.getColumnIdOfIndex (i, true);
        const auto area = header.getColumnPosition (i);
        if (area.getWidth() <= 0)
            continue; // a measurement scrolled out of the table's view
        columns.push_back ({ header.getColumnName (id), area.getX(), area.getWidth() });
    }

    std::optional<sessionrules::DisplayGeometry> display;
    if (const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        display = sessionrules::DisplayGeometry { primary->userArea, primary->totalArea, primary->scale };

    return sessionrules::headerDump (header.getScreenPosition(), columns, display);
}

} // namespace kst::ui
