// SPDX-License-Identifier: GPL-3.0-or-later
#include "mailstore/MailFileRecovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "mailstore/MailFileBoxes.h"
#include "platform/PrivateFolder.h"
#include "platform/RewriteJournal.h"
#include "settings/ProfileSettings.h"

namespace tolva::MailFileRecovery {

namespace {

// Earlier versions' journals; ours are named kPrivatePrefix DEVICE-INODE[.N].
constexpr char kJournalPrefix[] = ".tolvamail-journal-";
// Prefix of every name this code gives in the private folder to journals and their drafts.
// RecoverAtStart and PrivateJournalsNamed pick files by it, so drafts match it too and are told
// apart by kDraftSuffix.
constexpr char kPrivatePrefix[] = "journal-";
// Bounds the numbered names base, base.1 … base.99 that the journal scans probe and that
// NewJournalName may hand out.
constexpr int kMaxJournalNames = 100;
// A journal's draft is its name plus this suffix; the drafts are found by it at start and per
// file.
constexpr char kDraftSuffix[] = ".new";
// Notes are named this prefix plus the saving process's id, e.g. "saving-4321", which
// RemoveNotesOfKilledSaves parses back with strtol.
constexpr char kSaveNotePrefix[] = "saving-";
// Files older than this run can only be left over from an earlier one.
const int64_t kRunStart = static_cast<int64_t>(std::time(nullptr));

// Hashes every byte of the resolved path (xor, then multiply, wrapping at 64 bits), so one path
// always yields the same name and the name's length never depends on the path's.
std::string JournalName(const std::string& resolvedPath) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : resolvedPath) {
        hash = (hash ^ c) * 0x100000001b3ULL;
    }
    // Sixteen hex digits plus the terminating NUL that snprintf writes.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(kJournalPrefix) + hex;
}

// The size test comes first so that text.size() - end.size() cannot wrap around below zero.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Gives every entry, "." and ".." included, and an empty list when dir cannot be opened; callers
// filter by prefix, so neither case needs a check of its own.
std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const struct dirent* entry = ::readdir(d)) {
            names.emplace_back(entry->d_name);
        }
        ::closedir(d);
    }
    return names;
}

// NAME.tmpXXXXXX as our earlier saves made them with mkstemp, next to an existing NAME.
bool IsOurTemporaryName(const std::string& dir, const std::string& name) {
    // Example: "inbox.tmpAb12Cd" has 15 characters; ".tmp" stands at 5, the last six are
    // alphanumeric, so it counts if "inbox" exists in dir. The <= test rejects a bare ".tmpAb12Cd"
    // whose NAME would be empty.
    constexpr size_t kSuffix = 10;  // ".tmp" and six letters or digits
    if (name.size() <= kSuffix || name.compare(name.size() - kSuffix, 4, ".tmp") != 0) {
        return false;
    }
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return FileExists(dir + "/" + name.substr(0, name.size() - kSuffix));
}

// lstat keeps a link from being followed. Only a regular file owned by the effective user and
// modified before kRunStart qualifies, so temporary files that this run's own saves are writing
// are never touched.
bool IsOldFileOfOurs(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           st.st_mtime < kRunStart;
}

// With onlyFor empty every qualifying name goes; otherwise only names starting with onlyFor +
// ".tmp" (rfind at position 0 is a prefix test).
void RemoveTemporaryFilesIn(const std::string& dir, const std::string& onlyFor = {}) {
    for (const std::string& name : NamesIn(dir)) {
        if ((onlyFor.empty() || name.rfind(onlyFor + ".tmp", 0) == 0) &&
            IsOurTemporaryName(dir, name) && IsOldFileOfOurs(dir + "/" + name)) {
            RemoveFile(dir + "/" + name);
        }
    }
}

// Whether anything at all stands at path, a dangling link included.
bool Occupied(const std::string& path) {
    // lstat, unlike stat, succeeds on a link whose target is missing, so such a link still keeps a
    // name from being handed out.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Goes only by whether File::OpenPrivate can open path; every removal below asks this first.
bool IsFileOfOurs(const std::string& path) {
    return File::OpenPrivate(path).IsOpen();
}

// Example: n = 0 gives base unchanged, n = 3 gives base + ".3".
std::string NumberedName(const std::string& base, int n) {
    return n == 0 ? base : base + "." + std::to_string(n);
}

// The journals in the private folder of the file with this device and inode, in name order.
std::vector<std::string> PrivateJournalsOf(uint64_t device, uint64_t inode) {
    // Every slot up to kMaxJournalNames is probed without stopping at a gap, since a lower number
    // may have been freed while a higher one is still in use.
    std::vector<std::string> journals;
    if (!PrivateFolderReady(PrivateFolderPath())) {
        return journals;
    }
    const std::string base = JournalFor(device, inode);
    for (int n = 0; n < kMaxJournalNames; ++n) {
        if (Occupied(NumberedName(base, n))) {
            journals.push_back(NumberedName(base, n));
        }
    }
    return journals;
}

// The drafts of those journals that a save cut short left behind.
std::vector<std::string> PrivateDraftsOf(uint64_t device, uint64_t inode) {
    std::vector<std::string> drafts;
    if (!PrivateFolderReady(PrivateFolderPath())) {
        return drafts;
    }
    const std::string base = JournalFor(device, inode);
    for (int n = 0; n < kMaxJournalNames; ++n) {
        if (Occupied(NumberedName(base, n) + kDraftSuffix)) {
            drafts.push_back(NumberedName(base, n) + kDraftSuffix);
        }
    }
    return drafts;
}

// A save killed while it held the file leaves its dotlock on the name it saved through, which
// may be another name of the file than the one opened now.
void RemoveStaleDotlocksOf(const std::string& journal, bool draft, const MailLockOptions& options) {
    // A draft records only the mail path it was saving through; a full journal records the plan
    // whose path is used. If neither can be read, no dotlock is removed.
    std::string mailPath;
    RewritePlan plan;
    if (draft ? RewriteJournal::ReadDraftPath(journal, mailPath)
              : RewriteJournal::ReadPlan(journal, plan)) {
        RemoveStaleDotlocks(draft ? mailPath : plan.path, options);
    }
}

// The journals in the private folder made for the file at resolvedPath that is now another
// file (replaced since): never applied, but the user hears of them.
std::vector<std::string> PrivateJournalsNamed(const std::string& resolvedPath,
                                              const std::vector<std::string>& known) {
    // Drafts are skipped, and so are journals already in known, so none is finished twice. A
    // journal counts only when its recorded plan names exactly resolvedPath.
    std::vector<std::string> journals;
    const std::string folder = PrivateFolderPath();
    if (!PrivateFolderReady(folder)) {
        return journals;
    }
    for (const std::string& name : NamesIn(folder)) {
        const std::string journal = folder + "/" + name;
        RewritePlan plan;
        if (name.rfind(kPrivatePrefix, 0) == 0 && !EndsWith(name, kDraftSuffix) &&
            std::find(known.begin(), known.end(), journal) == known.end() &&
            RewriteJournal::ReadPlan(journal, plan) && plan.path == resolvedPath) {
            journals.push_back(journal);
        }
    }
    return journals;
}

// Earlier versions' drafts never took their journal's place: the saves they were for never
// touched the file. Only files of ours go; anything else there is none of our business.
void RemoveEarlierDrafts(const std::string& resolvedPath) {
    // Checks both places earlier versions used; a draft at either goes only when IsFileOfOurs says
    // it may.
    for (const std::string& journal :
         {JournalNextTo(resolvedPath), JournalInProfile(resolvedPath)}) {
        if (IsFileOfOurs(journal + kDraftSuffix)) {
            RemoveFile(journal + kDraftSuffix);
        }
    }
}

// Done maps to Finished, Incomplete to NotStarted, and Changed to Kept with changedSince set.
// NotOurs leaves status at None and records the journal instead.
RecoveryResult FromOutcome(const RewriteOutcome& outcome, const std::string& mailFile,
                           const std::string& journal) {
    RecoveryResult result;
    result.mailFile = mailFile;
    result.journal = journal;
    result.error = outcome.error;
    using Status = RewriteOutcome::Status;
    switch (outcome.status) {
        case Status::Done:
            result.status = RecoveryResult::Status::Finished;
            break;
        case Status::Incomplete:
            result.status = RecoveryResult::Status::NotStarted;
            break;
        case Status::Changed:
            result.changedSince = true;
            result.status = RecoveryResult::Status::Kept;
            break;
        case Status::NotStarted:
        case Status::Unfinished:
        case Status::Unreadable:
            result.status = RecoveryResult::Status::Kept;
            break;
        case Status::NotOurs:
            result.notOurs.push_back(journal);
            break;
    }
    return result;
}

}  // namespace

std::string JournalNextTo(const std::string& resolvedPath) {
    return DirectoryOf(resolvedPath) + "/" + JournalName(resolvedPath);
}

std::string JournalInProfile(const std::string& resolvedPath) {
    return ProfileSettings::ProfileDirectory() + "/" + JournalName(resolvedPath);
}

// Example: device 0x803 and inode 0x1a2b give "journal-803-1a2b". The prefix plus two 16-digit
// numbers and a dash always fit in 64 bytes.
std::string JournalFor(uint64_t device, uint64_t inode) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%llx-%llx", kPrivatePrefix,
                  static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode));
    return PrivateFolderPath() + "/" + name;
}

// A slot is free when nothing stands at the name and its draft slot is empty or holds a draft of
// ours, which the new save may replace. Example: a foreign file at base, nothing at base.1, gives
// base.1.
std::string NewJournalName(uint64_t device, uint64_t inode) {
    if (!PrivateFolderReady(PrivateFolderPath())) {
        return {};
    }
    const std::string base = JournalFor(device, inode);
    for (int n = 0; n < kMaxJournalNames; ++n) {
        const std::string name = NumberedName(base, n);
        const std::string draft = name + kDraftSuffix;
        if (!Occupied(name) && (!Occupied(draft) || IsFileOfOurs(draft))) {
            return name;
        }
    }
    // Reached only when all kMaxJournalNames slots are taken.
    SetLastError(EEXIST);
    return {};
}

// If the locked file's identity cannot be read, the result has status None and only mailFile set.
RecoveryResult FinishPending(const std::string& resolvedPath, File& lockedFile,
                             const MailLockOptions& options) {
    RecoveryResult result;
    result.mailFile = resolvedPath;
    FileIdentity file;
    if (!lockedFile.Identity(file)) {
        return result;
    }
    RemoveEarlierDrafts(resolvedPath);
    // Under the file's locks no save of ours is writing one: each is left from a save that
    // never touched the file.
    for (const std::string& draft : PrivateDraftsOf(file.device, file.inode)) {
        // The dotlock goes before the draft, since its path is read from the draft itself.
        if (IsFileOfOurs(draft)) {
            RemoveStaleDotlocksOf(draft, true, options);
            RemoveFile(draft);
        }
    }
    // Order matters: the two earlier-version places first, then this device and inode's private
    // journals, then private journals recorded for this path but made for another file. `earlier`
    // counts the first group.
    std::vector<std::string> journals = {JournalNextTo(resolvedPath),
                                         JournalInProfile(resolvedPath)};
    const size_t earlier = journals.size();
    for (const std::string& journal : PrivateJournalsOf(file.device, file.inode)) {
        journals.push_back(journal);
    }
    // The list so far is passed as known, so the device-and-inode journals are not listed a second
    // time.
    for (const std::string& journal : PrivateJournalsNamed(resolvedPath, journals)) {
        journals.push_back(journal);
    }
    std::vector<std::string> notOurs;
    for (size_t i = 0; i < journals.size(); ++i) {
        const std::string& journal = journals[i];
        if (!Occupied(journal)) {
            continue;
        }
        // Dotlocks are removed only for journals of ours; what a foreign file names is never acted
        // on.
        if (IsFileOfOurs(journal)) {
            RemoveStaleDotlocksOf(journal, false, options);
        }
        // An earlier version's journal is carried into the private folder if it must be
        // rewritten; nothing is ever written where it lies.
        const std::string rebaseTo =
            i < earlier ? NewJournalName(file.device, file.inode) : journal;
        const RewriteOutcome outcome = RewriteJournal::Finish(journal, lockedFile, false, rebaseTo);
        // Uses the journal name that Finish reports rather than the one it was given.
        RecoveryResult one = FromOutcome(outcome, resolvedPath, outcome.journal);
        if (outcome.status == RewriteOutcome::Status::NotOurs) {
            // Foreign files are only collected, and they do not replace the result so far.
            notOurs.push_back(journal);
            continue;
        }
        // Each journal that is ours replaces the result, so the last one processed is reported. A
        // Kept stops the loop, and no later journal is applied over a save left unfinished.
        result = one;
        if (result.status == RecoveryResult::Status::Kept) {
            break;
        }
    }
    // FromOutcome's own mailFile and notOurs are overwritten by the path as called and by the
    // whole collected list.
    result.mailFile = resolvedPath;
    result.notOurs = notOurs;
    return result;
}

// Checks without any lock whether a journal or draft exists, and takes the file's locks only if
// one does. stat follows links, so device and inode are those of the file a link points to.
RecoveryResult RecoverFile(const std::string& path, const MailLockOptions& options) {
    const std::string resolved = ResolvedPath(path);
    std::vector<std::string> journals = {JournalNextTo(resolved), JournalInProfile(resolved)};
    struct stat st;
    bool any = false;
    if (::stat(resolved.c_str(), &st) == 0) {
        for (const std::string& journal : PrivateJournalsOf(st.st_dev, st.st_ino)) {
            journals.push_back(journal);
        }
        any = !PrivateDraftsOf(st.st_dev, st.st_ino).empty();
    }
    // Runs even when stat failed, so journals made for a file now gone are still found by their
    // recorded path.
    for (const std::string& journal : PrivateJournalsNamed(resolved, journals)) {
        journals.push_back(journal);
    }
    for (const std::string& journal : journals) {
        any = any || Occupied(journal) || Occupied(journal + kDraftSuffix);
    }
    RecoveryResult result;
    if (!any) {
        return result;
    }
    result.mailFile = resolved;
    MailLock lock;
    MailLockOptions existing = options;
    // create is turned off so that recovery never creates a missing mail file just to lock it.
    existing.create = false;
    switch (lock.Acquire(resolved, existing)) {
        case MailLockStatus::Locked:
            // The caller's options go on unchanged, create included, to FinishPending's dotlock
            // cleanup.
            return FinishPending(resolved, lock.LockedFile(), options);
        case MailLockStatus::Busy:
            result.status = RecoveryResult::Status::Locked;
            return result;
        case MailLockStatus::OpenFailed:
            break;
    }
    // The mail file is gone or cannot be opened: the journal is all there is of it.
    result.error = lock.Error();
    // Every listed journal of ours is seen and the last one in list order is named. If none is
    // ours, status stays None with only the error set.
    for (const std::string& journal : journals) {
        if (IsFileOfOurs(journal)) {
            result.journal = journal;
            result.status = RecoveryResult::Status::Kept;
        }
    }
    return result;
}

std::vector<RecoveryResult> RecoverAtStart(const MailLockOptions& options) {
    std::vector<RecoveryResult> results;
    // Notes of killed saves and their dotlocks go first, so the files they held can be locked
    // below.
    RemoveNotesOfKilledSaves(options);
    const std::string profile = ProfileSettings::ProfileDirectory();
    const std::string folder = PrivateFolderPath();
    std::vector<std::string> journals;
    for (const std::string& name : NamesIn(profile)) {
        if (name.rfind(kJournalPrefix, 0) == 0) {
            journals.push_back(profile + "/" + name);
        }
    }
    if (PrivateFolderReady(folder)) {
        for (const std::string& name : NamesIn(folder)) {
            if (name.rfind(kPrivatePrefix, 0) == 0) {
                journals.push_back(folder + "/" + name);
            }
        }
    }
    for (const std::string& journal : journals) {
        // A draft goes only when its journal is gone and the draft is ours; a draft beside its
        // journal is left for that journal's recovery. The substr strips ".new".
        if (EndsWith(journal, kDraftSuffix)) {
            if (!Occupied(journal.substr(0, journal.size() - std::strlen(kDraftSuffix))) &&
                IsFileOfOurs(journal)) {
                RemoveStaleDotlocksOf(journal, true, options);
                RemoveFile(journal);
            }
            continue;
        }
        if (!IsFileOfOurs(journal)) {
            RecoveryResult result;
            result.notOurs.push_back(journal);
            results.push_back(result);
            continue;
        }
        RewritePlan plan;
        if (!RewriteJournal::ReadPlan(journal, plan)) {
            RemoveFile(journal);  // cut short before its file was touched
            continue;
        }
        // RecoverFile may finish other journals of the same file as well. A journal finished that
        // way earlier in this loop is no longer there and gives None.
        RecoveryResult result = RecoverFile(plan.path, options);
        if (result.status == RecoveryResult::Status::None && Occupied(journal)) {
            // The file at that name is another one now (replaced, or it was a hard link).
            result.status = RecoveryResult::Status::Kept;
            result.changedSince = true;
            result.mailFile = plan.path;
            result.journal = journal;
        }
        results.push_back(result);
    }
    // Temporary files of earlier runs are cleared in the profile folder, and in MailDir when that
    // setting is not empty.
    RemoveTemporaryFilesIn(profile);
    const std::string mailDir = WithForwardSlashes(ProfileSettings::ReadSetting("MailDir"));
    if (!mailDir.empty()) {
        RemoveTemporaryFilesIn(mailDir);
    }
    return results;
}

SaveNote::SaveNote(const std::string& path) {
    const std::string folder = PrivateFolderPath();
    if (!PrivateFolderReady(folder)) {
        return;
    }
    // One note per process id, so two processes never share a note name.
    const std::string note = folder + "/" + kSaveNotePrefix + std::to_string(::getpid());
    // Without this, O_EXCL below would fail on a note left by a dead process that had the same id.
    if (IsFileOfOurs(note)) {
        RemoveFile(note);  // left by an earlier process of the same number
    }
    std::error_code error;
    const std::string text = std::filesystem::absolute(path, error).string() + "\n";
    // Raw calls, as for the dotlock itself: they stay out of the file layer's fault counting.
    const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // If absolute() failed, the note counts as unwritten and is removed, so only a complete path
    // line is ever left.
    const bool written =
        !error && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (::close(fd) == 0 && written) {
        // m_note is set only when the whole line was written and close succeeded; otherwise the
        // destructor has nothing to remove.
        m_note = note;
    } else {
        RemoveFile(note);
    }
}

// Removes the note when the object goes; with the object declared before the lock, that happens
// after the lock is released.
SaveNote::~SaveNote() {
    if (!m_note.empty()) {
        RemoveFile(m_note);
    }
}

void RemoveNotesOfKilledSaves(const MailLockOptions& options) {
    const std::string folder = PrivateFolderPath();
    if (!PrivateFolderReady(folder)) {
        return;
    }
    for (const std::string& name : NamesIn(folder)) {
        if (name.rfind(kSaveNotePrefix, 0) != 0) {
            continue;
        }
        const long pid = std::strtol(name.c_str() + std::strlen(kSaveNotePrefix), nullptr, 10);
        const std::string note = folder + "/" + name;
        // A note is skipped if its id is not positive, is this process, or is alive: kill with
        // signal 0 succeeded, or it failed with an error other than ESRCH, e.g. EPERM for another
        // user's process. A note that is not ours is skipped too.
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 ||
            errno != ESRCH || !IsFileOfOurs(note)) {
            continue;
        }
        std::string text;
        // The path is the text up to the first newline; without one, only the note is removed.
        if (ReadWholeFile(note, text) && text.find('\n') != std::string::npos) {
            RemoveStaleDotlocks(text.substr(0, text.find('\n')), options);
        }
        RemoveFile(note);
    }
}

void RemoveLeftovers(const std::string& path) {
    const std::string resolved = ResolvedPath(path);
    // Example: "/home/u/mbox" yields directory "/home/u" and prefix "mbox", so only names like
    // "mbox.tmpAb12Cd" there are candidates. With no slash, the whole path is the prefix.
    const size_t slash = resolved.rfind('/');
    RemoveTemporaryFilesIn(DirectoryOf(resolved),
                           slash == std::string::npos ? resolved : resolved.substr(slash + 1));
}

void ReportRecovery(Prompter& prompter, OwnerWindow owner, const RecoveryResult& result) {
    // Static, so the set lasts the whole run: a foreign path listed in several results is named in
    // one box.
    static std::set<std::string> named;
    for (const std::string& path : result.notOurs) {
        if (named.insert(path).second) {
            prompter.MessageBox(owner,
                                path +
                                    " is not a journal of this user's saves. It was left as it "
                                    "is and is not used.",
                                "Warning", BoxIcon::Exclamation, BoxButtons::Ok);
        }
    }
    const std::string file = " (" + result.mailFile + ")";
    switch (result.status) {
        case RecoveryResult::Status::None:
            break;
        case RecoveryResult::Status::Finished:
            prompter.MessageBox(owner,
                                "A save of the mail file was interrupted. It has now been "
                                "finished; mail that arrived since is kept" +
                                    file,
                                "Information", BoxIcon::Information, BoxButtons::Ok);
            break;
        case RecoveryResult::Status::NotStarted:
            prompter.MessageBox(owner,
                                "A save of the mail file was interrupted before it changed the "
                                "file; the file is as it was" +
                                    file,
                                "Information", BoxIcon::Information, BoxButtons::Ok);
            break;
        // changedSince takes precedence over the error text, and the error's strerror text appears
        // only when error is nonzero.
        case RecoveryResult::Status::Kept:
            prompter.MessageBox(
                owner,
                "A save of the mail file was interrupted and could not be finished" +
                    std::string(result.changedSince
                                    ? ": the file was changed by another program since"
                                    : (result.error != 0
                                           ? std::string(" (") + std::strerror(result.error) + ")"
                                           : std::string())) +
                    ". The saved messages are kept in " + result.journal + file,
                "Error", BoxIcon::Stop, BoxButtons::Ok);
            break;
        case RecoveryResult::Status::Locked:
            // Locked is shown through the shared box with the mail file's name, not through a
            // recovery message of its own.
            MailFileBoxes::Locked(prompter, owner, result.mailFile);
            break;
    }
}

}  // namespace tolva::MailFileRecovery
