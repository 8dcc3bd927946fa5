// SPDX-License-Identifier: GPL-3.0-or-later
// File::OpenChecked: what another user can put at a name in a folder he can write never steers
// what we read, write or make.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/File.h"
#include "platform/FileLayer.h"

namespace tolva {

namespace {

// As many links in a row as the kernel follows.
constexpr int kMaxLinks = 40;
// Tries when the name changes between two looks (a link removed, a file made meanwhile).
constexpr int kMaxRaces = 8;

bool IsOurs(uid_t owner) {
    return owner == ::geteuid();
}

// What stands at a name in such a folder may have been put there by someone else.
bool OthersCanWrite(const struct stat& folder) {
    return (folder.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0 ||
           !(IsOurs(folder.st_uid) || folder.st_uid == 0);
}

File::Checked Refused(RefusalKind kind, int error, const std::string& path) {
    File::Checked checked;
    checked.refusal = {kind, error, path};
    SetLastError(error);
    return checked;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

File::Checked OpenIn(const std::string& path, FileUse use, int mode, int depth);

// The link at name in folder, when it may be followed: the file it leads to, opened the same
// way. The link is read, then seen to be the same link still, so its text is its owner's.
File::Checked FollowLink(const File& folder, const std::string& path, const struct stat& link,
                         bool shared, FileUse use, int mode, int depth) {
    if (shared && !IsOurs(link.st_uid) && link.st_uid != 0) {
        return Refused(RefusalKind::LinkOfAnother, ELOOP, path);
    }
    if (use == FileUse::Create) {
        return Refused(RefusalKind::Failed, EEXIST, path);
    }
    if (depth >= kMaxLinks) {
        return Refused(RefusalKind::Failed, ELOOP, path);
    }
    const std::string name = BaseName(path);
    char target[4096];
    const ssize_t length = ::readlinkat(folder.Fd(), name.c_str(), target, sizeof target);
    struct stat again;
    if (length <= 0 || length == static_cast<ssize_t>(sizeof target)) {
        return Refused(RefusalKind::Failed, length < 0 ? errno : ENAMETOOLONG, path);
    }
    if (::fstatat(folder.Fd(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
        again.st_ino != link.st_ino || again.st_dev != link.st_dev) {
        return Refused(RefusalKind::Failed, EAGAIN, path);  // the caller looks again
    }
    std::string next(target, static_cast<size_t>(length));
    if (next[0] != '/') {
        next = DirectoryOf(path) + "/" + next;
    }
    // A link to a missing file is never made to point at a new one.
    return OpenIn(next, use == FileUse::WriteOrCreate ? FileUse::Write : use, mode, depth + 1);
}

// Keeps the opened file when it is one the use allows.
File::Checked Keep(File file, const std::string& path, bool shared, FileUse use, bool created) {
    struct stat st;
    if (::fstat(file.Fd(), &st) != 0) {
        return Refused(RefusalKind::Failed, errno, path);
    }
    if (!S_ISREG(st.st_mode)) {
        return Refused(RefusalKind::NotRegular, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
    }
    if (use != FileUse::Read && shared && !created) {
        if (!IsOurs(st.st_uid)) {
            return Refused(RefusalKind::FileOfAnother, EPERM, path);
        }
        if (st.st_nlink > 1) {
            return Refused(RefusalKind::OtherLinks, EMLINK, path);
        }
    }
    // Opened without waiting; reads and writes wait again from here.
    const int flags = ::fcntl(file.Fd(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return Refused(RefusalKind::Failed, errno, path);
    }
    File::Checked checked;
    checked.file = std::move(file);
    checked.created = created;
    checked.refusal.path = path;
    return checked;
}

File::Checked OpenIn(const std::string& path, FileUse use, int mode, int depth) {
    const std::string name = BaseName(path);
    if (name.empty() || name == "." || name == "..") {
        return Refused(RefusalKind::NotRegular, EISDIR, path);
    }
    // An open that may create counts as one creating open, whatever it finds.
    if ((use == FileUse::Create || use == FileUse::WriteOrCreate) && !BeforeCreatingOpen()) {
        return Refused(RefusalKind::Failed, LastError(), path);
    }
    File folder = OpenAtUncounted(AT_FDCWD, DirectoryOf(path), O_PATH | O_DIRECTORY, 0);
    struct stat folderStat;
    if (!folder.IsOpen()) {
        return Refused(RefusalKind::Failed, LastError(), path);
    }
    if (::fstat(folder.Fd(), &folderStat) != 0) {
        return Refused(RefusalKind::Failed, errno, path);
    }
    const bool shared = OthersCanWrite(folderStat);
    const int access = (use == FileUse::Read ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_NONBLOCK;
    for (int race = 0; race < kMaxRaces; ++race) {
        bool created = use == FileUse::Create;
        File file =
            OpenAtUncounted(folder.Fd(), name, access | (created ? O_CREAT | O_EXCL : 0), mode);
        if (!file.IsOpen() && LastError() == ENOENT && use == FileUse::WriteOrCreate) {
            created = true;
            file = OpenAtUncounted(folder.Fd(), name, access | O_CREAT | O_EXCL, mode);
            if (!file.IsOpen() && LastError() == EEXIST) {
                continue;  // made meanwhile: open what is there now
            }
        }
        if (file.IsOpen()) {
            return Keep(std::move(file), path, shared, use, created);
        }
        const int error = LastError();
        struct stat link;
        if ((error == ELOOP || error == EEXIST) &&
            ::fstatat(folder.Fd(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(link.st_mode)) {
            File::Checked followed = FollowLink(folder, path, link, shared, use, mode, depth);
            if (followed.refusal.error == EAGAIN && followed.refusal.path == path) {
                continue;
            }
            return followed;
        }
        return Refused(RefusalKind::Failed, error, path);
    }
    return Refused(RefusalKind::Failed, EAGAIN, path);
}

}  // namespace

File::Checked File::OpenChecked(const std::string& path, FileUse use, int mode) {
    return OpenIn(path, use, mode, 0);
}

std::string FileRefusal::Reason() const {
    switch (kind) {
        case RefusalKind::None:
            return {};
        case RefusalKind::Failed:
            return std::strerror(error);
        case RefusalKind::NotRegular:
            return "it is not a regular file (it is a folder, a pipe or a device)";
        case RefusalKind::LinkOfAnother:
            return "it is a symbolic link of another user, in a folder others can write";
        case RefusalKind::FileOfAnother:
            return "it belongs to another user, in a folder others can write";
        case RefusalKind::OtherLinks:
            return "it has other hard links, in a folder others can write";
    }
    return {};
}

std::string FileRefusal::Text() const {
    return path + "\nwas not used: " + Reason() + ".";
}

}  // namespace tolva
