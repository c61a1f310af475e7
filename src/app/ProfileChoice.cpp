#include "app/ProfileChoice.h"

#include "app/MainStatusText.h"
#include "app/ProfileCatalog.h"
#include "io/ShippedFiles.h"

namespace kst::ui
{

ProfileChoice::ProfileChoice (juce::ComboBox& profileBox)
    : box (profileBox)
{
    box.onChange = [this] { applySelection(); };
    // The window keeps the keys (digits pick profiles), so the box never takes the focus.
    box.setWantsKeyboardFocus (false);
    box.setMouseClickGrabsKeyboardFocus (false);
}

ProfileChoice::~ProfileChoice()
{
    box.onChange = nullptr;
}

juce::File ProfileChoice::profilesDirectory()
{
    return shipped::profilesFolder();
}

void ProfileChoice::loadProfiles()
{
    loadProfilesFrom (profilesDirectory());
}

void ProfileChoice::loadProfilesFrom (const juce::File& folder)
{
    profiles.clear();
    box.clear (juce::dontSendNotification);

    const auto scan = ProfileCatalog::scan (folder);
    const auto& entries = scan.entries;
    int itemId = 1;

    for (const auto& entry : entries)
    {
        profiles.push_back (entry.profile);
        box.addItem (entry.boxText, itemId++);
    }

    const auto chosen = ProfileCatalog::defaultIndex (entries);
    if (chosen >= 0)
        box.setSelectedId (chosen + 1, juce::dontSendNotification);

    applySelection();

    // A profile file that was left out is named with its reason, so a broken file never
    // silently hands the default to another profile; the intake's and the sessions' lines
    // that replace this one repeat it.
    skippedNote = ProfileCatalog::skippedStatus (scan.skipped);
    if (skippedNote.isNotEmpty() && onStatus != nullptr)
        onStatus (skippedNote);
}

void ProfileChoice::applySelection()
{
    const auto id = box.getSelectedId();
    if (id < 1 || static_cast<size_t> (id) > profiles.size())
        return;

    const auto& profile = profiles[static_cast<size_t> (id - 1)];
    chosenId = profile.id;
    chosenName = profile.name;
    sessionProfileWanted.clear(); // a profile chosen: the session's own from now on
    if (onChosen != nullptr)
        onChosen (profile);
}

void ProfileChoice::selectSessionProfile (const juce::String& id)
{
    for (size_t i = 0; i < profiles.size(); ++i)
    {
        if (profiles[i].id == id)
        {
            box.setSelectedId (static_cast<int> (i) + 1, juce::dontSendNotification);
            applySelection();
            return;
        }
    }

    // No loaded profile has it (its file was left out, or is gone): the chosen one stands in,
    // and is said to. A session without an id asks for none.
    sessionProfileWanted = id;
}

juce::String ProfileChoice::withProfileNotes (const juce::String& text) const
{
    juce::StringArray notes;
    if (sessionProfileWanted.isNotEmpty())
        notes.add (ProfileCatalog::standInStatus (sessionProfileWanted, chosenName.isNotEmpty() ? chosenName : chosenId));
    if (skippedNote.isNotEmpty() && ! text.contains (skippedNote))
        notes.add (skippedNote);
    return statustext::withWarnings (text, notes);
}

juce::String ProfileChoice::sessionProfileId() const
{
    return sessionProfileWanted.isNotEmpty() ? sessionProfileWanted : chosenId;
}

} // namespace kst::ui
