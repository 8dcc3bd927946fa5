// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ReplacementFile.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tolva {

namespace {

bool IsPermissionError(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// Creates a new private (0600) file named dir/base + suffix + six random characters, base cut
// short where the whole name would be longer than a file name may be; path receives the name.
File MakeUnique(const std::string& dir, std::string base, const std::string& suffix,
                std::string& path, int& error) {
    const size_t room = NAME_MAX - suffix.size() - 6;
    if (base.size() > room) {
        base.resize(room);
    }
    path = (dir == "/" ? "" : dir) + "/" + base + suffix + "XXXXXX";
    int fd = ::mkstemp(path.data());
    error = fd < 0 ? errno : 0;
    return File(fd);
}

}  // namespace

ReplacementFile::~ReplacementFile() {
    Abandon();
}

void ReplacementFile::Abandon() {
    m_output.Close();
    if (!m_committed && !m_outputPath.empty()) {
        ::unlink(m_outputPath.c_str());
    }
    m_outputPath.clear();
}

bool ReplacementFile::Begin(const std::string& target, const std::vector<std::string>& copyDirs,
                            int newFileMode) {
    Abandon();
    m_target = target;
    m_newFileMode = newFileMode;
    m_committed = false;
    m_error = 0;
    m_mode = Mode::Rename;

    struct stat st;
    m_targetExists = ::stat(target.c_str(), &st) == 0;
    if (!m_targetExists && errno != ENOENT) {
        m_error = errno;
        m_outputPath = target;
        return false;
    }
    if (m_targetExists) {
        m_targetMode = st.st_mode & 07777;
        m_targetOwner = st.st_uid;
        m_targetGroup = st.st_gid;
    }

    // A rename would cut the other names of the file off from the new contents.
    const bool hasOtherLinks = m_targetExists && st.st_nlink > 1;
    if (!hasOtherLinks) {
        if (MakeTempNextToTarget()) {
            bool ownerKept = false;
            if (!KeepOwnerAndMode(ownerKept)) {
                Abandon();
                return false;
            }
            if (ownerKept) {
                return true;
            }
            // The new file would change hands: use it as the copy for an in-place rewrite.
            m_mode = Mode::InPlace;
            return true;
        }
        if (!m_targetExists || !IsPermissionError(m_error)) {
            return false;
        }
    }
    m_mode = Mode::InPlace;
    return MakeCopy(copyDirs);
}

bool ReplacementFile::MakeTempNextToTarget() {
    m_output = MakeUnique(DirectoryOf(m_target), BaseName(m_target), ".tmp", m_outputPath, m_error);
    return m_output.IsOpen();
}

bool ReplacementFile::MakeCopy(const std::vector<std::string>& copyDirs) {
    if (MakeTempNextToTarget()) {
        return true;
    }
    for (const std::string& dir : copyDirs) {
        ::mkdir(dir.c_str(), 0700);
        m_output = MakeUnique(dir, BaseName(m_target), ".saved-", m_outputPath, m_error);
        if (m_output.IsOpen()) {
            return true;
        }
    }
    return false;
}

bool ReplacementFile::KeepOwnerAndMode(bool& ownerKept) {
    ownerKept = true;
    const int fd = m_output.Fd();
    if (!m_targetExists) {
        if (::fchmod(fd, static_cast<mode_t>(m_newFileMode)) != 0) {
            m_error = errno;
            return false;
        }
        return true;
    }
    // A file we could not give the old owner and group (we are not a member of the group)
    // is used as the copy for an in-place rewrite instead, which keeps them.
    const uid_t owner = m_targetOwner == ::geteuid() ? static_cast<uid_t>(-1) : m_targetOwner;
    ownerKept = ::fchown(fd, owner, m_targetGroup) == 0;
    if (!ownerKept) {
        return true;
    }
    // After fchown, which may clear the set-id bits.
    if (::fchmod(fd, m_targetMode) != 0) {
        m_error = errno;
        return false;
    }
    ownerKept = KeepAccessAcl();
    return true;
}

bool ReplacementFile::KeepAccessAcl() {
    const int fd = m_output.Fd();
    char acl[8192];
    const ssize_t size = ::getxattr(m_target.c_str(), kAccessAcl, acl, sizeof acl);
    if (size < 0) {
        if (errno != ENODATA && errno != ENOTSUP) {
            return false;
        }
        // None on the old file: none on the new one either, though the directory's default
        // ACL gave it one.
        return ::fremovexattr(fd, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP;
    }
    return ::fsetxattr(fd, kAccessAcl, acl, static_cast<size_t>(size), 0) == 0;
}

ReplacementFile::CommitStatus ReplacementFile::Commit(File& lockedTarget) {
    if (!m_output.Sync() || !m_output.Close()) {
        return Failed(CommitStatus::WriteFailed);
    }
    return m_mode == Mode::Rename ? RenameIntoPlace() : RewriteInPlace(lockedTarget);
}

ReplacementFile::CommitStatus ReplacementFile::RenameIntoPlace() {
    if (!RenameFile(m_outputPath, m_target)) {
        return Failed(CommitStatus::RenameFailed);
    }
    m_committed = true;
    if (!SyncDirectoryOf(m_target)) {
        m_error = LastError();
        return CommitStatus::DirSyncFailed;
    }
    return CommitStatus::Done;
}

ReplacementFile::CommitStatus ReplacementFile::RewriteInPlace(File& lockedTarget) {
    File copy = File::OpenRead(m_outputPath);
    const int64_t length = copy.IsOpen() ? copy.Size() : -1;
    // Room first: a disk that cannot hold the new contents stops us before the old are touched.
    if (length < 0 || !lockedTarget.Reserve(length)) {
        return Failed(CommitStatus::WriteFailed);
    }
    m_committed = true;  // from here on the copy is what holds the mail
    if (!lockedTarget.Seek(0) || lockedTarget.CopyFrom(copy, 0, length) != File::CopyStatus::Done ||
        !lockedTarget.Truncate(length) || !lockedTarget.Sync()) {
        m_error = LastError();
        return CommitStatus::RewriteFailed;
    }
    ::unlink(m_outputPath.c_str());
    m_outputPath.clear();
    return CommitStatus::Done;
}

ReplacementFile::CommitStatus ReplacementFile::Failed(CommitStatus status) {
    m_error = LastError();
    Abandon();
    return status;
}

bool ReplaceFileAtomically(const std::string& linkOrPath, const std::string& contents, int mode) {
    // Another user's link or file in a folder others can write is not ours to replace.
    if (File::Checked existing = File::OpenChecked(linkOrPath, FileUse::Write);
        existing.refusal.ByPolicy()) {
        return false;
    }
    const std::string path = ResolvedPath(linkOrPath);
    const char* tmp = std::getenv("TMPDIR");
    ReplacementFile replacement;
    if (!replacement.Begin(path, {tmp != nullptr && *tmp ? tmp : "/tmp"}, mode) ||
        !replacement.Output().WriteAll(contents)) {
        return false;
    }
    File target;
    if (replacement.GetMode() == ReplacementFile::Mode::InPlace) {
        target = File::OpenReadWrite(path);
        if (!target.IsOpen()) {
            return false;
        }
    }
    return replacement.Commit(target) == ReplacementFile::CommitStatus::Done;
}

}  // namespace tolva
