#pragma once

#include "app/MainMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kst::ui
{

struct Command;

/** Which modifier keys a key binding accepts. On this platform the command key is Ctrl. */
enum class KeyModifiers
{
    none,       ///< none of Shift, Ctrl, Alt and the command key
    command,    ///< the command key, with or without others
    any,        ///< whatever is held
    notCommand, ///< anything without the command key
    shiftOnly   ///< none, or Shift alone: Shift with a letter acts like the letter
};

/** One key press that runs a command. */
struct KeyBinding
{
    int code = 0;          ///< a key code, compared exactly; with `isLetter` a character
    bool isLetter = false; ///< compare the key's code turned to lower case, lowest 8 bits only
    KeyModifiers modifiers = KeyModifiers::none;
};

/** True when the key press is the binding's key with modifiers it accepts. */
bool matches (const KeyBinding& binding, const juce::KeyPress& key) noexcept;

/** The command of the main window's command table that a key press runs, or null when the key
    is not consumed (unbound, held with modifiers its binding refuses, or a command that needs
    to be enabled and is not: a digit 1 to 5 picks that profile only when that many profiles
    are loaded). Escape, Backspace, Delete and "?" work with any modifiers, F1 with any but
    Ctrl; other keys with Ctrl or Alt held are not consumed unless bound with the command key
    (Ctrl+A, Ctrl+O, Ctrl+,, Ctrl+Q); Space, the arrows and Return work only without modifiers. */
const Command* commandForKey (const juce::KeyPress& key, const MenuState& state);

} // namespace kst::ui
