#include "app/MainKeys.h"

#include "app/MainCommands.h"

namespace kst::ui
{

bool matches (const KeyBinding& binding, const juce::KeyPress& key) noexcept
{
    const auto code = key.getKeyCode();
    if (binding.isLetter)
    {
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

} // namespace kst::ui
