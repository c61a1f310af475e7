#include "app/HistoryBacklog.h"

#include "model/Json.h"
#include "model/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace kst::ui
{

namespace
{

constexpr const char* keepPrefix = "history-waiting-";
constexpr const char* keepExtension = ".json";
constexpr int keepFormat = 1;

/** The process id in a keep file's name, or -1 when the name is not one. */
int ownerOf (const juce::File& file)
{
    const auto name = file.getFileName();
    if (! name.startsWith (keepPrefix) || ! name.endsWith (keepExtension))
        return -1;

    const auto digits = name.substring (juce::String (keepPrefix).length(), name.length() - juce::String (keepExtension).length());
    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
        return -1;
    return digits.getIntValue();
}

/** True when no process has this id any more. This process counts as ended: it keeps its own
    file through this one backlog, so a file named for it is left from an earlier one. */
bool hasEnded (int pid)
{
    if (pid == static_cast<int> (::getpid()))
        return true;
    return ::kill (static_cast<pid_t> (pid), 0) != 0 && errno == ESRCH;
}

bool isSha256 (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

TrackRecord withoutDisplayArrays (TrackRecord record)
{
    record.overview.clear();
    record.overviewL.clear();
    record.overviewR.clear();
    record.spectrumBands.clear();
    record.momentaryLufs.clear();
    return record;
}

/** A waiting verdict as the keep file holds it: the file facts, the verdict and the notes. */
juce::var keptEntry (const HistoryStore::Write& write)
{
    TrackRecord kept;
    kept.file = write.record.file;
    kept.verdict = write.record.verdict;
    kept.notes = write.record.notes;

    auto* entry = new juce::DynamicObject();
    entry->setProperty ("profile", write.profileName);
    entry->setProperty ("record", json::toVar (kept));
    return entry;
}

/** The waiting verdicts of a keep file; false when it is no keep file (missing, not a regular
    file, too large, too deeply nested, not this format). Entries without a valid SHA-256 are
    left out. */
bool readKeepFile (const juce::File& file, std::vector<HistoryStore::Write>& out)
{
    juce::String text;
    if (! readTextFile (file, HistoryBacklog::maxKeepFileBytes, text))
        return false;

    juce::var root;
    if (json::parse (text, root).failed() || ! root.isObject())
        return false;
    const auto version = root.getProperty ("version", {});
    const auto verdicts = root.getProperty ("verdicts", {});
    const auto* list = verdicts.getArray();
    if (! version.isInt() || static_cast<int> (version) != keepFormat || list == nullptr)
        return false;

    for (const auto& item : *list)
    {
        if (! item.isObject())
            continue;
        auto record = json::fromVar (item.getProperty ("record", {}));
        if (! isSha256 (record.file.sha256))
            continue;
        out.push_back ({ std::move (record), item.getProperty ("profile", {}).toString(), true });
    }
    return true;
}

} // namespace

HistoryBacklog::HistoryBacklog (const juce::File& keepFileToUse)
    : keepFile (keepFileToUse)
{
    takeOverEndedRuns();
}

juce::File HistoryBacklog::keepFileBeside (const juce::File& historyFile)
{
    return historyFile.getSiblingFile (keepPrefix + juce::String (static_cast<int> (::getpid())) + keepExtension);
}

HistoryBacklog::Outcome HistoryBacklog::storeAnalyses (HistoryStore& store, std::vector<TrackRecord>& records,
                                                       const juce::String& profileName)
{
    std::vector<HistoryStore::Write> writes;
    writes.reserve (records.size());
    for (const auto& record : records)
        if (record.file.sha256.isNotEmpty())
            writes.push_back ({ withoutDisplayArrays (record), profileName, false });

    if (writes.empty())
        return Outcome::stored;

    // Behind what waits, without touching the database: the order holds, and a burst of
    // results costs no wait.
    if (! waiting.empty())
    {
        for (auto& write : writes)
            enqueue (std::move (write));
        return Outcome::waiting;
    }

    const auto outcome = writeNow (store, writes);
    if (outcome == Outcome::stored)
    {
        // The verdict and notes the rows hold come back into the records, in the same order.
        size_t next = 0;
        for (auto& record : records)
        {
            if (record.file.sha256.isEmpty())
                continue;
            record.verdict = writes[next].record.verdict;
            record.notes = writes[next].record.notes;
            ++next;
        }
    }
    else if (outcome == Outcome::waiting)
    {
        for (auto& write : writes)
            enqueue (std::move (write));
    }
    return outcome;
}

HistoryBacklog::Outcome HistoryBacklog::storeVerdict (HistoryStore& store, const TrackRecord& record,
                                                      const juce::String& profileName)
{
    if (record.file.sha256.isEmpty())
        return Outcome::notStored;

    std::vector<HistoryStore::Write> writes { { withoutDisplayArrays (record), profileName, true } };
    if (waiting.empty())
    {
        if (store.storeMany (writes))
            return Outcome::stored;
        // The caller says that this verdict holds for the session only; it is no analysis lost.
        if (! store.lastFailureIsTransient())
            return Outcome::notStored;
        waitReason = store.getLastReason();
    }

    enqueue (std::move (writes.front()));
    keepVerdicts();
    return Outcome::waiting;
}

std::vector<HistoryBacklog::Settled> HistoryBacklog::retry (HistoryStore& store)
{
    if (waiting.empty())
        return {};

    // storeMany leaves the entries as they were when it fails, so they can simply wait on.
    const bool keptVerdicts = verdictsWaiting > 0 || ! takenOver.isEmpty();
    std::vector<Settled> settled;
    if (store.storeMany (waiting))
    {
        // Per path and audio, what the session shows now: the last verdict set here, or what an
        // analysis kept from the row. An analysis that kept nothing leaves the session's own.
        std::map<juce::String, size_t> at;
        for (const auto& write : waiting)
        {
            const auto& record = write.record;
            if (! write.setsVerdict && record.verdict == Verdict::unset && record.notes.isEmpty())
                continue;
            const auto key = record.file.sha256 + "\n" + record.file.path;
            Settled state { record.file.path, record.file.sha256, record.verdict, record.notes };
            if (auto it = at.find (key); it != at.end())
                settled[it->second] = std::move (state);
            else
            {
                at.emplace (key, settled.size());
                settled.push_back (std::move (state));
            }
        }
        waitReason.clear();
    }
    else if (store.lastFailureIsTransient())
    {
        waitReason = store.getLastReason();
        return {};
    }
    else
    {
        notStored (store, size());
    }

    waiting.clear();
    lastForAudio.clear();
    verdictsWaiting = 0;
    if (keptVerdicts)
        keepVerdicts();
    return settled;
}

HistoryBacklog::Outcome HistoryBacklog::writeNow (HistoryStore& store, std::vector<HistoryStore::Write>& writes)
{
    if (store.storeMany (writes))
        return Outcome::stored;

    if (store.lastFailureIsTransient())
    {
        waitReason = store.getLastReason();
        return Outcome::waiting;
    }
    notStored (store, static_cast<int> (writes.size()));
    return Outcome::notStored;
}

void HistoryBacklog::notStored (const HistoryStore& store, int count)
{
    notStoredCount += count;
    notStoredReason = store.getLastReason();
}

void HistoryBacklog::enqueue (HistoryStore::Write write)
{
    const auto sha = write.record.file.sha256;

    // A new verdict for a track whose verdict is the last thing waiting for its audio replaces
    // it: nothing written in between could tell the two apart.
    if (auto it = lastForAudio.find (sha); it != lastForAudio.end() && write.setsVerdict)
    {
        auto& last = waiting[it->second];
        if (last.setsVerdict && last.record.file.path == write.record.file.path)
        {
            last = std::move (write);
            return;
        }
    }

    if (write.setsVerdict)
        ++verdictsWaiting;
    lastForAudio[sha] = waiting.size();
    waiting.push_back (std::move (write));
}

void HistoryBacklog::takeOverEndedRuns()
{
    const auto folder = keepFile.getParentDirectory();
    if (! folder.isDirectory())
        return;

    juce::Array<juce::File> candidates;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String (keepPrefix) + "*" + keepExtension,
                                                            juce::File::findFiles))
        candidates.add (entry.getFile());

    // Older runs first, so that a later run's verdict for the same audio is written last.
    std::sort (candidates.begin(), candidates.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getLastModificationTime() < b.getLastModificationTime();
    });

    for (const auto& file : candidates)
    {
        const bool own = file == keepFile;
        if (! own)
        {
            const int pid = ownerOf (file);
            if (pid <= 0 || ! hasEnded (pid))
                continue;
        }

        // A file that cannot be read is left as it is.
        std::vector<HistoryStore::Write> entries;
        if (! readKeepFile (file, entries))
            continue;
        for (auto& entry : entries)
            enqueue (std::move (entry));
        if (! own)
            takenOver.add (file);
    }

    if (! takenOver.isEmpty())
        keepVerdicts();
}

void HistoryBacklog::keepVerdicts()
{
    if (verdictsWaiting == 0)
    {
        if (keepFile.existsAsFile() && ! keepFile.deleteFile())
        {
            keepFailure = keepFile.getFullPathName();
            return;
        }
        keepFailure.clear();
        forgetTakenOverFiles();
        return;
    }

    juce::Array<juce::var> list;
    for (const auto& write : waiting)
        if (write.setsVerdict)
            list.add (keptEntry (write));

    auto* root = new juce::DynamicObject();
    root->setProperty ("version", keepFormat);
    root->setProperty ("verdicts", list);

    if (! replaceFileWithText (keepFile, juce::JSON::toString (juce::var (root))))
    {
        keepFailure = keepFile.getFullPathName();
        return;
    }
    keepFailure.clear();
    forgetTakenOverFiles();
}

void HistoryBacklog::forgetTakenOverFiles()
{
    // Their verdicts are in this run's file, or stored: left in place, they would be taken
    // over again at the next start and could replace newer verdicts.
    for (int i = takenOver.size(); --i >= 0;)
    {
        if (takenOver[i].deleteFile())
            takenOver.remove (i);
        else
            keepFailure = takenOver[i].getFullPathName();
    }
}

} // namespace kst::ui
