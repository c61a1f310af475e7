#include "app/MainKeys.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

using K = juce::KeyPress;
using M = juce::ModifierKeys;

TEST (MainKeys, KeyTable)
{
    struct Case
    {
        const char* name;
        int code;
        int mods;
        KeyCommand expected;
    };

    const Case cases[] = {
        { "space", K::spaceKey, 0, KeyCommand::togglePlay },
        { "shift space is not consumed", K::spaceKey, M::shiftModifier, KeyCommand::none },
        { "up", K::upKey, 0, KeyCommand::selectPreviousTrack },
        { "down", K::downKey, 0, KeyCommand::selectNextTrack },
        { "right", K::rightKey, 0, KeyCommand::nextMarker },
        { "ctrl a selects all", 'a', M::commandModifier, KeyCommand::selectAllTracks },
        { "ctrl shift a selects all", 'A', M::commandModifier | M::shiftModifier, KeyCommand::selectAllTracks },
        { "a alone toggles the album", 'a', 0, KeyCommand::toggleAlbum },
        { "shift a acts like a", 'A', M::shiftModifier, KeyCommand::toggleAlbum },
        { "ctrl comma", ',', M::commandModifier, KeyCommand::toggleSettings },
        { "ctrl o", 'o', M::commandModifier, KeyCommand::openFiles },
        { "escape with any modifier", K::escapeKey, M::altModifier, KeyCommand::mainFileView },
        { "backspace", K::backspaceKey, 0, KeyCommand::removeSelected },
        { "delete with ctrl", K::deleteKey, M::commandModifier, KeyCommand::removeSelected },
        { "question mark", '?', M::shiftModifier, KeyCommand::toggleShortcuts },
        { "other ctrl key", 'x', M::commandModifier, KeyCommand::none },
        { "f1", K::F1Key, 0, KeyCommand::toggleShortcuts },
        { "return", K::returnKey, 0, KeyCommand::markPass },
        { "ctrl return is not consumed", K::returnKey, M::commandModifier, KeyCommand::none },
        { "shift return is not consumed", K::returnKey, M::shiftModifier, KeyCommand::none },
        { "alt letter is not consumed", 'f', M::altModifier, KeyCommand::none },
        { "b", 'b', 0, KeyCommand::compare },
        { "r", 'r', 0, KeyCommand::compare },
        { "c", 'c', 0, KeyCommand::codecPreview },
        { "d", 'd', 0, KeyCommand::modeDifference },
        { "f", 'f', 0, KeyCommand::markFail },
        { "l", 'l', 0, KeyCommand::toggleLoop },
        { "m", 'm', 0, KeyCommand::modeMono },
        { "n", 'n', 0, KeyCommand::notesMessage },
        { "p", 'p', 0, KeyCommand::modePolarity },
        { "x", 'x', 0, KeyCommand::modeSwap },
        { "unbound letter", 'q', 0, KeyCommand::none },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (classifyKey (K (c.code, M (c.mods), 0), 3).command, c.expected);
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
        const auto d = classifyKey (K (c.digit, M (c.mods), 0), c.numProfiles);
        EXPECT_EQ (d.command == KeyCommand::selectProfile, c.consumed);
        if (c.consumed)
        {
            EXPECT_EQ (d.profileNumber, c.digit - '0');
        }
    }
}

} // namespace
} // namespace kst::ui
