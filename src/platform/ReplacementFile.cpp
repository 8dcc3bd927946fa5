#include "platform/ReplacementFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Creates a new private (0600) file from a mkstemp pattern; the pattern becomes its name.
File MakeUnique(std::string& pattern, int& error) {
    int fd = ::mkstemp(pattern.data());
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

bool ReplacementFile::Begin(const std::string& target, const std::vector<std::string>& copyDirs) {
    Abandon();
    m_target = target;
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
    m_outputPath = m_target + ".tmpXXXXXX";
    m_output = MakeUnique(m_outputPath, m_error);
    return m_output.IsOpen();
}

bool ReplacementFile::MakeCopy(const std::vector<std::string>& copyDirs) {
    if (MakeTempNextToTarget()) {
        return true;
    }
    for (const std::string& dir : copyDirs) {
        ::mkdir(dir.c_str(), 0700);
        m_outputPath = dir + "/" + BaseName(m_target) + ".saved-XXXXXX";
        m_output = MakeUnique(m_outputPath, m_error);
        if (m_output.IsOpen()) {
            return true;
        }
    }
    return false;
}

bool ReplacementFile::KeepOwnerAndMode(bool& ownerKept) {
    ownerKept = true;
    if (!m_targetExists) {
        return true;  // a new mail file stays private (0600)
    }
    const int fd = m_output.Fd();
    if (m_targetOwner != ::geteuid()) {
        ownerKept = ::fchown(fd, m_targetOwner, m_targetGroup) == 0;
        if (!ownerKept) {
            return true;
        }
    } else if (::fchown(fd, static_cast<uid_t>(-1), m_targetGroup) != 0) {
        // Not a member of the file's group: the file takes our group, as any new file would.
    }
    // After fchown, which may clear the set-id bits.
    if (::fchmod(fd, m_targetMode) != 0) {
        m_error = errno;
        return false;
    }
    return true;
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

}  // namespace tolva
