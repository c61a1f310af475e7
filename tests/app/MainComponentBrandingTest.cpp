// The branding saved by an earlier run, seen through the main component: the window title and
// wordmark, the settings panel, the report credits, and an edit that keeps the other fields.

#include "app/MainComponent.h"

#include "app/MainLayout.h"
#include "app/ReportExport.h"
#include "ui/KestrovaLookAndFeel.h"
#include "ui/Tokens.h"

#include "MessagePump.h"
#include "TempHome.h"
#include "UiTestUtils.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

/** A small red PNG logo. */
juce::File writeLogo (const juce::File& file)
{
    juce::Image image (juce::Image::ARGB, 48, 24, true);
    juce::Graphics (image).fillAll (juce::Colours::darkred);
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

/** The settings file an earlier run left, written as bytes (not through AppSettings::save). */
void writeSavedBranding (const juce::File& logo)
{
    const auto json = juce::String ("{\r\n  \"studio_name\": \"Lighthouse Mastering\",\r\n  \"engineer_name\": \"Rowan Ashby\",\r\n"
                                    "  \"logo_path\": ")
                      + juce::JSON::toString (logo.getFullPathName()) + "\r\n}";
    ASSERT_TRUE (AppSettings::file().replaceWithText (json));
}

std::vector<juce::TextEditor*> editorsOf (juce::Component& parent)
{
    std::vector<juce::TextEditor*> found;
    for (auto* child : parent.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            found.push_back (editor);
    return found;
}

/** The main component inside a stand-in window, as the application holds it. */
struct Restarted
{
    Restarted()
    {
        window.setSize (1280, 860);
        main = std::make_unique<MainComponent> (AuditionEngine::Output::none);
        window.addAndMakeVisible (*main);
        main->setBounds (window.getLocalBounds());
        test::dispatchPendingMessages(); // the queued branding call
    }

    ~Restarted()
    {
        main.reset();
    }

    juce::Component window;
    std::unique_ptr<MainComponent> main;
};

TEST (MainComponentBranding, SavedBrandingIsShownAtStartAndKeptByAnEdit)
{
    test::TempHome home;
    const auto logo = writeLogo (home.file ("art/studio-logo.png"));
    writeSavedBranding (logo);

    Restarted run;
    auto& main = *run.main;

    // Window title and the settings record.
    EXPECT_EQ (run.window.getName(), "Lighthouse Mastering");
    EXPECT_EQ (main.getSettings().studioName, "Lighthouse Mastering");
    EXPECT_EQ (main.getSettings().engineerName, "Rowan Ashby");
    EXPECT_EQ (main.getSettings().logoPath, logo.getFullPathName());

    // The title strip carries the studio name: it differs from the plain strip of a start
    // without branding.
    {
        const juce::Rectangle<int> strip (0, 0, 1280, MainLayout::titleStripHeight);
        const auto branded = main.createComponentSnapshot (strip, true, 1.0f);
        test::TempHome plainHome;
        Restarted plain;
        EXPECT_EQ (plain.window.getName(), "Kestrova");
        const auto unbranded = plain.main->createComponentSnapshot (strip, true, 1.0f);
        int differing = 0;
        for (int y = 0; y < strip.getHeight(); ++y)
            for (int x = 0; x < strip.getWidth(); ++x)
                if (test::channelDistance (branded.getPixelAt (x, y), unbranded.getPixelAt (x, y)) > 40)
                    ++differing;
        EXPECT_GT (differing, 50);
    }

    // The report of this run carries the credits and the logo.
    const auto credits = ReportExport::makeCredits (main.getModel().profile.name, main.getSettings());
    EXPECT_EQ (credits.brandName, "Lighthouse Mastering");
    EXPECT_EQ (credits.engineerCredit, "Mastered by Rowan Ashby");
    EXPECT_TRUE (credits.logoUri.startsWith ("data:image/png;base64,"));

    // The settings panel shows the saved fields.
    main.toggleSettings();
    test::dispatchPendingMessages();
    ASSERT_TRUE (main.isSettingsShown());
    const auto editors = editorsOf (main.getSettingsPanel());
    ASSERT_EQ (editors.size(), 2u);
    EXPECT_EQ (editors[0]->getText(), "Lighthouse Mastering");
    EXPECT_EQ (editors[1]->getText(), "Rowan Ashby");
    bool logoNamed = false;
    for (auto* child : main.getSettingsPanel().getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            logoNamed = logoNamed || label->getText() == "studio-logo.png";
    EXPECT_TRUE (logoNamed);

    // One character typed in the studio field: the file keeps the engineer and the logo.
    editors[0]->moveCaretToEnd();
    editors[0]->insertTextAtCaret ("s");
    test::dispatchPendingMessages();
    const auto saved = AppSettings::load();
    EXPECT_EQ (saved.studioName, "Lighthouse Masterings");
    EXPECT_EQ (saved.engineerName, "Rowan Ashby");
    EXPECT_EQ (saved.logoPath, logo.getFullPathName());
    EXPECT_EQ (run.window.getName(), "Lighthouse Masterings");
}

// A settings file the program cannot read (cut short by a crash of the editor that wrote it,
// say): the window starts plain but says so in the status line, and the first keystroke in the
// settings panel keeps that file aside, whole, instead of replacing it with one field.
TEST (MainComponentBranding, UnreadableSettingsAreSaidAndNeverReplacedWithLess)
{
    test::TempHome home;
    const juce::String cutShort = "{\r\n  \"studio_name\": \"Lighthouse Mastering\",\r\n  \"engineer_name\": \"Rowan";
    ASSERT_TRUE (AppSettings::file().replaceWithText (cutShort, false, false, nullptr));

    Restarted run;
    auto& main = *run.main;
    EXPECT_EQ (run.window.getName(), "Kestrova");
    EXPECT_TRUE (main.getStatusText().contains ("Settings NOT read - " + AppSettings::file().getFullPathName()))
        << main.getStatusText();

    main.toggleSettings();
    test::dispatchPendingMessages();
    EXPECT_TRUE (main.getSettingsPanel().getReadNote().startsWith ("settings.json could not be read"));
    const auto editors = editorsOf (main.getSettingsPanel());
    ASSERT_EQ (editors.size(), 2u);
    editors[0]->insertTextAtCaret ("L");
    test::dispatchPendingMessages();

    const auto aside = main.getSettings().keptAside;
    ASSERT_TRUE (aside.existsAsFile());
    EXPECT_EQ (aside.loadFileAsString(), cutShort);
    EXPECT_EQ (AppSettings::load().studioName, "L");
    EXPECT_FALSE (main.getStatusText().contains ("Settings NOT read")) << "kept aside: nothing is lost any more";
}

// The window after a restart with saved branding, for a person to look at.
TEST (MainComponentBranding, SnapshotAfterARestart)
{
    test::TempHome home;
    writeSavedBranding (writeLogo (home.file ("art/studio-logo.png")));

    Restarted run;
    run.main->loadProfilesFrom (juce::File (KST_SOURCE_DIR).getChildFile ("resources/profiles"));
    const auto image = test::snapshot (*run.main);
    EXPECT_TRUE (test::writePng (image, "main-window-branded-restart.png"));

    // The studio name is drawn in the text colour in the middle of the title strip, nowhere
    // near its ends; and dim under the big wordmark of the empty window.
    const int w = image.getWidth();
    const int strip = MainLayout::titleStripHeight - 1;
    EXPECT_GT (test::pixelsNear (image, { w / 2 - 160, 0, 320, strip }, tokens::text, 24), 40);
    EXPECT_EQ (test::pixelsNear (image, { 0, 0, w / 2 - 220, strip }, tokens::text, 24), 0);
    EXPECT_EQ (test::pixelsNear (image, { w / 2 + 220, 0, w / 2 - 220, strip }, tokens::text, 24), 0);
    const int cy = image.getHeight() / 2;
    EXPECT_GT (test::pixelsNear (image, { w / 2 - 200, cy + 8, 400, 26 }, tokens::textDim, 24), 40);
    run.main->toggleSettings();
    test::dispatchPendingMessages();
    EXPECT_TRUE (test::writePng (test::snapshot (*run.main), "main-window-branded-settings.png"));
}

} // namespace
} // namespace kst::ui
