#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/MailLock.h"
#include "platform/Prompter.h"

namespace tolva {

// A save rewrites the mail file in place after writing its new bytes to a journal: next to
// the mail file, or in the profile folder where the mail file's directory takes no new files
// (a system spool). A journal that a crash left behind is finished before the file is read,
// saved or added to again, and at start for every journal in the profile folder.
struct RecoveryResult {
    enum class Status {
        None,        // no journal
        Finished,    // the interrupted save was finished; mail that came since is kept
        NotStarted,  // the save had not touched the file; its journal was removed
        Kept,        // the save could not be finished; its journal is kept (see error)
        Locked,      // another program held the file's locks for the whole wait
    };
    Status status = Status::None;
    std::string mailFile;
    std::string journal;
    int error = 0;
    bool changedSince = false;  // Kept: the file is no longer the one the journal was made for
};

namespace MailFileRecovery {

// Where the journal of the mail file at resolvedPath goes: next to it, or in the profile
// folder. The name is made from the whole path, so that any name the file system takes fits.
std::string JournalNextTo(const std::string& resolvedPath);
std::string JournalInProfile(const std::string& resolvedPath);

// Finishes a journal left for resolvedPath, whose file lockedFile is, held under its locks.
RecoveryResult FinishPending(const std::string& resolvedPath, File& lockedFile);

// The same for path, taking its locks when a journal is there.
RecoveryResult RecoverFile(const std::string& path, const MailLockOptions& options = {});

// At start: finishes every journal in the profile folder and removes the temporary files
// (NAME.tmpXXXXXX next to an existing NAME, ours, older than this run) that earlier runs left
// there and in MailDir. Answers one result per journal found.
std::vector<RecoveryResult> RecoverAtStart(const MailLockOptions& options = {});

// Removes the temporary files earlier runs left next to the mail file at path.
void RemoveLeftovers(const std::string& path);

// Tells the user what recovery did; nothing for Status::None.
void ReportRecovery(Prompter& prompter, OwnerWindow owner, const RecoveryResult& result);

}  // namespace MailFileRecovery

}  // namespace tolva
