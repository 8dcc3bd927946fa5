// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "platform/File.h"

namespace tolva {

// The new contents of a file, written completely and synced before they take the old
// contents' place, so that a full disk, a write error or a crash leaves the old file whole.
//
// Normally the new file is made next to the target under a temporary name and renamed over
// it, keeping the target's mode, owner, group and access ACL. Where that is not possible (the
// directory does not let us make files, as with a system mail spool; the target has other
// links; its owner, group or ACL could not be kept) the new contents go to a complete, synced
// copy first and are then written over the target in place; if that fails the copy stays
// where the user can find it.
class ReplacementFile {
  public:
    enum class Mode { Rename, InPlace };
    enum class CommitStatus {
        Done,
        WriteFailed,    // the new file could not be synced or closed; the target is unchanged
        RenameFailed,   // the target is unchanged
        DirSyncFailed,  // the target is replaced, but the directory entry may not be on disk
        RewriteFailed,  // in place: the target is damaged; the complete copy is at OutputPath()
    };

    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the file the new contents go to. copyDirs are tried, in order, for the copy
    // when the target's own directory cannot take it. A target that does not exist yet is
    // made with newFileMode. False when no file could be made; OutputPath() then names the
    // last one tried.
    bool Begin(const std::string& target, const std::vector<std::string>& copyDirs,
               int newFileMode = 0600);

    File& Output() { return m_output; }
    const std::string& OutputPath() const { return m_outputPath; }
    Mode GetMode() const { return m_mode; }

    // Puts the written contents in place of the target. lockedTarget is the target opened
    // for writing (held under its lock); the in-place rewrite writes through it.
    CommitStatus Commit(File& lockedTarget);
    // Removes the new file when it has not taken the target's place.
    void Abandon();

    int Error() const { return m_error; }

  private:
    bool MakeTempNextToTarget();
    bool MakeCopy(const std::vector<std::string>& copyDirs);
    bool KeepOwnerAndMode(bool& ownerKept);
    bool KeepAccessAcl();
    CommitStatus RenameIntoPlace();
    CommitStatus RewriteInPlace(File& lockedTarget);
    CommitStatus Failed(CommitStatus status);

    std::string m_target;
    File m_output;
    std::string m_outputPath;
    Mode m_mode = Mode::Rename;
    bool m_targetExists = false;
    unsigned m_targetMode = 0600;
    unsigned m_targetOwner = 0;
    unsigned m_targetGroup = 0;
    int m_newFileMode = 0600;
    bool m_committed = false;
    int m_error = 0;
};

}  // namespace tolva
