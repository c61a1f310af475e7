// The window's keys as a person meets them: the keyboard sheet names exactly the keys of the
// command table, and a command key pressed in a text field runs its command instead of typing.

#include "app/MainComponent.h"

#include "app/MainCommands.h"
#include "app/MainKeys.h"
#include "ui/Tokens.h"

#include "MessagePump.h"
#include "TempHome.h"
#include "UiTestUtils.h"
#include "XErrorsIgnored.h"

#include <gtest/gtest.h>

#include <optional>

namespace kst::ui
{
namespace
{

using K = juce::KeyPress;
using M = juce::ModifierKeys;

/** Every key the digits, letters and named keys of the table can be. */
MenuState everyProfileLoaded()
{
    MenuState state;
    state.numProfiles = commandid::selectProfile5 - commandid::selectProfile1 + 1;
    state.numTracks = 3;
    state.selectedRow = 0;
    return state;
}

/** One key as a sheet names it ("Space", "Ctrl+O", "Ctrl ,", "?", "F1", "↑"), or nothing when the
    text names a gesture or a button rather than a key. */
std::optional<K> keyNamed (juce::String name)
{
    int mods = 0;
    for (const char* ctrl : { "Ctrl+", "Ctrl " })
        if (name.startsWith (ctrl) && name.length() > 5)
        {
            mods = M::commandModifier;
            name = name.substring (5);
        }

    const struct
    {
        const char* name;
        int code;
    } named[] = {
        { "Space", K::spaceKey },
        { "Esc", K::escapeKey },
        { "Return", K::returnKey },
        { "Delete", K::deleteKey },
        { "Backspace", K::backspaceKey },
        { "\xe2\x86\x91", K::upKey },
        { "\xe2\x86\x93", K::downKey },
        { "\xe2\x86\x90", K::leftKey },
        { "\xe2\x86\x92", K::rightKey },
    };
    for (const auto& key : named)
        if (name == juce::String::fromUTF8 (key.name))
            return K (key.code, M (mods), 0);
    for (int f = 1; f <= 12; ++f)
        if (name == "F" + juce::String (f))
            return K (K::F1Key + f - 1, M (mods), 0);
    if (name.length() == 1 && name[0] > ' ' && name[0] < 0x7f)
        return K (static_cast<int> (juce::CharacterFunctions::toLowerCase (name[0])), M (mods), 0);
    return std::nullopt;
}

/** The pieces of `text` between the separators. */
juce::StringArray split (juce::String text, const juce::String& separator)
{
    juce::StringArray pieces;
    for (int at = text.indexOf (separator); at >= 0; at = text.indexOf (separator))
    {
        pieces.add (text.substring (0, at));
        text = text.substring (at + separator.length());
    }
    pieces.add (text);
    return pieces;
}

/** The parts of a sheet row's key text: "B / R" is B and R, "1 - 5" every digit from 1 to 5. */
juce::StringArray partsOf (const juce::String& keyText)
{
    juce::StringArray parts;
    for (const auto& part : split (keyText, " / "))
    {
        const auto range = split (part, " - ");
        if (range.size() == 2 && range[0].length() == 1 && range[1].length() == 1 && range[0][0] < range[1][0])
            for (auto c = range[0][0]; c <= range[1][0]; ++c)
                parts.add (juce::String::charToString (c));
        else
            parts.add (part);
    }
    return parts;
}

// The sheet shows every key of the command table under the same text as its menu item, and no row
// names a key that does nothing (a gesture or a button is not a key).
TEST (MainComponentKeys, ShortcutsSheetNamesEveryKeyOfTheCommandTableAndNoOther)
{
    test::TempHome home;
    MainComponent main (AuditionEngine::Output::none);
    const auto state = everyProfileLoaded();

    juce::StringArray keyTexts;
    std::vector<std::pair<juce::String, K>> keysOnSheet;
    for (const auto& section : main.getShortcutsPanel().getSections())
        for (const auto& row : section.rows)
        {
            keyTexts.add (row.label);
            keyTexts.addArray (split (row.label, " / "));
            for (const auto& part : partsOf (row.label))
                if (const auto key = keyNamed (part))
                {
                    keysOnSheet.emplace_back (part, *key);
                    SCOPED_TRACE (row.label + ": " + row.text);
                    EXPECT_NE (commandForKey (*key, state), nullptr) << part << " runs no command";
                }
        }

    int keysChecked = 0;
    for (const auto& command : commandTable())
    {
        SCOPED_TRACE (command.name);
        if (command.shortcut.isNotEmpty())
        {
            EXPECT_TRUE (keyTexts.contains (command.shortcut)) << "menu shortcut " << command.shortcut;
        }
        // A profile digit beyond the profiles loaded does nothing: the sheet leaves it out.
        const bool works = ! command.keyNeedsEnabled || command.isEnabledIn (main.getMenuState());
        for (const auto& binding : command.keys)
        {
            const bool named = std::any_of (keysOnSheet.begin(), keysOnSheet.end(), [&] (const auto& onSheet) {
                const auto* runs = commandForKey (onSheet.second, state);
                return runs == &command && matches (binding, onSheet.second);
            });
            EXPECT_EQ (named, works) << "key " << keyName (binding) << (works ? " is not on the sheet" : " is on the sheet");
            ++keysChecked;
        }
    }
    EXPECT_GT (keysChecked, 0);
}

using test::XErrorsIgnored;

/** The main component shown on the desktop, with a studio name saved and the settings open. */
struct SettingsOpen
{
    SettingsOpen()
    {
        main = std::make_unique<MainComponent> (AuditionEngine::Output::none);
        main->setBounds (0, 0, 1280, 720);
        main->addToDesktop (0);
        main->setVisible (true);
        test::dispatchPendingMessages();

        main->runCommand (commandid::settings);
        for (auto* child : main->getSettingsPanel().getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child); editor != nullptr && studio == nullptr)
                studio = editor;
        if (studio == nullptr)
            return;
        studio->setText ("A Studio", juce::sendNotificationSync);
        studio->setCaretPosition (studio->getTotalNumChars());

        // The window takes the focus once the server has mapped it, and a window of an earlier
        // case may still hand its focus over: ask until the field keeps it.
        for (const auto end = juce::Time::getMillisecondCounter() + 5000; juce::Time::getMillisecondCounter() < end;)
        {
            test::dispatchPendingMessages();
            if (studio->hasKeyboardFocus (false))
                break;
            studio->grabKeyboardFocus();
            juce::Thread::sleep (10);
        }
        saved = AppSettings::file().loadFileAsString();
    }

    ~SettingsOpen()
    {
        if (main != nullptr)
            main->removeFromDesktop();
    }

    /** Delivers a key press the way the window's peer does: to the focused field first. */
    bool press (const K& key)
    {
        auto* peer = main->getPeer();
        const bool used = peer != nullptr && peer->handleKeyPress (key);
        test::dispatchPendingMessages();
        return used;
    }

    test::TempHome home;
    XErrorsIgnored xErrorsIgnored;
    std::unique_ptr<MainComponent> main;
    juce::TextEditor* studio = nullptr;
    juce::String saved;
};

// With the studio-name field focused, Ctrl+, runs the settings command (the panel closes) and the
// field neither changes nor saves; the field's own keys and plain typing still reach the field.
TEST (MainComponentKeys, ACommandKeyInATextFieldRunsTheCommandAndTypesNothing)
{
    const struct
    {
        const char* name;
        K key;
        const char* text;
        bool settingsShown;
        int selected = 0; ///< characters selected in the field afterwards (while it is shown)
    } cases[] = {
        { "Ctrl+,", K (',', M::commandModifier, ','), "A Studio", false },
        { "Ctrl+Shift+,", K (',', M (M::commandModifier | M::shiftModifier), '<'), "A Studio", false },
        { "plain comma", K (',', M(), ','), "A Studio,", true },
        { "Ctrl+Backspace deletes a word", K (K::backspaceKey, M::commandModifier, 0), "A ", true },
        { "Ctrl+A selects the field's text", K ('a', M::commandModifier, 'a'), "A Studio", true, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SettingsOpen open;
        ASSERT_NE (open.studio, nullptr);
        ASSERT_TRUE (open.main->isSettingsShown());
        ASSERT_TRUE (open.studio->hasKeyboardFocus (false));
        ASSERT_EQ (open.saved.contains ("A Studio"), true);

        EXPECT_TRUE (open.press (c.key));
        EXPECT_EQ (open.studio->getText(), c.text);
        EXPECT_EQ (open.main->isSettingsShown(), c.settingsShown);
        if (c.settingsShown)
        {
            EXPECT_EQ (open.studio->getHighlightedRegion().getLength(), c.selected);
        }
        EXPECT_EQ (open.main->getSettings().studioName, juce::String (c.text).trim()); // names are kept trimmed
        if (juce::String (c.text) == "A Studio")
        {
            EXPECT_EQ (AppSettings::file().loadFileAsString(), open.saved) << "the settings were saved again";
        }
    }
}

/** The sheet of a panel: the component its viewport shows. */
juce::Component* sheetOf (juce::Component& panel)
{
    for (auto* child : panel.getChildren())
        if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
            return viewport->getViewedComponent();
    return nullptr;
}

// In a 1280 x 720 window both sheets show every text whole: each fits the column it is drawn in,
// so none ends in an ellipsis. The pictures are left for a person to look at.
TEST (MainComponentKeys, BothSheetsShowEveryTextWholeAt1280x720)
{
    test::TempHome home;
    MainComponent main (AuditionEngine::Output::none);
    main.setBounds (0, 0, 1280, 720);

    auto fits = [] (const juce::String& text, const juce::Font& font, int width) {
        return text.isEmpty() || font.getStringWidthFloat (text) <= static_cast<float> (width);
    };

    main.runCommand (commandid::shortcuts);
    ASSERT_TRUE (main.isShortcutsShown());
    ASSERT_TRUE (test::writePng (test::snapshot (main), "main_shortcuts_1280x720.png"));
    auto* keysSheet = sheetOf (main.getShortcutsPanel());
    ASSERT_NE (keysSheet, nullptr);
    const int keysWidth = keysSheet->getWidth();
    for (const auto& section : main.getShortcutsPanel().getSections())
        for (const auto& row : section.rows)
        {
            SCOPED_TRACE (row.label + ": " + row.text);
            EXPECT_TRUE (fits (row.label, tokens::mono (11.5f), 193));
            EXPECT_TRUE (fits (row.text, tokens::label (11.5f, false), keysWidth - 215 - 14));
        }

    main.runCommand (commandid::specReference);
    ASSERT_TRUE (main.isSpecReferenceShown());
    ASSERT_TRUE (test::writePng (test::snapshot (main), "main_spec_reference_1280x720.png"));
    auto* referenceSheet = sheetOf (main.getSpecReferencePanel());
    ASSERT_NE (referenceSheet, nullptr);
    const int referenceWidth = referenceSheet->getWidth();
    const auto columns = SheetPanel::columnsFor (referenceWidth);
    for (const auto& section : main.getSpecReferencePanel().getSections())
        for (const auto& row : section.rows)
        {
            SCOPED_TRACE (row.label);
            EXPECT_TRUE (fits (row.label, tokens::label (12.0f, false), columns.valueX - 22));
            EXPECT_TRUE (fits (row.text, tokens::mono (11.5f), columns.noteX - columns.valueX - 8));
            EXPECT_TRUE (fits (row.note, tokens::label (11.0f, false), referenceWidth - columns.noteX - 14));
        }
}

} // namespace
} // namespace kst::ui
