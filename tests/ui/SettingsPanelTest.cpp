#include "ui/SettingsPanel.h"
#include "io/FileLock.h"
#include "ui/KestrovaLookAndFeel.h"
#include "ui/Tokens.h"

#include "MessagePump.h"
#include "TempHome.h"
#include "UiTestUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kst::ui
{
namespace
{

template <typename ChildType>
std::vector<ChildType*> childrenOf (juce::Component& parent)
{
    std::vector<ChildType*> found;
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ChildType*> (child))
            found.push_back (typed);
    return found;
}

template <typename ChildType>
ChildType* childWithBounds (juce::Component& parent, juce::Rectangle<int> bounds)
{
    for (auto* child : childrenOf<ChildType> (parent))
        if (child->getBounds() == bounds)
            return child;
    return nullptr;
}

juce::TextButton* buttonNamed (juce::Component& parent, const juce::String& text)
{
    for (auto* button : childrenOf<juce::TextButton> (parent))
        if (button->getButtonText() == text)
            return button;
    return nullptr;
}

juce::String fileBytes()
{
    return AppSettings::file().loadFileAsString();
}

/** A small real image in `format` (PNG unless told), written to `file`. */
juce::File writeLogo (const juce::File& file, bool jpeg = false)
{
    juce::Image image (juce::Image::RGB, 8, 8, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpg;
    juce::ImageFileFormat& format = jpeg ? static_cast<juce::ImageFileFormat&> (jpg) : png;
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && format.writeImageToStream (image, out)) << file.getFullPathName();
    return file;
}

// A panel at 1280 x 600 puts the card at (410, 140).
struct PanelFixture
{
    explicit PanelFixture (AppSettings& s)
        : panel (s)
    {
        panel.onChanged = [this] { ++changes; };
        panel.onClose = [this] { ++closes; };
        panel.setBounds (0, 0, 1280, 600);
    }

    void show()
    {
        panel.setVisible (true);
        test::dispatchPendingMessages();
    }

    juce::TextEditor& studio() { return *childWithBounds<juce::TextEditor> (panel, { 434, 208, 412, 30 }); }
    juce::TextEditor& engineer() { return *childWithBounds<juce::TextEditor> (panel, { 434, 266, 412, 30 }); }
    juce::Label& logoName() { return *childWithBounds<juce::Label> (panel, { 434, 324, 248, 28 }); }

    void click (const juce::String& text)
    {
        auto* button = buttonNamed (panel, text);
        ASSERT_NE (button, nullptr) << text;
        button->triggerClick();
        test::dispatchPendingMessages();
    }

    SettingsPanel panel;
    int changes = 0;
    int closes = 0;
};

TEST (SettingsPanel, CardIsCentredWithOffsetsRoundedTowardZero)
{
    const struct
    {
        int width, height, x, y;
    } cases[] = {
        { 1280, 600, 410, 140 },
        { 460, 320, 0, 0 },
        { 461, 321, 0, 0 },
        { 459, 319, 0, 0 }, // -1 / 2 is 0 toward zero (floor would give -1)
        { 300, 200, -80, -60 },
        { 301, 201, -79, -59 },
        { 0, 0, -230, -160 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + "x" + std::to_string (c.height));
        EXPECT_EQ (SettingsPanel::cardBounds (c.width, c.height), juce::Rectangle<int> (c.x, c.y, 460, 320));
    }
}

TEST (SettingsPanel, ChildrenSitOnTheCard)
{
    test::TempHome home;
    AppSettings settings;
    for (const auto size : { juce::Point<int> (1280, 600), juce::Point<int> (300, 200) })
    {
        SCOPED_TRACE (size.toString());
        SettingsPanel panel (settings);
        panel.setSize (size.x, size.y);
        const auto card = SettingsPanel::cardBounds (size.x, size.y);
        const int cx = card.getX(), cy = card.getY();

        const struct
        {
            const char* what;
            juce::Component* child;
            juce::Rectangle<int> bounds;
        } cases[] = {
            { "studio caption", childWithBounds<juce::Label> (panel, { cx + 24, cy + 52, 412, 16 }), {} },
            { "studio editor", childWithBounds<juce::TextEditor> (panel, { cx + 24, cy + 68, 412, 30 }), {} },
            { "engineer caption", childWithBounds<juce::Label> (panel, { cx + 24, cy + 110, 412, 16 }), {} },
            { "engineer editor", childWithBounds<juce::TextEditor> (panel, { cx + 24, cy + 126, 412, 30 }), {} },
            { "logo caption", childWithBounds<juce::Label> (panel, { cx + 24, cy + 168, 412, 16 }), {} },
            { "logo name", childWithBounds<juce::Label> (panel, { cx + 24, cy + 184, 248, 28 }), {} },
            { "hint", childWithBounds<juce::Label> (panel, { cx + 24, cy + 224, 412, 34 }), {} },
            { "Clear", buttonNamed (panel, "Clear"), { cx + 282, cy + 184, 64, 28 } },
            { "Choose...", buttonNamed (panel, "Choose..."), { cx + 352, cy + 184, 84, 28 } },
            { "Close", buttonNamed (panel, "Close"), { cx + 352, cy + 274, 84, 28 } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            ASSERT_NE (c.child, nullptr);
            if (! c.bounds.isEmpty())
            {
                EXPECT_EQ (c.child->getBounds(), c.bounds);
            }
        }

        const auto captions = childrenOf<juce::Label> (panel);
        ASSERT_GE (captions.size(), 3u);
        EXPECT_EQ (captions[0]->getText(), "STUDIO NAME");
        EXPECT_EQ (captions[1]->getText(), "ENGINEER NAME");
        EXPECT_EQ (captions[2]->getText(), "REPORT LOGO (PNG / JPEG)");
        EXPECT_EQ (captions[0]->findColour (juce::Label::textColourId), tokens::textDim);
    }
}

// Showing the panel loads the editors from the record; nothing is saved and onChanged stays quiet.
TEST (SettingsPanel, ShowingFillsTheEditorsWithoutSaving)
{
    test::TempHome home;
    const auto logo = writeLogo (home.file ("Logos/Lighthouse Logo.png"));

    AppSettings settings;
    settings.studioName = "Lighthouse Mastering";
    settings.engineerName = "Ann Brook";
    settings.logoPath = logo.getFullPathName();
    PanelFixture f (settings);
    EXPECT_TRUE (f.studio().isEmpty()) << "nothing loaded while hidden";

    f.show();
    EXPECT_EQ (f.studio().getText(), "Lighthouse Mastering");
    EXPECT_EQ (f.engineer().getText(), "Ann Brook");
    EXPECT_EQ (f.logoName().getText(), "Lighthouse Logo.png");
    EXPECT_EQ (f.logoName().findColour (juce::Label::textColourId), tokens::text);
    EXPECT_FALSE (AppSettings::file().exists());
    EXPECT_EQ (f.changes, 0);
    EXPECT_FALSE (f.panel.isShowingSaveFailure());

    // The owner changed the record while the panel was hidden: showing it again reloads.
    f.panel.setVisible (false);
    settings.studioName = "Harbour Room";
    settings.logoPath.clear();
    f.show();
    EXPECT_EQ (f.studio().getText(), "Harbour Room");
    EXPECT_EQ (f.logoName().getText(), "None");
    EXPECT_FALSE (AppSettings::file().exists());
    EXPECT_EQ (f.changes, 0);
}

// Every change of an editor's text saves at once: the file holds the trimmed text after each
// keystroke, with CRLF line ends and the keys in the order studio, engineer, logo.
TEST (SettingsPanel, EveryEditIsSavedTrimmedWhileTheEditorKeepsItsBlanks)
{
    test::TempHome home;
    AppSettings settings;
    PanelFixture f (settings);
    f.show();

    f.studio().setText ("  Lighthouse Mastering \t", true);
    test::dispatchPendingMessages();
    EXPECT_EQ (f.studio().getText(), "  Lighthouse Mastering \t");
    EXPECT_EQ (settings.studioName, "Lighthouse Mastering");
    EXPECT_EQ (AppSettings::load().studioName, "Lighthouse Mastering");
    EXPECT_EQ (f.changes, 1);

    const char* typed[] = { "A", "n", "n", " " };
    juce::String soFar;
    for (const auto* key : typed)
    {
        SCOPED_TRACE (std::string ("after '") + key + "'");
        f.engineer().insertTextAtCaret (key);
        test::dispatchPendingMessages();
        soFar += key;
        EXPECT_EQ (AppSettings::load().engineerName, soFar.trim());
    }
    EXPECT_EQ (f.changes, 5);
    EXPECT_EQ (f.engineer().getText(), "Ann ");

    const auto raw = fileBytes();
    EXPECT_TRUE (raw.contains ("\r\n"));
    EXPECT_EQ (raw.replace ("\r\n", "").indexOfChar ('\n'), -1) << "no bare line feed";
    const auto studioAt = raw.indexOf ("\"studio_name\"");
    const auto engineerAt = raw.indexOf ("\"engineer_name\"");
    const auto logoAt = raw.indexOf ("\"logo_path\"");
    EXPECT_GE (studioAt, 0);
    EXPECT_LT (studioAt, engineerAt);
    EXPECT_LT (engineerAt, logoAt);

    // Deleting everything saves empty texts.
    f.studio().setText ({}, true);
    test::dispatchPendingMessages();
    EXPECT_EQ (AppSettings::load().studioName, "");
    EXPECT_EQ (AppSettings::load().engineerName, "Ann");
    EXPECT_EQ (f.changes, 6);
}

TEST (SettingsPanel, ClearSavesAndCallsOnChangedEvenWithNoLogo)
{
    test::TempHome home;
    AppSettings settings;
    PanelFixture f (settings);
    f.show();
    ASSERT_FALSE (AppSettings::file().exists());

    f.click ("Clear");
    EXPECT_EQ (f.changes, 1);
    EXPECT_TRUE (AppSettings::file().existsAsFile());
    EXPECT_EQ (f.logoName().getText(), "None");

    settings.logoPath = "/nowhere/logo.png";
    f.click ("Clear");
    EXPECT_TRUE (settings.logoPath.isEmpty());
    EXPECT_EQ (AppSettings::load().logoPath, "");
    EXPECT_EQ (f.changes, 2);
    EXPECT_EQ (f.logoName().getText(), "None");
}

TEST (SettingsPanel, LogoCaptionNamesTheFileAndMarksAMissingOne)
{
    test::TempDir dir;
    const auto present = dir.file ("Studio Logo.jpeg");
    ASSERT_TRUE (present.create());
    ASSERT_TRUE (dir.file ("folder.png").createDirectory());

    const struct
    {
        const char* name;
        juce::String path, caption;
    } cases[] = {
        { "none", "", "None" },
        { "present", present.getFullPathName(), "Studio Logo.jpeg" },
        { "deleted since", dir.file ("gone.png").getFullPathName(), "gone.png (missing)" },
        { "a folder", dir.file ("folder.png").getFullPathName(), "folder.png (missing)" },
        { "relative path from an edited file", "logo.png", "logo.png (missing)" },
        { "trailing slash", "/srv/logos/", "logos (missing)" },
        { "root", "/", "/ (missing)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (SettingsPanel::logoCaption (c.path), c.caption);
    }
}

// The chooser's answer: a cancelled chooser changes nothing; a picked file is stored by its full
// path and saved. A file that later disappears shows as missing, with no alert window.
TEST (SettingsPanel, ChosenLogoIsStoredAndAMissingOneIsMarked)
{
    test::TempHome home;
    const auto logo = writeLogo (home.file ("logo.png"));

    AppSettings settings;
    PanelFixture f (settings);
    f.show();

    f.panel.logoChosen (juce::File());
    EXPECT_EQ (f.changes, 0);
    EXPECT_FALSE (AppSettings::file().exists());
    EXPECT_EQ (f.logoName().getText(), "None");

    f.panel.logoChosen (logo);
    EXPECT_EQ (settings.logoPath, logo.getFullPathName());
    EXPECT_EQ (AppSettings::load().logoPath, logo.getFullPathName());
    EXPECT_EQ (f.changes, 1);
    EXPECT_EQ (f.logoName().getText(), "logo.png");

    ASSERT_TRUE (logo.deleteFile());
    f.panel.setVisible (false);
    f.show();
    EXPECT_EQ (f.logoName().getText(), "logo.png (missing)");
    EXPECT_EQ (f.logoName().findColour (juce::Label::textColourId), tokens::warn);
    EXPECT_EQ (settings.logoPath, logo.getFullPathName()) << "the path is kept for the report to decide";
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);
    EXPECT_EQ (f.changes, 1);
}

bool hasColourNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test::channelDistance (image.getPixelAt (x, y), colour) <= 40)
                return true;
    return false;
}

// A logo the report cannot use is not shown as if it were fine: its name turns to the warn
// colour and the reason stands where the hint was; a usable one leaves the hint in place.
TEST (SettingsPanel, ALogoTheReportLeavesOutIsNamedWithTheReason)
{
    KestrovaLookAndFeel lnf;
    test::TempHome home;
    // A file that begins with `start` (raw bytes), made `size` bytes long (sparse).
    const auto sized = [&home] (const char* name, const std::string& start, juce::int64 size) {
        const auto file = home.file (name);
        EXPECT_TRUE (start.empty() ? file.create().wasOk() : file.replaceWithData (start.data(), start.size()));
        EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0);
        return file.getFullPathName();
    };
    const auto pipe = home.file ("pipe.png").getFullPathName();
    ASSERT_EQ (::mkfifo (pipe.toRawUTF8(), 0600), 0);

    const struct
    {
        const char* name;
        juce::String path;
        juce::String note; ///< empty: the logo is used
    } cases[] = {
        { "a PNG", writeLogo (home.file ("studio.png")).getFullPathName(), {} },
        { "a JPEG", writeLogo (home.file ("studio.jpg"), true).getFullPathName(), {} },
        { "exactly 4 MiB", sized ("big.png", "\x89PNG\r\n\x1a\n", 4194304), {} },
        { "text named .png", sized ("notes.png", "just some text in a file", 24), "it is not a PNG or JPEG image" },
        { "an SVG", sized ("vector.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>", 40),
          "it is not a PNG or JPEG image" },
        { "60 MB", sized ("poster.png", "\x89PNG\r\n\x1a\n", 60000000), "it is 57.2 MiB; a logo may be 4 MiB at most" },
        { "empty", sized ("empty.png", "", 0), "the file is empty" },
        { "missing", home.file ("gone.png").getFullPathName(), "there is no file at this path" },
        // Looked at without opening it for a read that would wait for a writer.
        { "a pipe", pipe, "it is not a regular file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AppSettings settings;
        settings.logoPath = c.path;
        PanelFixture f (settings);
        f.show();

        EXPECT_EQ (AppSettings::logoProblem (c.path), c.note);
        EXPECT_EQ (f.panel.getLogoNote(), c.note.isEmpty() ? juce::String() : "Left out of the report: " + c.note + ".");
        EXPECT_EQ (f.logoName().findColour (juce::Label::textColourId), c.note.isEmpty() ? tokens::text : tokens::warn);

        const auto image = test::snapshot (f.panel);
        const auto hintBox = juce::Rectangle<int> (434, 364, 412, 34);
        EXPECT_EQ (hasColourNear (image, hintBox, tokens::warn), c.note.isNotEmpty()) << "the reason in the hint's place";
        if (c.note.isNotEmpty())
        {
            ASSERT_TRUE (test::writePng (image, "settings_panel_logo_" + juce::String (c.name).replace (" ", "_") + ".png"));
        }
        EXPECT_EQ (f.changes, 0);
    }
}

// A regular file where the configuration folder should be makes every save fail.
TEST (SettingsPanel, AFailedSaveIsShownOnTheCardUntilASaveSucceeds)
{
    KestrovaLookAndFeel lnf;
    test::TempHome home;
    ASSERT_TRUE (home.file (".config").replaceWithText ("not a folder"));

    AppSettings settings;
    PanelFixture f (settings);
    f.show();
    EXPECT_FALSE (f.panel.isShowingSaveFailure()) << "showing saves nothing, so nothing failed";

    f.studio().setText ("Lighthouse", true);
    test::dispatchPendingMessages();
    EXPECT_TRUE (f.panel.isShowingSaveFailure());
    EXPECT_EQ (settings.studioName, "Lighthouse") << "the record keeps the edit";
    EXPECT_EQ (f.changes, 1) << "the owner still applies the branding";
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0) << "no alert window";

    const auto note = juce::Rectangle<int> (434, 414, 320, 28);
    const auto failed = test::snapshot (f.panel);
    ASSERT_TRUE (test::writePng (failed, "settings_panel_save_failed.png"));
    EXPECT_TRUE (hasColourNear (failed, note, tokens::fail));

    ASSERT_TRUE (home.file (".config").deleteFile());
    f.studio().setText ("Lighthouse Mastering", true);
    test::dispatchPendingMessages();
    EXPECT_FALSE (f.panel.isShowingSaveFailure());
    EXPECT_EQ (AppSettings::load().studioName, "Lighthouse Mastering");
    EXPECT_FALSE (hasColourNear (test::snapshot (f.panel), note, tokens::fail));
}

// A save that meets another window's lock never holds up the message thread: the edit returns
// at once with no failure shown, and the save is tried again until the lock is free, then merges.
// Only a lock still held after AppSettings::lockWaitMs is named on the card, with its real cause.
TEST (SettingsPanel, ASaveThatMeetsTheLockIsTriedAgainAndNamesTheLockOnlyIfItStays)
{
    KestrovaLookAndFeel lnf;
    test::TempHome home;
    ASSERT_TRUE (AppSettings::file().replaceWithText (R"({"studio_name": "", "engineer_name": "Eve", "logo_path": ""})"));
    auto settings = AppSettings::load();
    PanelFixture f (settings);
    f.show();

    {
        SCOPED_TRACE ("the lock goes while the save is retried");
        auto other = FileLock::tryTake (AppSettings::file().getParentDirectory(), FileLock::Target::folder);
        ASSERT_TRUE (other.isHeld());
        f.studio().setText ("Lighthouse", true);
        test::dispatchPendingMessages();
        EXPECT_TRUE (f.panel.isRetryingSave()) << "the edit returned with its save still to do";
        EXPECT_FALSE (f.panel.isShowingSaveFailure()) << "nothing failed yet";
        EXPECT_EQ (AppSettings::load().studioName, "");

        ASSERT_TRUE (AppSettings::file().replaceWithText (R"({"studio_name": "", "engineer_name": "Ann", "logo_path": ""})"));
        other.release();
        ASSERT_TRUE (test::pumpEachUntil ([&] { return ! f.panel.isRetryingSave(); }));
        EXPECT_FALSE (f.panel.isShowingSaveFailure());
        const auto stored = AppSettings::load();
        EXPECT_EQ (stored.studioName, "Lighthouse");
        EXPECT_EQ (stored.engineerName, "Ann") << "the retried save merged";
    }
    {
        SCOPED_TRACE ("the lock stays");
        auto other = FileLock::tryTake (AppSettings::file().getParentDirectory(), FileLock::Target::folder);
        ASSERT_TRUE (other.isHeld());
        f.studio().setText ("Lighthouse Mastering", true);
        test::dispatchPendingMessages();
        ASSERT_TRUE (test::pumpEachUntil ([&] { return ! f.panel.isRetryingSave(); }));
        EXPECT_EQ (f.panel.getSaveFailure(), "Not saved: settings.json is locked by another Kestrova window");
        EXPECT_EQ (AppSettings::load().studioName, "Lighthouse");

        other.release();
        f.studio().setText ("Lighthouse Mastering Ltd", true);
        test::dispatchPendingMessages();
        EXPECT_FALSE (f.panel.isShowingSaveFailure());
        EXPECT_EQ (AppSettings::load().studioName, "Lighthouse Mastering Ltd");
    }
}

// Settings that could not be read at start: the card says so, in the warn colour where a failed
// save would be shown, and after the first edit where the unreadable file was kept.
TEST (SettingsPanel, SettingsThatCouldNotBeReadAreNamedOnTheCard)
{
    KestrovaLookAndFeel lnf;
    test::TempHome home;
    ASSERT_TRUE (AppSettings::file().replaceWithText ("{\"studio_name\": \"Lighthouse Mast"));
    auto settings = AppSettings::load();
    ASSERT_TRUE (settings.readProblem.isNotEmpty());

    PanelFixture f (settings);
    f.show();
    EXPECT_EQ (f.panel.getReadNote(), settings.readNote());
    EXPECT_TRUE (f.panel.getReadNote().endsWith ("it is kept aside at the first edit"));
    const auto note = juce::Rectangle<int> (434, 414, 320, 28);
    const auto shown = test::snapshot (f.panel);
    ASSERT_TRUE (test::writePng (shown, "settings_panel_read_problem.png"));
    EXPECT_TRUE (hasColourNear (shown, note, tokens::warn));
    EXPECT_EQ (fileBytes(), "{\"studio_name\": \"Lighthouse Mast") << "showing writes nothing";

    f.studio().insertTextAtCaret ("L");
    test::dispatchPendingMessages();
    EXPECT_FALSE (f.panel.isShowingSaveFailure());
    EXPECT_TRUE (f.panel.getReadNote().endsWith ("kept as " + settings.keptAside.getFileName()));
    ASSERT_TRUE (test::writePng (test::snapshot (f.panel), "settings_panel_read_problem_kept.png"));
    EXPECT_EQ (settings.keptAside.loadFileAsString(), "{\"studio_name\": \"Lighthouse Mast");
    EXPECT_EQ (AppSettings::load().studioName, "L");
}

/** What the settings file holds: studio | engineer | logo. */
juce::String textsInFile()
{
    const auto parsed = juce::JSON::parse (fileBytes());
    return parsed["studio_name"].toString() + " | " + parsed["engineer_name"].toString() + " | "
           + parsed["logo_path"].toString();
}

/** Another window, started now, saves one field. */
void anotherWindowSaves (juce::String AppSettings::*field, const juce::String& text)
{
    auto other = AppSettings::load();
    other.*field = text;
    ASSERT_TRUE (other.save());
}

// Another window saves the settings while this one's panel is hidden or open: the panel shows
// what the file holds, and an edit here writes only its own field.
TEST (SettingsPanel, ThePanelShowsWhatAnotherWindowSaved)
{
    test::TempHome home;
    ASSERT_TRUE (AppSettings::file().replaceWithText (R"({"studio_name": "Harbour Room", "engineer_name": "Eve", "logo_path": ""})"));
    auto settings = AppSettings::load();
    PanelFixture f (settings);
    f.show();
    ASSERT_EQ (f.studio().getText(), "Harbour Room");

    // Saved while the panel was hidden: shown the next time it opens, and the owner's record
    // (title, header, report) follows.
    f.panel.setVisible (false);
    anotherWindowSaves (&AppSettings::studioName, "Lighthouse");
    f.show();
    EXPECT_EQ (f.studio().getText(), "Lighthouse");
    EXPECT_EQ (f.engineer().getText(), "Eve");
    EXPECT_EQ (settings.studioName, "Lighthouse");
    EXPECT_EQ (f.changes, 1) << "the owner applies the branding";
    EXPECT_EQ (textsInFile(), "Lighthouse | Eve | ") << "showing writes nothing";

    // Saved while it is open: its next look at the file shows it.
    anotherWindowSaves (&AppSettings::engineerName, "Ann");
    f.panel.refreshFromFile();
    EXPECT_EQ (f.engineer().getText(), "Ann");
    EXPECT_EQ (f.changes, 2);
    f.panel.refreshFromFile();
    EXPECT_EQ (f.changes, 2) << "nothing new, nothing said";

    // Saved again, and the engineer edited here before the panel looked: the studio editor,
    // not yet up to date, does not undo the other window's edit, and shows it after the save.
    anotherWindowSaves (&AppSettings::studioName, "Lighthouse Mastering");
    f.engineer().setText ("Ann Brook", true);
    test::dispatchPendingMessages();
    EXPECT_EQ (textsInFile(), "Lighthouse Mastering | Ann Brook | ");
    EXPECT_EQ (f.studio().getText(), "Lighthouse Mastering");
    EXPECT_EQ (settings.studioName, "Lighthouse Mastering");
}

TEST (SettingsPanel, CloseCallsOnCloseAndLeavesHidingToTheOwner)
{
    test::TempHome home;
    AppSettings settings;
    PanelFixture f (settings);
    f.show();
    f.click ("Close");
    EXPECT_EQ (f.closes, 1);
    EXPECT_TRUE (f.panel.isVisible());
    EXPECT_EQ (f.changes, 0);

    // No handler: nothing happens.
    f.panel.onClose = nullptr;
    f.click ("Close");
    EXPECT_EQ (f.closes, 1);
}

// Stands in for the session table under the panel: rows of text on the table's surface.
class Backdrop : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (tokens::surface);
        g.setFont (tokens::mono (12.0f));
        for (int row = 0; row * 24 < getHeight(); ++row)
        {
            if (row % 2 == 1)
            {
                g.setColour (tokens::surfaceAlt);
                g.fillRect (0, row * 24, getWidth(), 24);
            }
            g.setColour (tokens::text);
            g.drawText (juce::String (row + 1).paddedLeft ('0', 2) + "  Track title  -14.1 LUFS  -1.2 dBTP  PASS",
                        juce::Rectangle<int> (12, row * 24, getWidth() - 24, 24), juce::Justification::centredLeft);
        }
    }
};

TEST (SettingsPanel, SnapshotOverTheTableArea)
{
    KestrovaLookAndFeel lnf;
    test::TempHome home;
    const auto logo = writeLogo (home.file ("Lighthouse Logo.png"));

    AppSettings settings;
    settings.studioName = "Lighthouse Mastering";
    settings.logoPath = logo.getFullPathName();

    Backdrop backdrop;
    backdrop.setBounds (0, 0, 1280, 600);
    SettingsPanel panel (settings);
    backdrop.addChildComponent (panel);
    panel.setBounds (backdrop.getLocalBounds());
    panel.setVisible (true);
    test::dispatchPendingMessages();

    const auto image = test::snapshot (backdrop);
    ASSERT_TRUE (test::writePng (image, "settings_panel_1280x600.png"));

    // Outside the card the table shows through, dimmed by bg at 72 %.
    const auto dimmed = tokens::surface.interpolatedWith (tokens::bg, 0.72f);
    EXPECT_LE (test::channelDistance (image.getPixelAt (1270, 10), dimmed), 2);
    EXPECT_EQ (image.getPixelAt (420, 300), tokens::surface) << "inside the card";
    EXPECT_TRUE (hasColourNear (image, { 434, 158, 412, 24 }, tokens::text)) << "the title";

    // The hint wraps onto two lines in its box (364 to 398): ink near the box's top and bottom,
    // where one centred line (about 376 to 387) would leave none.
    const auto hint = tokens::surface.overlaidWith (tokens::textFaint);
    EXPECT_TRUE (hasColourNear (image, { 434, 366, 412, 7 }, hint)) << "first line";
    EXPECT_TRUE (hasColourNear (image, { 434, 389, 412, 6 }, hint)) << "second line";

    // Smaller than the card: the card is clipped, nothing else happens.
    panel.setBounds (0, 0, 300, 200);
    ASSERT_TRUE (test::writePng (test::snapshot (panel), "settings_panel_300x200.png"));
    settings.engineerName = "Ann Brook";
    panel.setVisible (false);
    panel.setVisible (true);
    ASSERT_TRUE (test::writePng (test::snapshot (backdrop), "settings_panel_small_over_table.png"));
    EXPECT_FALSE (AppSettings::file().exists());
}

} // namespace
} // namespace kst::ui
