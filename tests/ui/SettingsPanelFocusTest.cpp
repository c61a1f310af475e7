// The settings panel in a window of its own, for what needs the keyboard focus.

#include <gtest/gtest.h>

// The framework's X11 declarations are visible only with this set before its header, which
// comes after the test framework's (the X headers define words such as None and Bool); this
// file is kept out of the precompiled header for that reason.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/SettingsPanel.h"

#include "MessagePump.h"
#include "TempHome.h"

namespace kst::ui
{
namespace
{

juce::TextEditor* editorAt (juce::Component& parent, juce::Rectangle<int> bounds)
{
    for (auto* child : parent.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child); editor != nullptr && editor->getBounds() == bounds)
            return editor;
    return nullptr;
}

/** Another window, started now, saves one field. */
void anotherWindowSaves (juce::String AppSettings::*field, const juce::String& text)
{
    auto other = AppSettings::load();
    other.*field = text;
    ASSERT_TRUE (other.save());
}

// What another window saved into the field being typed in does not replace the typing; the
// field shows what the file holds once the caret has left it.
TEST (SettingsPanelFocus, TheFieldBeingEditedIsLeftAlone)
{
    auto* system = juce::XWindowSystem::getInstance();
    if (system == nullptr || system->getDisplay() == nullptr)
        FAIL() << "needs an X display (scripts/test.sh runs the GUI tests under xvfb-run)";

    // The framework ignores X errors only in an application of its own; on a server that no
    // window manager ever ran on, a new window's hints name atoms that do not exist yet.
    auto& x = *juce::X11Symbols::getInstance();
    struct IgnoredErrors
    {
        juce::X11Symbols& x;
        XErrorHandler previous = x.xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
        ~IgnoredErrors() { x.xSetErrorHandler (previous); }
    } ignoredErrors { x };

    test::TempHome home;
    auto settings = AppSettings::load();
    SettingsPanel panel (settings);
    int changes = 0;
    panel.onChanged = [&changes] { ++changes; };
    panel.setBounds (0, 0, 1280, 600);
    panel.addToDesktop (0);
    panel.setVisible (true);
    test::dispatchPendingMessages();

    // The card of a 1280 x 600 panel lies at (410, 140).
    auto* studio = editorAt (panel, { 434, 208, 412, 30 });
    auto* engineer = editorAt (panel, { 434, 266, 412, 30 });
    ASSERT_NE (studio, nullptr);
    ASSERT_NE (engineer, nullptr);

    ASSERT_TRUE (test::pumpEachUntil ([&] {
        studio->grabKeyboardFocus();
        return studio->hasKeyboardFocus (true);
    }));
    studio->insertTextAtCaret ("Light");
    test::dispatchPendingMessages();
    ASSERT_EQ (AppSettings::load().studioName, "Light");

    anotherWindowSaves (&AppSettings::studioName, "Harbour Room");
    anotherWindowSaves (&AppSettings::engineerName, "Ann");
    panel.refreshFromFile();
    EXPECT_EQ (studio->getText(), "Light") << "the caret is in it";
    EXPECT_EQ (engineer->getText(), "Ann");
    EXPECT_EQ (settings.studioName, "Harbour Room") << "the record holds what the file holds";

    ASSERT_TRUE (test::pumpEachUntil ([&] {
        engineer->grabKeyboardFocus();
        return engineer->hasKeyboardFocus (true);
    }));
    test::dispatchPendingMessages(); // the editor reports the lost focus asynchronously
    EXPECT_EQ (studio->getText(), "Harbour Room");

    // Typing on in the engineer's field writes that field only.
    engineer->moveCaretToEnd();
    engineer->insertTextAtCaret (" Brook");
    test::dispatchPendingMessages();
    const auto saved = AppSettings::load();
    EXPECT_EQ (saved.studioName, "Harbour Room");
    EXPECT_EQ (saved.engineerName, "Ann Brook");

    panel.removeFromDesktop();
    test::dispatchPendingMessages();
}

} // namespace
} // namespace kst::ui
