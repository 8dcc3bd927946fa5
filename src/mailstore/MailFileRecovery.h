// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/MailLock.h"
#include "platform/Prompter.h"

namespace tolva {

// A save rewrites the mail file in place after writing its new bytes to a journal in the
// user's private folder, named after the file's device and inode (so every name of the file
// finds it, and nobody else can place one). A journal that a crash left behind is finished
// before the file is read, saved or added to again, and at start for every journal there.
// Journals that earlier versions left next to the mail file or in the profile folder are
// finished once, when they are files of ours; none is made there again.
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
    // Things at a journal's name that are no journal of ours: left alone, named once.
    std::vector<std::string> notOurs;
};

namespace MailFileRecovery {

// Where earlier versions put the journal of the mail file at resolvedPath: next to it, or in
// the profile folder, named after the whole path.
std::string JournalNextTo(const std::string& resolvedPath);
std::string JournalInProfile(const std::string& resolvedPath);

// The name in the private folder of the journal of the file with this device and inode.
std::string JournalFor(uint64_t device, uint64_t inode);
// A name for a new journal of that file: JournalFor, or where something that is no journal of
// ours stands there, the first free one after it. Empty (LastError set) when the private folder
// cannot be made or is not ours alone.
std::string NewJournalName(uint64_t device, uint64_t inode);

// Finishes a journal left for resolvedPath, whose file lockedFile is, held under its locks.
// Drafts of journals that saves cut short left for that file go, and so do the stale dotlocks
// on the names the journals and drafts were made through.
RecoveryResult FinishPending(const std::string& resolvedPath, File& lockedFile,
                             const MailLockOptions& options = {});

// The same for path, taking its locks when a journal is there.
RecoveryResult RecoverFile(const std::string& path, const MailLockOptions& options = {});

// At start: finishes every journal in the profile folder and removes the temporary files
// (NAME.tmpXXXXXX next to an existing NAME, ours, older than this run) that earlier runs left
// there and in MailDir. Answers one result per journal found.
std::vector<RecoveryResult> RecoverAtStart(const MailLockOptions& options = {});

// While a save holds the locks of a mail file, a note in the private folder names the file as
// the save was given it, so that the dotlock of a save that was killed is found by the next
// Open of any name of the file. The note goes with the object: declare it before the lock.
class SaveNote {
  public:
    explicit SaveNote(const std::string& path);
    ~SaveNote();
    SaveNote(const SaveNote&) = delete;
    SaveNote& operator=(const SaveNote&) = delete;

  private:
    std::string m_note;
};

// Removes the notes of saves whose process is gone, and the stale dotlocks they name.
void RemoveNotesOfKilledSaves(const MailLockOptions& options = {});

// Removes the temporary files earlier runs left next to the mail file at path.
void RemoveLeftovers(const std::string& path);

// Tells the user what recovery did; nothing for Status::None. Each thing at a journal's name
// that is not ours is named once a run.
void ReportRecovery(Prompter& prompter, OwnerWindow owner, const RecoveryResult& result);

}  // namespace MailFileRecovery

}  // namespace tolva
