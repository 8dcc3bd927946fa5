// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/File.h"
#include "platform/FileLayer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tolva {

namespace {

// Atomic: a scan reads on two threads, and either may fail.
std::atomic<int> g_lastError = 0;

// One injectable fault: remaining counts the calls left until it fires (0: none armed), error is
// what it reports, crash kills the process instead.
struct Fault {
    int remaining = 0;
    int error = EIO;
    bool crash = false;
};
// One fault per FaultPoint, indexed by its value; both hooks stay null unless a test sets them.
std::array<Fault, 4> g_faults;
FileChangeHook g_changeHook = nullptr;
CopyCutHook g_copyCutHook = nullptr;

// Runs the change hook, when set, before each call that alters a file or the directory tree.
void BeforeChange() {
    if (g_changeHook) {
        g_changeHook();
    }
}

// True when the injected fault of this kind fires now.
bool FaultFires(FaultPoint point) {
    Fault& fault = g_faults[static_cast<int>(point)];
    if (fault.remaining == 0) {
        return false;
    }
    // Counts down to the nth call: with nth 3 the first two calls pass and the third fires,
    // leaving remaining at 0, so a fault fires once.
    if (--fault.remaining > 0) {
        return false;
    }
    // SIGKILL ends the process at once with no cleanup, as a crash at this step would.
    if (fault.crash) {
        ::raise(SIGKILL);
    }
    // Both errno and the last error carry the injected code, so callers report it as a real
    // failure.
    errno = fault.error;
    g_lastError = fault.error;
    return true;
}

// Records errno and returns false, so a call can end in "== 0 || Fail()" and give its result in
// one expression.
bool Fail() {
    g_lastError = errno;
    return false;
}

}  // namespace

bool BeforeCreatingOpen() {
    BeforeChange();
    return !FaultFires(FaultPoint::Create);
}

File OpenAt(int dirFd, const std::string& name, int flags, int mode) {
    // Only an open that may create the file counts toward the Create fault.
    if ((flags & O_CREAT) && !BeforeCreatingOpen()) {
        return File();
    }
    return OpenAtUncounted(dirFd, name, flags, mode);
}

File OpenAtUncounted(int dirFd, const std::string& name, int flags, int mode) {
    int fd;
    do {
        // Retried while a signal interrupts it; O_CLOEXEC is always added so programs this process
        // starts do not inherit the descriptor.
        fd = ::openat(dirFd, name.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        g_lastError = errno;
    }
    return File(fd);
}

namespace {

File OpenWith(const std::string& path, int flags, int mode) {
    return OpenAt(AT_FDCWD, path, flags, mode);
}

}  // namespace

// The error of the last failing call here, or the injected or set one; one value for the process,
// not per thread.
int LastError() {
    return g_lastError;
}

void SetLastError(int error) {
    g_lastError = error;
}

bool IsNotRegularFileError(int error) {
    // The codes this file sets for a name that is no regular file: ELOOP for a refused link,
    // EISDIR for a directory, EINVAL for any other kind.
    return error == ELOOP || error == EINVAL || error == EISDIR;
}

void InjectFault(FaultPoint point, int nth, int error) {
    g_faults[static_cast<int>(point)] = Fault{nth, error};
}

void InjectCrash(FaultPoint point, int nth) {
    g_faults[static_cast<int>(point)] = Fault{nth, 0, true};
}

void ClearFaults() {
    g_faults = {};
}

void SetFileChangeHook(FileChangeHook hook) {
    g_changeHook = hook;
}

void SetCopyCutHook(CopyCutHook hook) {
    g_copyCutHook = hook;
}

File::~File() {
    Close();
}

// The source gives up its descriptor, so only one object ever closes it.
File::File(File&& other) noexcept : m_fd(other.m_fd) {
    other.m_fd = -1;
}

File& File::operator=(File&& other) noexcept {
    // Self-move is skipped so the descriptor is not closed under itself; otherwise the old one is
    // closed first.
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

File File::OpenRead(const std::string& path) {
    return OpenWith(path, O_RDONLY, 0);
}

namespace {

// Opened with O_NONBLOCK so that a FIFO or device cannot hold us up; reads block again after.
File BlockingAgain(File file) {
    // On failure the file passed in is closed as it goes out of scope, and a closed File is
    // returned.
    const int flags = ::fcntl(file.Fd(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        g_lastError = errno;
        return File();
    }
    return file;
}

}  // namespace

File File::OpenReadNonBlocking(const std::string& path) {
    File file = OpenWith(path, O_RDONLY | O_NONBLOCK, 0);
    return file.IsOpen() ? BlockingAgain(std::move(file)) : File();
}

namespace {

// File::OpenChecked, refusing every link at the name when asked to.
File OpenOnlyRegular(const std::string& path, FileUse use, File::Links links, int mode) {
    struct stat st;
    // Only the last name is checked; an lstat failure, such as a missing file, is left to
    // OpenChecked.
    if (links == File::Links::Refuse && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        g_lastError = ELOOP;
        return File();
    }
    return File::OpenChecked(path, use, mode).file;
}

}  // namespace

File File::OpenRegularRead(const std::string& path, Links links) {
    return OpenOnlyRegular(path, FileUse::Read, links, 0);
}

File File::OpenOrCreateRegular(const std::string& path, Links links, int mode) {
    return OpenOnlyRegular(path, FileUse::WriteOrCreate, links, mode);
}

File File::OpenReadWrite(const std::string& path) {
    return OpenWith(path, O_RDWR, 0);
}

File File::OpenPrivate(const std::string& path) {
    // The owner first: another user's file we may not open is his, not an unreadable one of
    // ours.
    struct stat seen;
    // lstat does not follow a link, so the owner checked is that of the name itself.
    if (::lstat(path.c_str(), &seen) != 0) {
        Fail();
        return File();
    }
    if (S_ISREG(seen.st_mode) && seen.st_uid != ::geteuid()) {
        g_lastError = EPERM;
        return File();
    }
    // O_NOFOLLOW refuses a link and O_NONBLOCK keeps a FIFO from stalling the open.
    File file = OpenWith(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0);
    struct stat st;
    if (!file.IsOpen() || !file.IsRegularFile()) {
        return File();
    }
    if (::fstat(file.Fd(), &st) != 0) {
        Fail();
        return File();
    }
    // Checked again on the open descriptor, since the name can be replaced between lstat and open;
    // a second hard link is refused with EMLINK.
    if (st.st_uid != ::geteuid() || st.st_nlink != 1) {
        g_lastError = st.st_uid != ::geteuid() ? EPERM : EMLINK;
        return File();
    }
    return BlockingAgain(std::move(file));
}

File File::CreateExclusive(const std::string& path, int mode) {
    // Fails with EEXIST when the name is taken, so two creators never both own the file.
    return OpenWith(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

File File::CreateTruncate(const std::string& path, int mode) {
    return OpenWith(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

File File::OpenOrCreateReadWrite(const std::string& path, int mode) {
    return OpenWith(path, O_RDWR | O_CREAT, mode);
}

File File::OpenAppend(const std::string& path, int mode) {
    // O_APPEND puts every write at the end, whatever Seek did before.
    return OpenWith(path, O_RDWR | O_CREAT | O_APPEND, mode);
}

int64_t File::Read(void* buffer, size_t n) {
    // One read: fewer bytes than asked is possible, 0 means end of file, -1 an error.
    for (;;) {
        ssize_t got = ::read(m_fd, buffer, n);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            Fail();
            return -1;
        }
    }
}

int64_t File::ReadSomeAt(int64_t offset, void* buffer, size_t n) const {
    for (;;) {
        // pread leaves the file offset alone, which lets this be const and used beside Read.
        ssize_t got = ::pread(m_fd, buffer, n, offset);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            Fail();
            return -1;
        }
    }
}

bool File::ReadAt(int64_t offset, void* buffer, size_t n) {
    char* out = static_cast<char*>(buffer);
    while (n > 0) {
        ssize_t got = ::pread(m_fd, out, n, offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail();
        }
        // End of file before n bytes: false with last error 0, which tells a short file from an
        // I/O error.
        if (got == 0) {
            g_lastError = 0;
            return false;
        }
        out += got;
        offset += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

namespace {

bool WriteRaw(int fd, const void* data, size_t n) {
    const char* in = static_cast<const char*>(data);
    while (n > 0) {
        // write may take only part, so the loop goes on from where it stopped; no hook or fault
        // runs here, callers run them.
        ssize_t put = ::write(fd, in, n);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail();
        }
        in += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// Errors that say the target is full or too large, whichever way we copy.
bool IsWriteSideError(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

File::CopyStatus CopyThroughBuffer(int from, int64_t& offset, int64_t& length, int to) {
    // At most 1 MiB per step, on the heap; a 3 MiB range takes three full steps.
    constexpr size_t kBufferSize = size_t{1} << 20;
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    while (length > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(length, kBufferSize));
        ssize_t got = ::pread(from, buffer.get(), want, offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail();
            return File::CopyStatus::ReadFailed;
        }
        if (got == 0) {
            g_lastError = 0;
            return File::CopyStatus::SourceShort;
        }
        if (!WriteRaw(to, buffer.get(), static_cast<size_t>(got))) {
            return File::CopyStatus::WriteFailed;
        }
        // offset and length are the caller's, so after a failure they tell how far the copy got.
        offset += got;
        length -= got;
    }
    return File::CopyStatus::Done;
}

}  // namespace

bool File::WriteAll(const void* data, size_t n) {
    BeforeChange();
    if (FaultFires(FaultPoint::Write)) {
        return false;
    }
    return WriteRaw(m_fd, data, n);
}

bool File::WriteGather(const struct iovec* pieces, int count) {
    BeforeChange();
    if (FaultFires(FaultPoint::Write)) {
        return false;
    }
    // A copy, so the caller's array is left unchanged as pieces are cut.
    std::vector<struct iovec> left(pieces, pieces + count);
    struct iovec* next = left.data();
    while (count > 0) {
        ssize_t put = ::writev(m_fd, next, count);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail();
        }
        // Step over what went out; a piece written in part is cut at the front.
        while (count > 0 && static_cast<size_t>(put) >= next->iov_len) {
            put -= static_cast<ssize_t>(next->iov_len);
            ++next;
            --count;
        }
        // With pieces of 10 and 20 bytes and 15 written, the first is dropped and the second goes
        // on from its 6th byte with 15 left.
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + put;
            next->iov_len -= static_cast<size_t>(put);
        }
    }
    return true;
}

File::CopyStatus File::CopyFrom(const File& source, int64_t offset, int64_t length,
                                int64_t* copied) {
    const int64_t start = offset;
    CopyStatus status = CopyRange(source, offset, length);
    // Even on failure, copied is what CopyRange got through, as it moves offset on with each step.
    if (copied != nullptr) {
        *copied = offset - start;
    }
    return status;
}

File::CopyStatus File::CopyRange(const File& source, int64_t& offset, int64_t& length) {
    BeforeChange();
    if (FaultFires(FaultPoint::Write)) {
        return CopyStatus::WriteFailed;
    }
    // A test hook may ask for a crash part way: cut bytes are copied, then the process is killed,
    // leaving the target as a crash would.
    if (g_copyCutHook) {
        int64_t cut = g_copyCutHook(m_fd, offset, ::lseek(m_fd, 0, SEEK_CUR), length);
        if (cut >= 0 && cut < length) {
            for (loff_t from = offset; cut > 0;) {
                const ssize_t copied = ::copy_file_range(source.Fd(), &from, m_fd, nullptr,
                                                         static_cast<size_t>(cut), 0);
                cut = copied > 0 ? cut - copied : 0;
            }
            ::raise(SIGKILL);
        }
    }
    while (length > 0) {
        loff_t from = offset;
        // No target offset is given, so the target's own file offset is used and moved on; the
        // source position lives in offset.
        ssize_t copied =
            ::copy_file_range(source.Fd(), &from, m_fd, nullptr, static_cast<size_t>(length), 0);
        if (copied > 0) {
            offset += copied;
            length -= copied;
            continue;
        }
        // 0 bytes copied: the source ends before length, and last error 0 marks it as no I/O
        // error.
        if (copied == 0) {
            g_lastError = 0;
            return CopyStatus::SourceShort;
        }
        if (errno == EINTR) {
            continue;
        }
        if (IsWriteSideError(errno)) {
            Fail();
            return CopyStatus::WriteFailed;
        }
        // Not offered here (other file systems, old kernels), or an I/O error that the
        // buffered copy will pin on the reading or the writing side.
        return CopyThroughBuffer(source.Fd(), offset, length, m_fd);
    }
    return CopyStatus::Done;
}

// Only starts writing the range out, without waiting or reporting errors; Sync is still needed for
// durability.
void File::StartWriteback(int64_t offset, int64_t length) {
    ::sync_file_range(m_fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

bool File::Reserve(int64_t length) {
    // KEEP_SIZE claims the blocks without changing the file's size; a file system without
    // fallocate counts as success.
    if (length <= 0 || ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0) {
        return true;
    }
    return errno == EOPNOTSUPP || errno == ENOSYS || Fail();
}

bool File::Seek(int64_t offset) {
    return ::lseek(m_fd, offset, SEEK_SET) == offset || Fail();
}

int64_t File::SeekEnd() {
    off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0) {
        Fail();
    }
    return end;
}

bool File::Truncate(int64_t length) {
    BeforeChange();
    while (::ftruncate(m_fd, length) != 0) {
        if (errno != EINTR) {
            return Fail();
        }
    }
    return true;
}

File::ResizeResult File::ResizeFrom(int64_t expectedSize, int64_t length) {
    BeforeChange();
    // The size is checked first, so a file changed by someone else since expectedSize was taken is
    // left alone.
    const int64_t size = Size();
    if (size < 0) {
        return ResizeResult::Failed;
    }
    if (size != expectedSize) {
        return ResizeResult::SizeChanged;
    }
    if (length > expectedSize) {
        int result;
        do {
            // Growing with fallocate mode 0 both extends the size and allocates the blocks; where
            // that is not offered, ftruncate below extends it without them.
            result = ::fallocate(m_fd, 0, expectedSize, length - expectedSize);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            return ResizeResult::Done;
        }
        if (errno != EOPNOTSUPP && errno != ENOSYS) {
            Fail();
            return ResizeResult::Failed;
        }
    }
    while (::ftruncate(m_fd, length) != 0) {
        if (errno != EINTR) {
            Fail();
            return ResizeResult::Failed;
        }
    }
    return ResizeResult::Done;
}

bool File::Sync() {
    BeforeChange();
    if (FaultFires(FaultPoint::Sync)) {
        return false;
    }
    return ::fsync(m_fd) == 0 || Fail();
}

int64_t File::Size() const {
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        g_lastError = errno;
        return -1;
    }
    return st.st_size;
}

bool File::Identity(FileIdentity& identity) const {
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        return Fail();
    }
    // Size, modification time to the nanosecond, inode and device together show whether the file
    // changed or was replaced.
    identity.size = static_cast<uint64_t>(st.st_size);
    identity.mtimeSeconds = st.st_mtim.tv_sec;
    identity.mtimeNanoseconds = st.st_mtim.tv_nsec;
    identity.inode = st.st_ino;
    identity.device = st.st_dev;
    return true;
}

bool File::IsRegularFile() const {
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        return Fail();
    }
    if (!S_ISREG(st.st_mode)) {
        // EISDIR for a directory, EINVAL for a FIFO, device or other kind: the codes
        // IsNotRegularFileError knows.
        g_lastError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return true;
}

void File::AdviseSequential() const {
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool File::Close() {
    if (m_fd < 0) {
        return true;
    }
    int fd = m_fd;
    // m_fd is cleared before close, so a second Close, or the destructor after one, does nothing.
    m_fd = -1;
    // A close interrupted by a signal has still released the descriptor on Linux.
    return ::close(fd) == 0 || errno == EINTR || Fail();
}

File::LockResult File::TryLockExclusive() {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // l_start 0 and l_len 0: the whole file, however long
    // An open-file-description lock: held by this File, so two Files in one process exclude each
    // other, and closing another descriptor of the file does not drop it; F_OFD_SETLK never waits.
    while (::fcntl(m_fd, F_OFD_SETLK, &lock) != 0) {
        if (errno == EAGAIN || errno == EACCES) {
            g_lastError = errno;
            return LockResult::Busy;
        }
        if (errno != EINTR) {
            Fail();
            return LockResult::Failed;
        }
    }
    return LockResult::Locked;
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
    File file = File::OpenRegularRead(path, File::Links::Follow);
    if (!file.IsOpen()) {
        return false;
    }
    // contents is cleared only once the open succeeds; a read failure leaves what was read so far.
    contents.clear();
    char buffer[65536];
    for (;;) {
        int64_t got = file.Read(buffer, sizeof buffer);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        contents.append(buffer, static_cast<size_t>(got));
    }
}

std::string DirectoryOf(const std::string& path) {
    // "a/b/c" gives "a/b", "/c" gives "/" and a bare "c" gives ".".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string WithForwardSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool SyncDirectoryOf(const std::string& path) {
    File dir = OpenWith(DirectoryOf(path), O_RDONLY | O_DIRECTORY, 0);
    // Syncing the directory makes a creation, rename or removal in it durable.
    return dir.IsOpen() && dir.Sync();
}

bool FileExists(const std::string& path) {
    struct stat st;
    // stat follows links, so a dangling link counts as missing.
    return ::stat(path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path) {
    BeforeChange();
    return ::unlink(path.c_str()) == 0 || Fail();
}

bool RenameFile(const std::string& from, const std::string& to) {
    BeforeChange();
    if (FaultFires(FaultPoint::Rename)) {
        return false;
    }
    // Within one file system rename swaps the target in whole, replacing any file there.
    return ::rename(from.c_str(), to.c_str()) == 0 || Fail();
}

std::string ResolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace tolva
