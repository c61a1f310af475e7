#include "app/HistoryBacklog.h"

#include "io/ScratchFiles.h"
#include "model/Json.h"
#include "model/TextFile.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace kst::ui
{

namespace
{

constexpr const char* keepPrefix = "history-waiting-";
constexpr const char* keepExtension = ".json";
constexpr int keepFormat = 1;

/** Why a held verdict can never land. */
constexpr const char* changedAgain = "the file changed again before the analysis of the version it was given to";

/** How much later than a keep file's last change a process of its id must have started not to
    be taken for its writer: file times may have whole-second resolution. */
constexpr juce::int64 modificationTimeSlackMs = 1000;

/** The owner a keep file's name gives: "<process id>-<start time>", or "<process id>" alone as
    earlier versions named it (start 0). False when the name is no keep file's. */
bool ownerOf (const juce::File& file, pid_t& pid, juce::uint64& start)
{
    const auto name = file.getFileName();
    if (! name.startsWith (keepPrefix) || ! name.endsWith (keepExtension))
        return false;

    const auto tag = name.substring (juce::String (keepPrefix).length(), name.length() - juce::String (keepExtension).length());
    const auto id = tag.upToFirstOccurrenceOf ("-", false, false);
    const auto started = tag.fromFirstOccurrenceOf ("-", false, false);
    const bool hasStart = tag.containsChar ('-');
    if (id.isEmpty() || id.length() > 9 || ! id.containsOnly ("0123456789"))
        return false;
    if (hasStart && (started.isEmpty() || started.length() > 19 || ! started.containsOnly ("0123456789")))
        return false;

    pid = static_cast<pid_t> (id.getIntValue());
    start = hasStart ? static_cast<juce::uint64> (started.getLargeIntValue()) : 0;
    return pid > 0 && (! hasStart || start > 0);
}

/** True when the run that wrote a keep file has ended. With a start time in the name, only
    that very process counts as the owner. A name without one (an earlier version's) is owned by
    a running process of that id only when it started before the file was last written: a
    process started later was given the id after the writer had ended. */
bool hasEnded (const juce::File& file, pid_t pid, juce::uint64 start)
{
    if (start != 0)
        return ! scratch::isRunning (pid, start);

    // This process keeps its own file through this one backlog, under a name with its start.
    if (pid == ::getpid() || ! scratch::isRunning (pid, 0))
        return true;
    const auto started = scratch::startedAtMs (pid);
    return started > 0 && started > file.getLastModificationTime().toMilliseconds() + modificationTimeSlackMs;
}

/** A verdict as the status line names it. */
juce::String verdictText (Verdict v)
{
    return v == Verdict::unset ? juce::String ("cleared") : juce::String (toString (v)).toUpperCase();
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
    entry->setProperty ("given", write.verdictGivenMs);
    entry->setProperty ("record", json::toVar (kept));
    return entry;
}

/** When a kept verdict was given; 0 (older than any known time) when the entry does not say, as
    in the files of earlier versions. */
juce::int64 givenTimeOf (const json::Value& entry)
{
    const auto& given = entry["given"];
    if (! given.isInt() && ! given.isInt64() && ! given.isDouble())
        return 0;
    const auto ms = static_cast<double> (given);
    return ms > 0.0 && ms < 9.0e15 ? static_cast<juce::int64> (ms) : 0;
}

// Every fact that tells a version of a file from another is kept with a held verdict: a fact
// added to FileFacts must be written and read here too, or no held verdict would ever match.
static_assert (sizeof (FileFacts) == 48, "keep every fact of FileFacts in heldEntry and heldFrom");

/** A held verdict as the keep file holds it. The facts are written as decimal texts: device and
    inode numbers may not fit a JSON number exactly. */
juce::var heldEntry (const HistoryBacklog::HeldVerdict& held)
{
    auto* facts = new juce::DynamicObject();
    facts->setProperty ("size", juce::String (held.facts.sizeBytes));
    facts->setProperty ("modified_ns", juce::String (held.facts.modifiedNs));
    facts->setProperty ("device", juce::String (held.facts.device));
    facts->setProperty ("inode", juce::String (held.facts.inode));
    facts->setProperty ("changed_ns", juce::String (held.facts.changedNs));

    auto* entry = new juce::DynamicObject();
    entry->setProperty ("path", held.path);
    entry->setProperty ("facts", facts);
    entry->setProperty ("verdict", juce::String (toString (held.verdict)));
    entry->setProperty ("given", held.givenMs);
    return entry;
}

/** A decimal text of at most 20 digits as a number; false for anything else. */
template <typename Number>
bool numberFrom (const json::Value& value, Number& out)
{
    const auto text = value.toString();
    if (! value.isString() || text.isEmpty() || text.length() > 20 || ! text.containsOnly ("0123456789"))
        return false;
    out = static_cast<Number> (std::strtoull (text.toRawUTF8(), nullptr, 10));
    return true;
}

/** A held verdict of a keep file; false when the entry is not one (no absolute path, facts that
    do not read, an unknown verdict). */
bool heldFrom (const json::Value& item, HistoryBacklog::HeldVerdict& out)
{
    const auto& path = item["path"];
    const auto& facts = item["facts"];
    const auto verdict = item["verdict"].toString();
    if (! path.isString() || ! path.toString().startsWithChar ('/') || ! facts.isObject())
        return false;

    HistoryBacklog::HeldVerdict held;
    held.path = path.toString();
    held.facts.exists = true;
    if (! numberFrom (facts["size"], held.facts.sizeBytes) || ! numberFrom (facts["modified_ns"], held.facts.modifiedNs)
        || ! numberFrom (facts["device"], held.facts.device) || ! numberFrom (facts["inode"], held.facts.inode)
        || ! numberFrom (facts["changed_ns"], held.facts.changedNs))
        return false;

    bool known = false;
    for (auto v : { Verdict::unset, Verdict::pass, Verdict::fix, Verdict::hold, Verdict::fail })
        if (verdict == toString (v))
        {
            held.verdict = v;
            known = true;
        }
    if (! known)
        return false;

    held.givenMs = givenTimeOf (item);
    out = std::move (held);
    return true;
}

/** The waiting verdicts of a keep file; false, with the reason in `why`, when it is no keep
    file (missing, not a regular file, too large, not JSON, too deeply nested, not this format).
    Entries without a valid SHA-256 are left out and counted in `leftOut`; the held verdicts go
    to `heldOut`, those that do not read counted in `heldLeftOut`. */
bool readKeepFile (const juce::File& file, std::vector<HistoryStore::Write>& out,
                   std::vector<HistoryBacklog::HeldVerdict>& heldOut, juce::String& why, int& leftOut, int& heldLeftOut)
{
    juce::String text;
    if (! readTextFile (file, HistoryBacklog::maxKeepFileBytes, text))
    {
        why = "not a readable file of at most " + juce::String (HistoryBacklog::maxKeepFileBytes / (1024 * 1024)) + " MB";
        return false;
    }

    json::Value root;
    if (const auto parsed = json::read (text, root); parsed.failed() || ! (root.isObject() || root.isArray()))
    {
        why = "cut short or damaged (" + (parsed.failed() ? parsed.getErrorMessage() : juce::String ("not a JSON object")) + ")";
        return false;
    }
    const auto& version = root["version"];
    const auto* list = root["verdicts"].getArray();
    if (! version.isInt() || static_cast<int> (version) != keepFormat || list == nullptr)
    {
        why = "not a file of waiting verdicts this version reads";
        return false;
    }

    for (const auto& item : *list)
    {
        auto record = json::fromValue (item["record"]);
        if (! (item.isObject() || item.isArray()) || ! isSha256 (record.file.sha256))
        {
            ++leftOut;
            continue;
        }
        HistoryStore::Write write { std::move (record), item["profile"].toString(), true };
        write.verdictGivenMs = givenTimeOf (item);
        out.push_back (std::move (write));
    }

    // Written by versions that hold verdicts for a new analysis; earlier ones have none.
    if (const auto* heldList = root["held"].getArray())
    {
        for (const auto& item : *heldList)
        {
            HistoryBacklog::HeldVerdict held;
            if (item.isObject() && heldFrom (item, held))
                heldOut.push_back (std::move (held));
            else
                ++heldLeftOut;
        }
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
    return historyFile.getSiblingFile (keepPrefix + scratch::ownerTag() + keepExtension);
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
                                                      const juce::String& profileName, juce::int64 givenMs,
                                                      Settled* passedOverFor)
{
    if (record.file.sha256.isEmpty())
        return Outcome::notStored;

    std::vector<HistoryStore::Write> writes { { withoutDisplayArrays (record), profileName, true } };
    writes.front().verdictGivenMs = givenMs;
    if (waiting.empty())
    {
        if (store.storeMany (writes))
        {
            if (! writes.front().passedOver)
                return Outcome::stored;
            const auto& holds = writes.front().record;
            passOver (record.file.path, record.verdict, holds.verdict);
            if (passedOverFor != nullptr)
                *passedOverFor = { holds.file.path, holds.file.sha256, holds.verdict, holds.notes };
            return Outcome::passedOver;
        }
        // The caller says that this verdict holds for the session only; it is no analysis lost.
        if (! store.lastFailureIsTransient())
            return Outcome::notStored;
        waitReason = store.getLastReason();
    }

    enqueue (std::move (writes.front()));
    keepVerdicts();
    return Outcome::waiting;
}

void HistoryBacklog::holdVerdict (HeldVerdict verdict)
{
    if (auto it = held.find (verdict.path); it != held.end() && it->second.givenMs > verdict.givenMs)
    {
        notTaken.push_back ({ fileNameOf (verdict.path) + " " + verdictText (verdict.verdict),
                              "a later verdict (" + verdictText (it->second.verdict) + ") waits for its new analysis" });
        return;
    }
    auto path = verdict.path;
    held[path] = std::move (verdict);
    keepVerdicts();
}

std::optional<HistoryBacklog::HeldVerdict> HistoryBacklog::takeHeldFor (const juce::String& path, const FileFacts& analysed,
                                                                        const FileFacts& now)
{
    const auto it = held.find (path);
    if (it == held.end())
        return {};

    // Another version's analysis: the held one's may still follow while the file is that version.
    if (it->second.facts != analysed && it->second.facts == now)
        return {};

    auto verdict = std::move (it->second);
    held.erase (it);
    keepVerdicts();
    if (verdict.facts == analysed)
        return verdict;

    notTaken.push_back ({ fileNameOf (path) + " " + verdictText (verdict.verdict), changedAgain });
    return {};
}

std::optional<HistoryBacklog::HeldVerdict> HistoryBacklog::dropHeld (const juce::String& path)
{
    const auto it = held.find (path);
    if (it == held.end())
        return {};
    auto verdict = std::move (it->second);
    held.erase (it);
    keepVerdicts();
    return verdict;
}

std::vector<HistoryBacklog::Settled> HistoryBacklog::retry (HistoryStore& store)
{
    if (waiting.empty())
        return {};

    // storeMany leaves the entries as they were when it fails, so they can simply wait on.
    const bool keptVerdicts = verdictsWaiting > 0 || ! takenOver.isEmpty();
    std::vector<Verdict> meant;
    meant.reserve (waiting.size());
    for (const auto& write : waiting)
        meant.push_back (write.record.verdict);

    std::vector<Settled> settled;
    if (store.storeMany (waiting))
    {
        for (size_t i = 0; i < waiting.size(); ++i)
            if (waiting[i].passedOver)
                passOver (waiting[i].record.file.path, meant[i], waiting[i].record.verdict);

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

void HistoryBacklog::passOver (const juce::String& path, Verdict given, Verdict later)
{
    notTaken.push_back ({ fileNameOf (path) + " " + verdictText (given), "a later verdict (" + verdictText (later) + ") is in the history" });
}

juce::String HistoryBacklog::notTakenWarning() const
{
    if (notTaken.empty())
        return {};
    juce::StringArray parts;
    for (const auto& n : notTaken)
        parts.add (n.what + ": " + n.why);
    return "Verdicts NOT taken - " + parts.joinIntoString ("; ");
}

void HistoryBacklog::enqueue (HistoryStore::Write write)
{
    const auto sha = write.record.file.sha256;

    // A new verdict for a track whose verdict is the last thing waiting for its audio replaces
    // it, unless it was given before that one: nothing written in between could tell the two
    // apart.
    if (auto it = lastForAudio.find (sha); it != lastForAudio.end() && write.setsVerdict)
    {
        auto& last = waiting[it->second];
        if (last.setsVerdict && last.record.file.path == write.record.file.path)
        {
            if (write.verdictGivenMs >= last.verdictGivenMs)
                last = std::move (write);
            else
                passOver (write.record.file.path, write.record.verdict, last.record.verdict);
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

    // Older files first: the verdicts of earlier versions' files carry no time of their own,
    // and keep this order among themselves below.
    std::sort (candidates.begin(), candidates.end(), [] (const juce::File& a, const juce::File& b) {
        const auto ta = a.getLastModificationTime(), tb = b.getLastModificationTime();
        return ta != tb ? ta < tb : a.getFileName() < b.getFileName();
    });

    std::vector<HistoryStore::Write> entries;
    std::vector<HeldVerdict> heldEntries;
    for (const auto& file : candidates)
    {
        const bool own = file == keepFile;
        if (! own)
        {
            pid_t pid = 0;
            juce::uint64 start = 0;
            if (! ownerOf (file, pid, start) || ! hasEnded (file, pid, start))
                continue;
        }

        // A file that cannot be read is left as it is, and said.
        juce::String why;
        int leftOut = 0, heldLeftOut = 0;
        if (! readKeepFile (file, entries, heldEntries, why, leftOut, heldLeftOut))
        {
            notTaken.push_back ({ file.getFullPathName(), why });
            continue;
        }
        if (leftOut > 0)
            notTaken.push_back ({ file.getFullPathName(), juce::String (leftOut) + " without a valid SHA-256 left out" });
        if (heldLeftOut > 0)
            notTaken.push_back ({ file.getFullPathName(), juce::String (heldLeftOut) + " held without a readable path, file facts or verdict left out" });
        if (! own)
            takenOver.add (file);
    }

    // Oldest verdict first, whichever file holds it, so that the newest for an audio lands last.
    std::stable_sort (entries.begin(), entries.end(), [] (const HistoryStore::Write& a, const HistoryStore::Write& b) {
        return a.verdictGivenMs < b.verdictGivenMs;
    });
    for (auto& entry : entries)
        enqueue (std::move (entry));

    std::stable_sort (heldEntries.begin(), heldEntries.end(), [] (const HeldVerdict& a, const HeldVerdict& b) {
        return a.givenMs < b.givenMs;
    });
    for (auto& entry : heldEntries)
        takeOverHeld (std::move (entry));

    if (! takenOver.isEmpty())
        keepVerdicts();
}

void HistoryBacklog::takeOverHeld (HeldVerdict verdict)
{
    // The analysis of a file that is no longer the version the verdict was given to can never
    // land; while it still is, the verdict waits for that analysis in this run.
    if (FileFacts::of (verdict.path) != verdict.facts)
    {
        notTaken.push_back ({ fileNameOf (verdict.path) + " " + verdictText (verdict.verdict), changedAgain });
        return;
    }
    if (auto it = held.find (verdict.path); it != held.end() && it->second.givenMs > verdict.givenMs)
        return;
    auto path = verdict.path;
    held[path] = std::move (verdict);
}

void HistoryBacklog::keepVerdicts()
{
    if (verdictsWaiting == 0 && held.empty())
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

    juce::Array<juce::var> heldList;
    for (const auto& [path, verdict] : held)
        heldList.add (heldEntry (verdict));

    auto* root = new juce::DynamicObject();
    root->setProperty ("version", keepFormat);
    root->setProperty ("verdicts", list);
    root->setProperty ("held", heldList);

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
