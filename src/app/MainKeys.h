#pragma once

#include "app/MainMenu.h"
#include "ui/ShortcutsPanel.h"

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

/** The name of a binding's key as the keyboard sheet writes it: "Space", "Esc", "F1", an arrow,
    the character in capitals, with "Ctrl+" before it when it is bound with the command key. */
juce::String keyName (const KeyBinding& binding);

/** The keys of a command as the keyboard sheet writes them: its menu shortcut text (or the name
    of its first key when it has none), then the names of its other keys, " / " between them. */
juce::String keysText (const Command& command);

/** The keyboard sheet's rows of keys for a state, built from the command table: every key that
    works in that state is on one of them (a profile digit only while that many profiles are
    loaded). Commands that belong together share a row ("↑ / ↓", "1 - 4"). */
std::vector<ShortcutsPanel::KeyRow> shortcutKeyRows (const MenuState& state);

/** True when the key press is a key of the command table bound with the command key (Ctrl+A,
    Ctrl+O, Ctrl+,, Ctrl+Q); keys that merely allow Ctrl (Delete, Esc) are not. */
bool isCommandKey (const juce::KeyPress& key);

/** True for the keys a text field keeps for its own editing: select all, copy, cut, paste, undo
    and redo with the command key. */
bool isFieldEditingKey (const juce::KeyPress& key) noexcept;

/** Lets the window's command keys (see isCommandKey) reach it before any text field inside
    `root` can type them: such a key runs its command; every other key goes to the field as
    before, and so do the field's own editing keys. Defined beside the command table. */
void giveCommandKeysPrecedence (juce::Component& root);

} // namespace kst::ui
