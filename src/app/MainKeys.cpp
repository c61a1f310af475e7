/*
 * Maps key presses to the commands of the command table and writes the keyboard sheet's rows.
 * `matches` tests one binding against a press by its key code and modifier rule. `commandForKey`
 * and `isCommandKey` scan `commandTable()` in order with it, so the earliest matching binding
 * decides. `keyName` and `keysText` turn bindings into text. `shortcutKeyRows` groups that text by
 * the fixed `sheetEntries` list, then adds any bound command the list leaves out under its menu's
 * name.
 */
#include "app/MainKeys.h"

#include "app/MainCommands.h"

#include <set>

namespace kst::ui
{

bool matches (const KeyBinding& binding, const juce::KeyPress& key) noexcept
{
    const auto code = key.getKeyCode();
    if (binding.isLetter)
    {
        // Lower-casing lets Shift+A match a binding for 'a' ('A', 65, becomes 'a', 97). The mask
        // keeps only the lowest 8 bits, so a letter binding's code must be the lower-case
        // character within 0 to 255.
        const auto letter =
            static_cast<int> (juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (code))) & 0xff;
        if (letter != binding.code)
            return false;
    }
    else if (code != binding.code)
    {
        return false;
    }

    const auto mods = key.getModifiers();
    const bool command = mods.isCommandDown();
    const bool ctrlOrAlt = mods.isCtrlDown() || mods.isAltDown();

    // Ctrl and Alt are tested together: the rules none and shiftOnly refuse either one, while
    // notCommand and any accept them.
    switch (binding.modifiers)
    {
    case KeyModifiers::none:
        return ! (command || ctrlOrAlt || mods.isShiftDown());
    case KeyModifiers::command:
        return command;
    case KeyModifiers::any:
        return true;
    case KeyModifiers::notCommand:
        return ! command;
    case KeyModifiers::shiftOnly:
        return ! (command || ctrlOrAlt);
    }
    // Reached only for a modifiers value outside the enumeration; such a binding never matches.
    return false;
}

const Command* commandForKey (const juce::KeyPress& key, const MenuState& state)
{
    for (const auto& command : commandTable())
        for (const auto& binding : command.keys)
            if (matches (binding, key))
                return ! command.keyNeedsEnabled || command.isEnabledIn (state) ? &command : nullptr;
    return nullptr;
}

namespace
{

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** Where a command's keys go on the keyboard sheet and what the sheet says they do. Commands
    listed together share one row. */
struct SheetEntry
{
    const char* section;
    const char* description;
    // Command ids whose keys share this row, named in this order.
    std::vector<int> ids;
};

const std::vector<SheetEntry>& sheetEntries()
{
    using P = ShortcutsPanel;
    // Built once, on the first call; this order is the order of the sheet's rows. The profile row
    // lists five ids, so its digits can be written as one range.
    static const std::vector<SheetEntry> entries = {
        { P::transport, "Play / pause", { commandid::playPause } },
        { P::transport, "Loop the current track", { commandid::loop } },
        { P::transport, "MONO \u2014 listen to the sum (L+R)", { commandid::modeMono } },
        { P::transport, "L-R \u2014 listen to the difference (side / sum-diff)", { commandid::modeDifference } },
        { P::transport, "\u00D8 \u2014 polarity flip (invert both channels)", { commandid::modePolarity } },
        { P::transport, "SWAP \u2014 exchange left and right", { commandid::modeSwap } },
        { P::transport, "AAC codec A/B \u2014 flip to the decoded AAC and back, in place", { commandid::codecPreview } },
        { P::sessionList, "Previous / next track", { commandid::selectPreviousTrack, commandid::selectNextTrack } },
        { P::sessionList, "Select all tracks", { commandid::selectAllTracks } },
        { P::sessionList, "Remove the selected tracks", { commandid::removeSelectedTracks } },
        { P::sessionList, "Mark the selected track PASS", { commandid::markPass } },
        { P::sessionList, "Mark the selected track FAIL", { commandid::markFail } },
        { P::sessionList, "Notes: not built yet (verdicts persist per track)", { commandid::notes } },
        { P::sessionList,
          "Switch spec profile",
          { commandid::selectProfile1, commandid::selectProfile1 + 1, commandid::selectProfile1 + 2,
            commandid::selectProfile1 + 3, commandid::selectProfile5 } },
        { P::waveformInspector, "Jump to previous / next issue marker", { commandid::previousMarker, commandid::nextMarker } },
        { P::compare, "Compare the selected tracks; press again to cycle A / B / C", { commandid::compare } },
        { P::importAndFiles, "Open audio files", { commandid::openAudioFiles } },
        { P::importAndFiles, "Settings: studio and engineer names, report logo", { commandid::settings } },
        { P::importAndFiles, "Quit (the session is kept for Restore Last Session)", { commandid::quit } },
        { P::views, "Album view: loudness, gaps, vinyl planner (sides / size / speed)", { commandid::albumView } },
        { P::views, "Main file view (closes album / specs / this panel)", { commandid::mainFileView } },
        { P::views, "This list", { commandid::shortcuts } },
    };
    return entries;
}

/** A run of single digits or letters one after another ("1", "2", "3") is written as a range. */
bool isRun (const juce::StringArray& names)
{
    // Two names are never a run, so a pair such as "↑ / ↓" stays joined with a slash.
    if (names.size() < 3)
        return false;
    for (int i = 0; i < names.size(); ++i)
        if (names[i].length() != 1 || names[i][0] != names[0][0] + i)
            return false;
    return true;
}

} // namespace

juce::String keyName (const KeyBinding& binding)
{
    using K = juce::KeyPress;
    juce::String name;
    if (binding.code == K::spaceKey)
        name = "Space";
    else if (binding.code == K::escapeKey)
        name = "Esc";
    else if (binding.code == K::returnKey)
        name = "Return";
    else if (binding.code == K::backspaceKey)
        name = "Backspace";
    else if (binding.code == K::deleteKey)
        name = "Delete";
    else if (binding.code == K::upKey)
        name = utf8 ("\u2191");
    else if (binding.code == K::downKey)
        name = utf8 ("\u2193");
    else if (binding.code == K::leftKey)
        name = utf8 ("\u2190");
    else if (binding.code == K::rightKey)
        name = utf8 ("\u2192");
    else if (binding.code >= K::F1Key && binding.code <= K::F12Key)
        name = "F" + juce::String (binding.code - K::F1Key + 1);
    else if (binding.code > ' ' && binding.code < 0x7f)
        name = juce::String::charToString (static_cast<juce::juce_wchar> (binding.code)).toUpperCase();
    else
        name = K (binding.code).getTextDescription();

    // Only the command rule adds a prefix; Shift-only or any-modifier bindings are named by the
    // key alone. For example, 'q' bound with command gives "Ctrl+Q".
    return binding.modifiers == KeyModifiers::command ? "Ctrl+" + name : name;
}

juce::String keysText (const Command& command)
{
    juce::StringArray names;
    for (size_t i = 0; i < command.keys.size(); ++i)
        names.add (i == 0 && command.shortcut.isNotEmpty() ? command.shortcut : keyName (command.keys[i]));
    return names.joinIntoString (" / ");
}

std::vector<ShortcutsPanel::KeyRow> shortcutKeyRows (const MenuState& state)
{
    std::vector<ShortcutsPanel::KeyRow> rows;
    // Ids the sheet list covers, recorded even when their keys are hidden, so the second pass
    // never repeats them under a menu name.
    std::set<int> placed;

    // A key that works only while its command is enabled (a profile digit beyond the profiles
    // loaded) is not named: the sheet says the keys that exist.
    const auto keyWorks = [&state] (const Command& command) { return ! command.keyNeedsEnabled || command.isEnabledIn (state); };

    for (const auto& entry : sheetEntries())
    {
        juce::StringArray names;
        for (const int id : entry.ids)
            if (const auto* command = findCommand (id); command != nullptr && ! command->keys.empty())
            {
                // Inserted before the enabled check: a disabled profile digit stays off the sheet
                // entirely and does not reappear in the fallback pass.
                placed.insert (id);
                if (keyWorks (*command))
                    names.add (keysText (*command));
            }
        // A row none of whose commands has a working key is dropped rather than shown empty.
        if (names.isEmpty())
            continue;

        const auto keys = isRun (names) ? names[0] + " - " + names[names.size() - 1] : names.joinIntoString (" / ");
        rows.push_back ({ entry.section, { keys, utf8 (entry.description), {} } });
    }

    // A command given keys but no place above still shows them, under its menu's name.
    for (const auto& command : commandTable())
        if (! command.keys.empty() && placed.count (command.id) == 0 && keyWorks (command))
        {
            const auto names = menuBarNames();
            // A menu index outside the bar's names puts the command under "Keys".
            const auto section = juce::isPositiveAndBelow (command.menu, names.size()) ? names[command.menu] : juce::String ("Keys");
            rows.push_back ({ section, { keysText (command), command.name, {} } });
        }
    return rows;
}

bool isCommandKey (const juce::KeyPress& key)
{
    for (const auto& command : commandTable())
        for (const auto& binding : command.keys)
            if (binding.modifiers == KeyModifiers::command && matches (binding, key))
                return true;
    return false;
}

bool isFieldEditingKey (const juce::KeyPress& key) noexcept
{
    const auto command = juce::ModifierKeys::commandModifier;
    const auto shiftCommand = juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier;
    // Redo is accepted both as command+Y and as Shift+command+Z.
    for (const auto& editing : { juce::KeyPress ('a', command, 0), juce::KeyPress ('c', command, 0),
                                 juce::KeyPress ('x', command, 0), juce::KeyPress ('v', command, 0),
                                 juce::KeyPress ('z', command, 0), juce::KeyPress ('y', command, 0),
                                 juce::KeyPress ('z', shiftCommand, 0) })
        if (key == editing)
            return true;
    return false;
}

} // namespace kst::ui
