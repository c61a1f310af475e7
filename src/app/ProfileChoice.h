#pragma once

#include "model/SpecProfile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kst::ui
{

/** The delivery profile the session is rated with: the profiles loaded from the shipped folder
    (or a folder a test gives), listed in the profile box, the default chosen at loading, the
    engineer's later choice in the box (with the mouse or a digit key), and a session's own
    profile chosen by its id when it is opened.

    It decides which profile applies and what the status line must keep saying about the
    profiles; the window re-rates the tracks with the chosen profile and updates its meters and
    status line through `onChosen`. It is given the box, which the window places and styles, and
    handles the box's changes from construction until it is destroyed.

    Message thread only. */
class ProfileChoice
{
public:
    /** Takes over the box's change handler: every change with a notification applies the
        box's selection (see applySelection). The box never takes the keyboard focus, so the
        window keeps the keys (the digits pick profiles). The box must outlive this object. */
    explicit ProfileChoice (juce::ComboBox& profileBox);

    /** Releases the box's change handler. */
    ~ProfileChoice();

    /** A profile was chosen (by default at loading, in the box, or by a session's id): the
        session is to be rated with it. Called once per choice. */
    std::function<void (const SpecProfile&)> onChosen;

    /** A line for the status line: the profile files left out at loading, with reasons. */
    std::function<void (const juce::String&)> onStatus;

    /** The shipped profiles folder. */
    static juce::File profilesDirectory();

    /** Loads the profiles of the shipped profiles folder into the box and applies the
        default. */
    void loadProfiles();

    /** Loads the profiles of one folder (in natural file-name order) into the box and applies
        the default: the first with id "digital-delivery", else the first. An empty or missing
        folder leaves the box empty and the chosen profile unchanged (no `onChosen`). Files left
        out (see ProfileCatalog::scan) are named with their reasons through `onStatus`, and kept
        as a note that withProfileNotes adds until the next loading. */
    void loadProfilesFrom (const juce::File& folder);

    /** Applies the box's selected profile: `onChosen` with it, and the session's own profile
        that no loaded profile has is forgotten (the chosen one is the session's from now on).
        An id outside the loaded profiles (0 for no selection) does nothing. */
    void applySelection();

    /** Selects the profile whose id is `id` (exactly), without a notification of the box, and
        applies it, as opening a session does. When none has it (and `id` is not empty), the
        chosen profile stands in, the session keeps naming `id` until the engineer picks a
        profile, and withProfileNotes says so. An empty id asks for no profile. */
    void selectSessionProfile (const juce::String& id);

    /** `text` followed by what the status line must keep saying about the profiles: the
        session's profile that could not be used and the one standing in, and the profile files
        left out when they were loaded (unless `text` already names them). The intake's and the
        sessions' lines carry it. */
    juce::String withProfileNotes (const juce::String& text) const;

    /** The profile id the session is saved with: the one it asked for while another stands in,
        else the chosen profile's (empty before any choice). */
    juce::String sessionProfileId() const;

    /** The loaded profiles in box order: item id n stands for entry n - 1. */
    const std::vector<SpecProfile>& getProfiles() const noexcept { return profiles; }

    /** The profile files left out at the last loading, with reasons; empty for none. */
    const juce::String& getSkippedNote() const noexcept { return skippedNote; }

    /** The session's profile id that no loaded profile has; empty when none is wanted. */
    const juce::String& getSessionProfileWanted() const noexcept { return sessionProfileWanted; }

private:
    juce::ComboBox& box;
    std::vector<SpecProfile> profiles;
    juce::String skippedNote;          ///< the profile files left out at loading, with reasons
    juce::String sessionProfileWanted; ///< the session's profile id no loaded profile has
    juce::String chosenId;             ///< the id of the profile last handed to onChosen
    juce::String chosenName;           ///< its name

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProfileChoice)
};

} // namespace kst::ui
