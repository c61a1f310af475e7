/*
 * Tests the scratch helpers through the files they leave on disk. makePrivateFolder makes a folder
 * under TMPDIR and a record in folders::inProgressRecords that holds its path;
 * makePartialFileBeside does the same for an empty file beside a target; forget deletes only the
 * record. removeLeftovers reads every record, deletes the items of runs it can show have ended and
 * returns how many items it deleted. The fixture points TMPDIR and the program folder at
 * test-owned folders, so the record folder starts empty in each test.
 */
#include "io/ScratchFiles.h"

#include "io/ProgramFolders.h"

#include "EnvGuard.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

namespace kst
{
namespace
{

/** This process's start time, as the records name it (field 22 of /proc/self/stat). */
juce::String ownStartTime()
{
    // The command name in parentheses may hold spaces, so the split starts after the last ")"; the
    // first token there is field 3, which puts field 22 at index 19.
    juce::StringArray fields;
    fields.addTokens (juce::File ("/proc/self/stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), " ", {});
    fields.removeEmptyStrings();
    return fields[19];
}

juce::Array<juce::File> records()
{
    // Non-recursive, files and folders alike, so a stray folder in the record folder also shows up
    // in the count.
    return folders::inProgressRecords().findChildFiles (juce::File::findFilesAndDirectories, false, "*");
}

int modeOf (const juce::File& f)
{
    struct stat st
    {
    };
    // Masks the type bits off but keeps setuid, setgid and sticky, so 0700 means exactly that; a
    // failed stat gives -1, which never equals a real mode.
    return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? static_cast<int> (st.st_mode & 07777) : -1;
}

/** A program folder and a temporary-files folder of the test's own. */
class ScratchFilesTest : public ::testing::Test
{
protected:
    // Members are set up in declaration order: scratch must exist before tmp, and tmp is made
    // before TMPDIR is pointed at it.
    test::TempHome home;
    test::TempDir scratch;
    juce::File tmp = scratch.file ("tmp");
    // Kept rather than asserted here, because a fixture initialiser cannot use ASSERT; each test
    // checks it first.
    bool madeTmp = tmp.createDirectory().wasOk();
    test::EnvGuard tmpDir { "TMPDIR", tmp.getFullPathName() };
};

TEST_F (ScratchFilesTest, ItemsAreRecordedWhileTheyExist)
{
    ASSERT_TRUE (madeTmp);
    for (const auto* prefix : { scratch::previewFolderPrefix, scratch::renderFolderPrefix })
    {
        SCOPED_TRACE (prefix);
        const auto folder = scratch::makePrivateFolder (prefix);
        ASSERT_TRUE (folder.isDirectory());
        EXPECT_EQ (folder.getParentDirectory(), tmp);
        EXPECT_TRUE (folder.getFileName().startsWith (prefix));
        // The name is the prefix followed by 16 more characters.
        EXPECT_EQ (folder.getFileName().length(), juce::String (prefix).length() + 16);
        EXPECT_EQ (modeOf (folder), 0700);

        // One record, named after this process, holding the folder's path.
        const auto held = records();
        ASSERT_EQ (held.size(), 1);
        // A record name starts with pid, then start time, each followed by "-"; the rest of the
        // name is not checked here.
        EXPECT_TRUE (held[0].getFileName().startsWith (juce::String (::getpid()) + "-" + ownStartTime() + "-"));
        EXPECT_EQ (held[0].loadFileAsString(), folder.getFullPathName() + "\n");

        ASSERT_TRUE (folder.deleteRecursively());
        // Forgetting only after the folder is gone mirrors the normal order; the record folder is
        // then empty again.
        scratch::forget (folder);
        EXPECT_TRUE (records().isEmpty());
    }

    const auto target = scratch.file ("out/report.pdf");
    // The target's folder does not exist yet, so no partial file can be made and an empty File
    // comes back.
    EXPECT_EQ (scratch::makePartialFileBeside (target), juce::File()) << "no such folder";
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    const auto part = scratch::makePartialFileBeside (target);
    ASSERT_TRUE (part.existsAsFile());
    EXPECT_EQ (part.getSize(), 0);
    EXPECT_EQ (part.getParentDirectory(), target.getParentDirectory());
    // The hidden name carries the target's stem, "report" for report.pdf.
    EXPECT_TRUE (part.getFileName().startsWith (".kestrova-report-"));
    EXPECT_TRUE (part.getFileName().endsWith (".part"));
    ASSERT_EQ (records().size(), 1);
    EXPECT_EQ (records()[0].loadFileAsString(), part.getFullPathName() + "\n");
    scratch::forget (part);
    EXPECT_TRUE (records().isEmpty());
    EXPECT_TRUE (part.existsAsFile()) << "forgetting leaves the item to the caller";
}

TEST_F (ScratchFilesTest, OnlyWhatEndedRunsCertainlyLeftIsRemoved)
{
    ASSERT_TRUE (madeTmp);
    // Same pid but start time 1, which cannot match this process, so removeLeftovers must judge
    // the run ended despite the pid being alive.
    const auto ended = juce::String (::getpid()) + "-1";                   // this id, another start: ended
    // Matches this process on both pid and start time, so the run counts as still going.
    const auto running = juce::String (::getpid()) + "-" + ownStartTime(); // this very process
    ASSERT_TRUE (folders::inProgressRecords().createDirectory());

    const auto hex = juce::String ("0123456789abcdef");
    const auto elsewhere = scratch.file ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());

    struct Case
    {
        const char* name;
        juce::String owner;
        std::function<juce::File()> make; ///< makes the item and returns its path
        bool removed;
    };
    // Gives each folder a nested subfolder and a file, so removal has to be recursive.
    const auto folderWithContent = [&] (const juce::String& name) {
        const auto f = tmp.getChildFile (name);
        f.getChildFile ("profile/Default").createDirectory();
        f.getChildFile ("preview.wav").replaceWithText ("audio");
        return f;
    };
    const Case cases[] = {
        { "a preview folder of an ended run", ended, [&] { return folderWithContent (scratch::previewFolderPrefix + hex); }, true },
        { "a render folder of an ended run", ended, [&] { return folderWithContent (scratch::renderFolderPrefix + hex); }, true },
        { "a partial PDF of an ended run", ended,
          [&] {
              const auto f = elsewhere.getChildFile (".kestrova-report-" + hex + ".part");
              f.replaceWithText ("%PDF-1.4 half");
              return f;
          },
          true },
        { "a folder of a running program", running,
          [&] { return folderWithContent (scratch::previewFolderPrefix + hex.replace ("0", "1")); }, false },
        { "a path not named like ours", ended,
          [&] {
              const auto f = elsewhere.getChildFile ("album master.wav");
              f.replaceWithText ("the engineer's");
              return f;
          },
          false },
        { "a link named like ours", ended,
          [&] {
              // A symbolic link to elsewhere, named like a render folder; removing it must not
              // reach elsewhere's contents.
              const auto f = tmp.getChildFile (scratch::renderFolderPrefix + hex.replace ("a", "b"));
              EXPECT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0);
              return f;
          },
          false },
        { "a file named like a folder of ours", ended,
          [&] {
              // A plain file under a folder prefix: only directories of that name qualify.
              const auto f = tmp.getChildFile (scratch::previewFolderPrefix + hex.replace ("b", "c"));
              f.replaceWithText ("x");
              return f;
          },
          false },
        { "a folder of another user", ended,
          [&] {
              const auto f = folderWithContent (scratch::previewFolderPrefix + hex.replace ("c", "d"));
              // Gives the folder to the user id one above this process's effective id, so its
              // owner differs from the caller.
              EXPECT_EQ (::chown (f.getFullPathName().toRawUTF8(), ::geteuid() + 1, static_cast<gid_t> (-1)), 0);
              return f;
          },
          false },
        { "a name with a wrong tail", ended, [&] { return folderWithContent (scratch::previewFolderPrefix + juce::String ("XYZ")); }, false },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        // Cases run in order and all items share tmp or elsewhere, so each case varies the hex
        // tail to keep its name apart.
        const auto item = c.make();
        ASSERT_TRUE (item.exists() || item.isSymbolicLink()) << c.name;
        ASSERT_TRUE (folders::inProgressRecords().getChildFile (c.owner + "-" + juce::String (++n)).replaceWithText (item.getFullPathName() + "\n"));
    }
    // A record whose item has gone already, one that is no record at all, and a relative path.
    ASSERT_TRUE (folders::inProgressRecords().getChildFile (ended + "-gone").replaceWithText (tmp.getChildFile (scratch::renderFolderPrefix + hex.replace ("1", "9")).getFullPathName()));
    // Not named like a record, so it is left as it is.
    ASSERT_TRUE (folders::inProgressRecords().getChildFile ("notes.txt").replaceWithText ("mine"));
    // A relative path is not resolved against anything, so its item is not deleted even though a
    // folder of that name existed.
    ASSERT_TRUE (folders::inProgressRecords().getChildFile (ended + "-relative").replaceWithText (scratch::previewFolderPrefix + hex));

    // Three: the ended preview folder, render folder and partial file. The gone item, relative
    // path, link, file, foreign-owned folder and wrong tail delete nothing.
    EXPECT_EQ (scratch::removeLeftovers(), 3);

    n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto record = folders::inProgressRecords().getChildFile (c.owner + "-" + juce::String (++n));
        // Records of ended runs are dropped even when their items were kept, so a refused item is
        // not retried next start.
        EXPECT_EQ (record.exists(), c.owner == running) << "a running program keeps its records; the others go";
    }
    EXPECT_TRUE (tmp.getChildFile (scratch::previewFolderPrefix + hex.replace ("0", "1")).isDirectory());
    EXPECT_TRUE (elsewhere.getChildFile ("album master.wav").existsAsFile());
    EXPECT_TRUE (elsewhere.isDirectory()) << "the link's target is untouched";
    EXPECT_TRUE (tmp.getChildFile (scratch::renderFolderPrefix + hex.replace ("a", "b")).isSymbolicLink());
    EXPECT_TRUE (tmp.getChildFile (scratch::previewFolderPrefix + hex.replace ("b", "c")).existsAsFile());
    EXPECT_TRUE (tmp.getChildFile (scratch::previewFolderPrefix + hex.replace ("c", "d")).getChildFile ("preview.wav").existsAsFile());
    EXPECT_TRUE (tmp.getChildFile (scratch::previewFolderPrefix + juce::String ("XYZ")).isDirectory());
    EXPECT_FALSE (tmp.getChildFile (scratch::previewFolderPrefix + hex).exists());
    EXPECT_FALSE (tmp.getChildFile (scratch::renderFolderPrefix + hex).exists());
    EXPECT_FALSE (elsewhere.getChildFile (".kestrova-report-" + hex + ".part").exists());
    // A record whose item is already gone is still cleared.
    EXPECT_FALSE (folders::inProgressRecords().getChildFile (ended + "-gone").exists());
    EXPECT_FALSE (folders::inProgressRecords().getChildFile (ended + "-relative").exists());
    EXPECT_TRUE (folders::inProgressRecords().getChildFile ("notes.txt").existsAsFile());

    // A second start finds nothing more to do.
    EXPECT_EQ (scratch::removeLeftovers(), 0);
}

// The program folder may be a home folder shared by several machines: a process id says
// something only on the machine and boot that gave it, so a leftover of another host or boot is
// left alone (its owner may be writing it right now); records from before records named their
// machine are judged as they always were.
TEST_F (ScratchFilesTest, LeftoversOfAnotherMachineOrBootAreLeftAlone)
{
    // The fixture's folders are needed here just as in the tests above.
    ASSERT_TRUE (madeTmp);
    const auto bootId = juce::File ("/proc/sys/kernel/random/boot_id").loadFileAsString().trim().removeCharacters ("-");
    char hostName[256] {};
    // Without a boot id and a host name a record cannot name its machine, so the test cannot run.
    if (bootId.length() != 32 || ::gethostname (hostName, sizeof (hostName) - 1) != 0 || hostName[0] == 0)
        GTEST_SKIP() << "this machine cannot name itself";
    // Group size 0 gives the bytes of the name as hex digits with no separators between them.
    const auto hex = [] (const char* text) { return juce::String::toHexString (text, static_cast<int> (std::strlen (text)), 0); };
    const auto host = hex (hostName);

    // This process names its records after its machine.
    {
        const auto folder = scratch::makePrivateFolder (scratch::previewFolderPrefix);
        ASSERT_TRUE (folder.isDirectory());
        const auto held = records();
        ASSERT_EQ (held.size(), 1);
        // Records now carry pid, start time, boot id and hex host name, in that order, each
        // followed by "-".
        EXPECT_TRUE (held[0].getFileName().startsWith (juce::String (::getpid()) + "-" + ownStartTime() + "-" + bootId + "-" + host + "-"))
            << held[0].getFileName();
        ASSERT_TRUE (folder.deleteRecursively());
        scratch::forget (folder);
    }

    const auto pid = juce::String (::getpid());
    // The other boot id only has to differ from the real one, so all f's are used if the real one
    // happens to equal the literal.
    const auto otherBoot = juce::String ("0123456789abcdef0123456789abcdef") == bootId ? juce::String ("f").paddedLeft ('f', 32)
                                                                                       : juce::String ("0123456789abcdef0123456789abcdef");
    const auto otherHost = hex ("another-studio-machine") == host ? hex ("yet-another-machine") : hex ("another-studio-machine");
    struct Case
    {
        const char* name;
        juce::String owner;
        bool removed;
    };
    // Only two cases are on this machine and boot and ended; the machine-less record is judged by
    // pid and start time alone.
    const std::vector<Case> cases = {
        { "this machine and boot, an ended run", pid + "-1-" + bootId + "-" + host, true },
        { "this machine and boot, this very process", pid + "-" + ownStartTime() + "-" + bootId + "-" + host, false },
        { "another host with the same boot id", pid + "-1-" + bootId + "-" + otherHost, false },
        { "this host name on another boot", pid + "-1-" + otherBoot + "-" + host, false },
        { "another host and boot", pid + "-1-" + otherBoot + "-" + otherHost, false },
        { "an earlier run's record without its machine", pid + "-1", true },
    };

    ASSERT_TRUE (folders::inProgressRecords().createDirectory());
    std::vector<std::pair<juce::File, juce::File>> made; // item, record
    for (size_t i = 0; i < cases.size(); ++i)
    {
        // i = 0 gives "0000000000000001": 16 hex digits, the same length makePrivateFolder puts
        // after the prefix.
        const auto digits = juce::String::toHexString (static_cast<juce::int64> (i + 1)).paddedLeft ('0', 16);
        const auto item = tmp.getChildFile (scratch::renderFolderPrefix + digits);
        ASSERT_TRUE (item.getChildFile ("profile").createDirectory());
        const auto record = folders::inProgressRecords().getChildFile (cases[i].owner + "-" + digits);
        ASSERT_TRUE (record.replaceWithText (item.getFullPathName() + "\n"));
        made.emplace_back (item, record);
    }

    int expectedRemoved = 0;
    for (const auto& c : cases)
        expectedRemoved += c.removed ? 1 : 0;
    // Two here: the ended run on this machine and boot, and the record without its machine.
    EXPECT_EQ (scratch::removeLeftovers(), expectedRemoved);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        EXPECT_EQ (made[i].first.isDirectory(), ! cases[i].removed);
        // Records of other hosts or boots stay too, along with their items.
        EXPECT_EQ (made[i].second.existsAsFile(), ! cases[i].removed) << "a record left alone keeps its item's path";
    }
}

} // namespace
} // namespace kst
