#include "mailstore/MailFileRecovery.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "mailstore/MailFileBoxes.h"
#include "platform/RewriteJournal.h"
#include "settings/ProfileSettings.h"

namespace tolva::MailFileRecovery {

namespace {

constexpr char kJournalPrefix[] = ".tolvamail-journal-";
constexpr char kDraftSuffix[] = ".new";
// Files older than this run can only be left over from an earlier one.
const int64_t kRunStart = static_cast<int64_t>(std::time(nullptr));

std::string JournalName(const std::string& resolvedPath) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : resolvedPath) {
        hash = (hash ^ c) * 0x100000001b3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(kJournalPrefix) + hex;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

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

bool IsOldFileOfOurs(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           st.st_mtime < kRunStart;
}

void RemoveTemporaryFilesIn(const std::string& dir, const std::string& onlyFor = {}) {
    for (const std::string& name : NamesIn(dir)) {
        if ((onlyFor.empty() || name.rfind(onlyFor + ".tmp", 0) == 0) &&
            IsOurTemporaryName(dir, name) && IsOldFileOfOurs(dir + "/" + name)) {
            RemoveFile(dir + "/" + name);
        }
    }
}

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

RecoveryResult FinishPending(const std::string& resolvedPath, File& lockedFile) {
    RecoveryResult result;
    for (const std::string& journal :
         {JournalNextTo(resolvedPath), JournalInProfile(resolvedPath)}) {
        // A draft never took the journal's place: the save it was for never touched the file.
        if (FileExists(journal + kDraftSuffix)) {
            RemoveFile(journal + kDraftSuffix);
        }
        if (!FileExists(journal)) {
            continue;
        }
        result =
            FromOutcome(RewriteJournal::Finish(journal, lockedFile, false), resolvedPath, journal);
        if (result.status == RecoveryResult::Status::Kept) {
            return result;
        }
    }
    return result;
}

RecoveryResult RecoverFile(const std::string& path, const MailLockOptions& options) {
    const std::string resolved = ResolvedPath(path);
    const std::string journals[] = {JournalNextTo(resolved), JournalInProfile(resolved)};
    bool any = false;
    for (const std::string& journal : journals) {
        any = any || FileExists(journal) || FileExists(journal + kDraftSuffix);
    }
    RecoveryResult result;
    if (!any) {
        return result;
    }
    result.mailFile = resolved;
    MailLock lock;
    MailLockOptions existing = options;
    existing.create = false;
    switch (lock.Acquire(resolved, existing)) {
        case MailLockStatus::Locked:
            return FinishPending(resolved, lock.LockedFile());
        case MailLockStatus::Busy:
            result.status = RecoveryResult::Status::Locked;
            return result;
        case MailLockStatus::OpenFailed:
            break;
    }
    // The mail file is gone or cannot be opened: the journal is all there is of it.
    result.status = RecoveryResult::Status::Kept;
    result.error = lock.Error();
    for (const std::string& journal : journals) {
        if (FileExists(journal)) {
            result.journal = journal;
        }
    }
    return result;
}

std::vector<RecoveryResult> RecoverAtStart(const MailLockOptions& options) {
    std::vector<RecoveryResult> results;
    const std::string profile = ProfileSettings::ProfileDirectory();
    for (const std::string& name : NamesIn(profile)) {
        if (name.rfind(kJournalPrefix, 0) != 0) {
            continue;
        }
        const std::string journal = profile + "/" + name;
        if (EndsWith(name, kDraftSuffix)) {
            if (!FileExists(journal.substr(0, journal.size() - std::strlen(kDraftSuffix)))) {
                RemoveFile(journal);
            }
            continue;
        }
        RewritePlan plan;
        if (!RewriteJournal::ReadPlan(journal, plan)) {
            RemoveFile(journal);  // cut short before its file was touched
            continue;
        }
        results.push_back(RecoverFile(plan.path, options));
    }
    RemoveTemporaryFilesIn(profile);
    const std::string mailDir = WithForwardSlashes(ProfileSettings::ReadSetting("MailDir"));
    if (!mailDir.empty()) {
        RemoveTemporaryFilesIn(mailDir);
    }
    return results;
}

void RemoveLeftovers(const std::string& path) {
    const std::string resolved = ResolvedPath(path);
    const size_t slash = resolved.rfind('/');
    RemoveTemporaryFilesIn(DirectoryOf(resolved),
                           slash == std::string::npos ? resolved : resolved.substr(slash + 1));
}

void ReportRecovery(Prompter& prompter, OwnerWindow owner, const RecoveryResult& result) {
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
            MailFileBoxes::Locked(prompter, owner, result.mailFile);
            break;
    }
}

}  // namespace tolva::MailFileRecovery
