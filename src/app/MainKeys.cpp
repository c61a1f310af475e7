#include "app/MainKeys.h"

namespace kst::ui
{

KeyDecision classifyKey (const juce::KeyPress& key, int numProfiles)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();
    const bool command = mods.isCommandDown();
    const bool noModifier = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || command);
    const auto letter =
        static_cast<int> (juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (code))) & 0xff;

    auto is = [] (KeyCommand c) { return KeyDecision { c, 0 }; };

    if (code == juce::KeyPress::spaceKey && noModifier)
        return is (KeyCommand::togglePlay);
    if (code == juce::KeyPress::rightKey && noModifier)
        return is (KeyCommand::nextMarker);
    if (code == juce::KeyPress::leftKey && noModifier)
        return is (KeyCommand::previousMarker);
    if (code == juce::KeyPress::upKey && noModifier)
        return is (KeyCommand::selectPreviousTrack);
    if (code == juce::KeyPress::downKey && noModifier)
        return is (KeyCommand::selectNextTrack);
    if (letter == 'a' && command)
        return is (KeyCommand::selectAllTracks);
    if (code == ',' && command)
        return is (KeyCommand::toggleSettings);
    if (letter == 'o' && command)
        return is (KeyCommand::openFiles);
    if (code == juce::KeyPress::escapeKey)
        return is (KeyCommand::mainFileView);
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
        return is (KeyCommand::removeSelected);
    if (letter == '?')
        return is (KeyCommand::toggleShortcuts);
    if (command)
        return {};
    if (code == juce::KeyPress::F1Key)
        return is (KeyCommand::toggleShortcuts);
    if (code == juce::KeyPress::returnKey && noModifier)
        return is (KeyCommand::markPass);
    if (mods.isCtrlDown() || mods.isAltDown())
        return {};

    switch (letter)
    {
    case 'a':
        return is (KeyCommand::toggleAlbum);
    case 'b':
    case 'r':
        return is (KeyCommand::compare);
    case 'c':
        return is (KeyCommand::codecPreview);
    case 'd':
        return is (KeyCommand::modeDifference);
    case 'f':
        return is (KeyCommand::markFail);
    case 'l':
        return is (KeyCommand::toggleLoop);
    case 'm':
        return is (KeyCommand::modeMono);
    case 'n':
        return is (KeyCommand::notesMessage);
    case 'p':
        return is (KeyCommand::modePolarity);
    case 'x':
        return is (KeyCommand::modeSwap);
    default:
        break;
    }

    if (code >= '1' && code <= '5')
    {
        const int n = code - '0';
        if (n <= numProfiles)
            return { KeyCommand::selectProfile, n };
    }

    return {};
}

} // namespace kst::ui
