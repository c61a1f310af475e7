/*
 * Checks the keyboard layer against the command table. `commandForKey` turns a key press plus a
 * `MenuState` into a command, and the other tests walk `commandTable()` directly. They check that
 * no press matches two bindings, that ids are unique and found by `findCommand`, and that each
 * menu's shortcut text matches `keyName` of its first binding. The last test checks that the
 * shortcuts sheet's profile row tracks how many profiles are loaded. Only `numProfiles` of the
 * state is set anywhere here.
 */
#include "app/MainKeys.h"

#include "app/MainCommands.h"

#include <gtest/gtest.h>

#include <set>

namespace kst::ui
{
namespace
{

using K = juce::KeyPress;
using M = juce::ModifierKeys;

/** The command a key press runs with `numProfiles` profiles loaded; 0 when it is not consumed. */
int commandIdFor (int code, int mods, int numProfiles = 3)
{
    // Only the profile count is filled in on the state. The press carries no text character, so
    // bindings must match on key code and modifiers alone.
    MenuState state;
    state.numProfiles = numProfiles;
    const auto* command = commandForKey (K (code, M (mods), 0), state);
    return command != nullptr ? command->id : 0;
}

TEST (MainKeys, KeyTable)
{
    struct Case
    {
        const char* name;
        int code;
        int mods;
        int expected; ///< command id, 0 when not consumed
    };

    // Modifiers matter per key. Shift blocks Space and Down but not A or ?, Escape takes any
    // modifier, and F1 allows Alt but not Ctrl. Return is consumed only when no modifier is held,
    // both b and r lead to compare, and an Alt letter is never consumed.
    const Case cases[] = {
        { "space", K::spaceKey, 0, commandid::playPause },
        { "shift space is not consumed", K::spaceKey, M::shiftModifier, 0 },
        { "up", K::upKey, 0, commandid::selectPreviousTrack },
        { "down", K::downKey, 0, commandid::selectNextTrack },
        { "right", K::rightKey, 0, commandid::nextMarker },
        { "left", K::leftKey, 0, commandid::previousMarker },
        { "shift down is not consumed", K::downKey, M::shiftModifier, 0 },
        { "ctrl a selects all", 'a', M::commandModifier, commandid::selectAllTracks },
        { "ctrl shift a selects all", 'A', M::commandModifier | M::shiftModifier, commandid::selectAllTracks },
        { "a alone toggles the album", 'a', 0, commandid::albumView },
        { "shift a acts like a", 'A', M::shiftModifier, commandid::albumView },
        { "ctrl comma", ',', M::commandModifier, commandid::settings },
        { "ctrl o", 'o', M::commandModifier, commandid::openAudioFiles },
        { "o alone is not consumed", 'o', 0, 0 },
        { "ctrl q quits", 'q', M::commandModifier, commandid::quit },
        { "ctrl shift q quits", 'Q', M::commandModifier | M::shiftModifier, commandid::quit },
        { "q alone is not consumed", 'q', 0, 0 },
        { "alt q is not consumed", 'q', M::altModifier, 0 },
        { "escape with any modifier", K::escapeKey, M::altModifier, commandid::mainFileView },
        { "backspace", K::backspaceKey, 0, commandid::removeSelectedTracks },
        { "delete with ctrl", K::deleteKey, M::commandModifier, commandid::removeSelectedTracks },
        { "question mark", '?', M::shiftModifier, commandid::shortcuts },
        { "ctrl question mark", '?', M::commandModifier | M::shiftModifier, commandid::shortcuts },
        { "other ctrl key", 'x', M::commandModifier, 0 },
        { "f1", K::F1Key, 0, commandid::shortcuts },
        { "alt f1", K::F1Key, M::altModifier, commandid::shortcuts },
        { "ctrl f1 is not consumed", K::F1Key, M::commandModifier, 0 },
        { "return", K::returnKey, 0, commandid::markPass },
        { "ctrl return is not consumed", K::returnKey, M::commandModifier, 0 },
        { "shift return is not consumed", K::returnKey, M::shiftModifier, 0 },
        { "alt letter is not consumed", 'f', M::altModifier, 0 },
        { "b", 'b', 0, commandid::compare },
        { "r", 'r', 0, commandid::compare },
        { "c", 'c', 0, commandid::codecPreview },
        { "d", 'd', 0, commandid::modeDifference },
        { "f", 'f', 0, commandid::markFail },
        { "l", 'l', 0, commandid::loop },
        { "m", 'm', 0, commandid::modeMono },
        { "n", 'n', 0, commandid::notes },
        { "p", 'p', 0, commandid::modePolarity },
        { "x", 'x', 0, commandid::modeSwap },
        { "unbound letter", 'z', 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (commandIdFor (c.code, c.mods), c.expected);
    }
}

TEST (MainKeys, DigitKeysPickALoadedProfileOnly)
{
    struct Case
    {
        int digit;
        int numProfiles;
        int mods;
        bool consumed;
    };

    // A digit is consumed only when it is at most the number of profiles and at most 5. '5' works
    // with 5 profiles but not with 4, and '6' fails even with 9. Alt or Ctrl blocks every digit.
    const Case cases[] = {
        { '2', 3, 0, true },
        { '3', 3, 0, true },
        { '4', 3, 0, false },
        { '5', 4, 0, false },
        { '1', 0, 0, false },
        { '5', 5, 0, true },
        { '6', 9, 0, false },
        { '2', 3, M::altModifier, false },
        { '2', 3, M::commandModifier, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::charToString (static_cast<juce::juce_wchar> (c.digit)) + " of " + juce::String (c.numProfiles));
        const auto id = commandIdFor (c.digit, c.mods, c.numProfiles);
        EXPECT_EQ (id != 0, c.consumed);
        if (c.consumed)
        {
            // The profile ids run in order from `selectProfile1`, so for example '3' maps to
            // `selectProfile1` + 2.
            EXPECT_EQ (id, commandid::selectProfile1 + c.digit - '1');
        }
    }
}

// The table is searched in its own order, so no key press may match two bindings: otherwise
// moving a row would change what a key does. Every character and named key with every
// combination of Shift, Ctrl and Alt.
TEST (MainKeys, NoKeyPressMatchesTwoBindings)
{
    // Codes 1 to 0x1FF plus a set of named keys, each tried with all eight combinations of Shift,
    // Ctrl and Alt. Every binding of every command is tested, so a key claimed twice within one
    // command counts as well.
    std::vector<int> codes;
    for (int c = 1; c < 0x200; ++c)
        codes.push_back (c);
    for (const int c : { K::spaceKey, K::escapeKey, K::returnKey, K::tabKey, K::deleteKey, K::backspaceKey,
                         K::insertKey, K::upKey, K::downKey, K::leftKey, K::rightKey, K::pageUpKey, K::pageDownKey,
                         K::homeKey, K::endKey, K::F1Key, K::F2Key, K::F12Key, K::numberPad0, K::numberPad9,
                         K::numberPadAdd, K::playKey, K::stopKey })
        codes.push_back (c);

    const int modifierSets[] = { 0, M::shiftModifier, M::ctrlModifier, M::altModifier,
                                 M::shiftModifier | M::ctrlModifier, M::shiftModifier | M::altModifier,
                                 M::ctrlModifier | M::altModifier, M::shiftModifier | M::ctrlModifier | M::altModifier };

    for (const auto code : codes)
    {
        for (const auto mods : modifierSets)
        {
            const K press (code, M (mods), 0);
            std::vector<int> matched;
            for (const auto& command : commandTable())
                for (const auto& binding : command.keys)
                    if (matches (binding, press))
                        matched.push_back (command.id);
            // The message names the press and its raw code, so a clash can be found in the table.
            EXPECT_LE (matched.size(), 1u) << press.getTextDescription() << " (code " << code << ")";
        }
    }
}

// Each command once, each menu item of the bar a command of that menu.
TEST (MainKeys, CommandIdsAreUniqueAndFoundById)
{
    // `insert` returns false for an id already seen. `findCommand` must return the table's own
    // entry rather than a copy, and each command needs a `run` action and a menu index inside the
    // bar.
    std::set<int> seen;
    for (const auto& command : commandTable())
    {
        SCOPED_TRACE (command.name);
        EXPECT_TRUE (seen.insert (command.id).second);
        EXPECT_EQ (findCommand (command.id), &command);
        EXPECT_TRUE (static_cast<bool> (command.run));
        EXPECT_LT (command.menu, menuBarNames().size());
    }
    // Ids 0 and 999 are not in the table. Zero is also what `commandIdFor` returns for a key that
    // is not consumed.
    EXPECT_EQ (findCommand (0), nullptr);
    EXPECT_EQ (findCommand (999), nullptr);
}

// Every shortcut a menu shows is written the way the keyboard sheet names its key ("Ctrl+O",
// "Ctrl+,", "Ctrl+Q", "Ctrl+A": one form), and the sheet uses the menu's text.
TEST (MainKeys, MenuShortcutsAndTheSheetNameKeysOneWay)
{
    // Commands with no menu shortcut are skipped. The count must pass 10, so the test cannot pass
    // by checking nothing.
    int checked = 0;
    for (const auto& command : commandTable())
    {
        if (command.shortcut.isEmpty())
            continue;
        SCOPED_TRACE (command.name);
        ASSERT_FALSE (command.keys.empty());
        // Only the first binding must match the menu text, and `keysText` may list further keys
        // after it.
        EXPECT_EQ (command.shortcut, keyName (command.keys.front()));
        EXPECT_TRUE (keysText (command).startsWith (command.shortcut));
        ++checked;
    }
    EXPECT_GT (checked, 10);
}

// The sheet names the profile keys that exist: as many digits as profiles are loaded.
TEST (MainKeys, TheSheetNamesTheProfileKeysThatExist)
{
    struct Case
    {
        int numProfiles;
        const char* keys; ///< nullptr: no row
    };
    // The label uses a slash for two profiles and a range for more. The range is capped at 5, so 9
    // profiles still read "1 - 5", in line with the digit test.
    for (const auto& c : { Case { 0, nullptr }, Case { 1, "1" }, Case { 2, "1 / 2" }, Case { 4, "1 - 4" }, Case { 5, "1 - 5" },
                           Case { 9, "1 - 5" } })
    {
        SCOPED_TRACE (c.numProfiles);
        MenuState state;
        state.numProfiles = c.numProfiles;
        const ShortcutsPanel::KeyRow* profileRow = nullptr;
        const auto rows = shortcutKeyRows (state);
        // If several rows carried this text, the last one would be the one checked.
        for (const auto& row : rows)
            if (row.row.text == "Switch spec profile")
                profileRow = &row;
        if (c.keys == nullptr)
        {
            EXPECT_EQ (profileRow, nullptr);
            continue;
        }
        ASSERT_NE (profileRow, nullptr);
        EXPECT_EQ (profileRow->row.label, c.keys);
        EXPECT_EQ (profileRow->section, ShortcutsPanel::sessionList);
        // No stray row for the digits left out.
        for (const auto& row : rows)
            EXPECT_FALSE (row.row.text.startsWith ("Profile")) << row.row.text;
    }
}

} // namespace
} // namespace kst::ui
