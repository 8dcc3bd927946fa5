// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct iovec;

#include "platform/FileIdentity.h"

namespace tolva {

// What a file opened through File::OpenChecked is for.
enum class FileUse {
    Read,           // reading only
    Write,          // reading and writing a file that is there
    WriteOrCreate,  // reading and writing; made (exclusively, mode given) when missing
    Create,         // reading and writing a new file that must not be there yet (EEXIST)
};

// Why File::OpenChecked opened nothing.
enum class RefusalKind {
    None,
    Failed,         // the system refused: see error
    NotRegular,     // a folder, FIFO, device or socket
    LinkOfAnother,  // a symbolic link of another user in a folder others can write
    FileOfAnother,  // to write: another user's file in a folder others can write
    OtherLinks,     // to write: a file with more hard links, in a folder others can write
};

struct FileRefusal {
    RefusalKind kind = RefusalKind::None;
    int error = 0;     // the errno that goes with it (EPERM, ELOOP, EMLINK ... for the checks)
    std::string path;  // the name refused: the target of a link once that was followed
    // Refused by our checks rather than by the system: the user must hear why.
    bool ByPolicy() const { return kind != RefusalKind::None && kind != RefusalKind::Failed; }
    // Why, as a box says it ("it is a symbolic link of another user, in a folder others can
    // write").
    std::string Reason() const;
    // "PATH\nwas not used: REASON." for a box.
    std::string Text() const;
};

// An owned POSIX file descriptor. Every call checks its result; failures come back as
// false / -1 with errno left as the system set it (see LastError()).
class File {
  public:
    File() = default;
    explicit File(int fd) : m_fd(fd) {}
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Opens for reading; other programs may read and write the file meanwhile.
    static File OpenRead(const std::string& path);
    // Opens for reading like OpenRead, but never waits for a writer (a FIFO) or a device;
    // check IsRegularFile before reading.
    static File OpenReadNonBlocking(const std::string& path);
    // File::OpenChecked for reading, or for writing and making, where with Links::Refuse no
    // symbolic link at the name is followed, not even ours. Fails with LastError() ELOOP for
    // a link and EINVAL or EISDIR for another kind of file (IsNotRegularFileError), EPERM or
    // EMLINK for a file to write that is not ours alone in a folder others can write.
    enum class Links { Follow, Refuse };
    static File OpenRegularRead(const std::string& path, Links links);
    static File OpenOrCreateRegular(const std::string& path, Links links, int mode = 0644);
    // Opens an existing file for reading and writing.
    static File OpenReadWrite(const std::string& path);
    // Opens for reading and writing a file that only we may have made: a regular file (never
    // through a link, never waiting on a FIFO) owned by the effective user, with one link.
    // Anything else fails, LastError() ELOOP for a link, EINVAL or EISDIR for another kind of
    // file, EPERM for another owner, EMLINK for more links.
    static File OpenPrivate(const std::string& path);
    // The one way to open a file another user may have had a hand in (mail files, Append
    // and Save As targets, the sent-mail copy, dotlocks, queue entries, the sequence, alias
    // and profile files). Never waits on a FIFO; keeps only regular files. In a folder others
    // can write (sticky, group- or other-writable, or not root's or ours) a symbolic link at
    // the name is followed only when it is ours or root's, a file to write must be ours with
    // one link, and a file is made only with O_EXCL. A followed link's target is checked the
    // same way in its own folder; a link to a missing file is never made to point at a new
    // one. Defined in FilePolicy.cpp.
    struct Checked;
    static Checked OpenChecked(const std::string& path, FileUse use, int mode = 0600);
    // Creates a new file that must not exist yet (O_EXCL); a link at the name is not followed.
    static File CreateExclusive(const std::string& path, int mode = 0600);
    // Creates or truncates a file for writing.
    static File CreateTruncate(const std::string& path, int mode = 0644);
    // Opens for reading and writing, creating the file empty when missing.
    static File OpenOrCreateReadWrite(const std::string& path, int mode = 0644);
    // Opens for appending writes, creating the file when missing.
    static File OpenAppend(const std::string& path, int mode = 0600);

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    // Reads up to n bytes at the current position: the count, 0 at the end, -1 on error.
    int64_t Read(void* buffer, size_t n);
    // Reads up to n bytes at offset: the count, 0 at the end, -1 on error.
    int64_t ReadSomeAt(int64_t offset, void* buffer, size_t n) const;
    // Reads exactly n bytes at offset; false on error or when the file is shorter.
    [[nodiscard]] bool ReadAt(int64_t offset, void* buffer, size_t n);
    // Writes all n bytes (retrying short writes); false on any failure.
    [[nodiscard]] bool WriteAll(const void* data, size_t n);
    [[nodiscard]] bool WriteAll(const std::string& data) {
        return WriteAll(data.data(), data.size());
    }
    // Writes all the pieces, in order, with as few calls as it takes (writev). One write for
    // fault injection.
    [[nodiscard]] bool WriteGather(const struct iovec* pieces, int count);
    // Copies length bytes of source, from offset on, to this file's position: in the kernel
    // where it can (copy_file_range), else through a large buffer. Counts as one write for
    // fault injection. copied, when given, receives the bytes copied before a failure.
    enum class CopyStatus { Done, SourceShort, ReadFailed, WriteFailed };
    [[nodiscard]] CopyStatus CopyFrom(const File& source, int64_t offset, int64_t length,
                                      int64_t* copied = nullptr);
    // Starts writing a range's dirty pages to disk without waiting, so a later Sync is short.
    void StartWriteback(int64_t offset, int64_t length);
    // Reserves disk space for length bytes from the start without changing the size or the
    // contents; true also where the file system cannot reserve.
    [[nodiscard]] bool Reserve(int64_t length);
    [[nodiscard]] bool Seek(int64_t offset);
    int64_t SeekEnd();
    [[nodiscard]] bool Truncate(int64_t length);
    // Cuts or grows the file to length, but only while it is expectedSize bytes long: another
    // program may append without taking the locks, and its mail must not be cut off. Growing
    // never cuts (the new bytes are zeros), even when an append comes first.
    enum class ResizeResult { Done, SizeChanged, Failed };
    [[nodiscard]] ResizeResult ResizeFrom(int64_t expectedSize, int64_t length);
    [[nodiscard]] bool Sync();
    // The file's size, or -1.
    int64_t Size() const;
    // Size, modification time, inode and device; false when fstat fails.
    bool Identity(FileIdentity& identity) const;
    // False (LastError EISDIR or EINVAL) for a directory, FIFO, device or socket.
    bool IsRegularFile() const;
    // Tells the system the file will be read front to back (a hint; never fails).
    void AdviseSequential() const;
    // Closes and reports whether the close succeeded.
    bool Close();

    // An exclusive lock on the whole file, owned by this open file description (OFD), taken
    // without waiting. Busy: another holder has it (fcntl and OFD locks both count). It goes
    // with the descriptor's close.
    enum class LockResult { Locked, Busy, Failed };
    LockResult TryLockExclusive();

  private:
    // CopyFrom's work; offset and length follow the copy.
    CopyStatus CopyRange(const File& source, int64_t& offset, int64_t& length);

    int m_fd = -1;
};

// What File::OpenChecked gives: the open file, or why there is none (LastError() is set to
// refusal.error as well).
struct File::Checked {
    File file;
    bool created = false;
    FileRefusal refusal;
    bool IsOpen() const { return file.IsOpen(); }
};

// The errno of the last failed call of this layer.
int LastError();
// Sets it, for checks made beside this layer.
void SetLastError(int error);
// Whether error is how OpenRegularRead and OpenOrCreateRegular refuse a file that is there
// but is not a regular file (or is a link they must not follow).
bool IsNotRegularFileError(int error);

// Reads a whole (small) regular file, following links; false when it cannot be opened or read
// or is not a regular file.
bool ReadWholeFile(const std::string& path, std::string& contents);

// Replaces path by a complete, synced new file holding contents, written as a ReplacementFile
// (ReplacementFile.cpp): the old contents stay whole until the new ones are on disk, and mode,
// owner, group, ACL and other hard links are kept. Where path is a symbolic link, the file it
// points to is replaced and the link stays. A new file gets mode.
[[nodiscard]] bool ReplaceFileAtomically(const std::string& path, const std::string& contents,
                                         int mode = 0644);

[[nodiscard]] bool SyncDirectoryOf(const std::string& path);
// The file path names once symbolic links are followed, so that a write replaces or locks
// that file and a link stays a link; path itself when there is no such file yet.
std::string ResolvedPath(const std::string& path);
std::string DirectoryOf(const std::string& path);
// Both a backslash and "/" separate directories in names from the profile: each backslash
// becomes "/".
std::string WithForwardSlashes(std::string path);
bool FileExists(const std::string& path);
bool RemoveFile(const std::string& path);
[[nodiscard]] bool RenameFile(const std::string& from, const std::string& to);

// Fault injection for tests: the n-th (1-based) write, sync, rename or creating open (any open
// with O_CREAT) from now fails with the given errno. 0 switches it off. Counting covers all
// operations of that kind.
enum class FaultPoint { Write, Sync, Rename, Create };
void InjectFault(FaultPoint point, int nth, int error = 5 /* EIO */);
// For crash tests: the process kills itself (SIGKILL) right before the n-th such operation.
void InjectCrash(FaultPoint point, int nth);
void ClearFaults();

// For crash tests: called before every operation that changes a file or a directory (creating
// open, write, sync, truncate, remove, rename). nullptr switches it off.
using FileChangeHook = void (*)();
void SetFileChangeHook(FileChangeHook hook);

// For crash tests: called before every copy between files (CopyFrom) with the descriptor it
// writes to, where it reads and writes and how many bytes; answers how many of them to copy
// before the process kills itself (SIGKILL), or a negative number to copy them all. nullptr
// switches it off.
using CopyCutHook = int64_t (*)(int targetFd, int64_t sourceOffset, int64_t targetOffset,
                                int64_t length);
void SetCopyCutHook(CopyCutHook hook);

}  // namespace tolva
