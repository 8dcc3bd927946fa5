// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/File.h"

namespace tolva {

namespace {

// As many links on the way as the kernel follows.
constexpr int kMaxLinks = 40;

std::string Environment(const char* name) {
    // An unset variable and one set to empty both come back as an empty string.
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Builds a failed check: the folder, a reason worded to follow "cannot be used: " in Text(), and
// the errno that PrivateFolderReady passes on.
PrivateFolderCheck Unusable(const std::string& folder, const std::string& reason, int error) {
    PrivateFolderCheck check;
    check.folder = folder;
    check.reason = reason;
    check.error = error;
    return check;
}

PrivateFolderCheck SystemError(const std::string& folder, int error) {
    // The reason is the C library's message for error, e.g. "No such file or directory".
    return Unusable(folder, std::strerror(error), error);
}

// Splits path at '/' and puts its parts, in order, ahead of the names still to visit. Empty parts
// from leading, doubled or trailing slashes are dropped, so names {c} and path "/a//b/" become {a,
// b, c}.
void PushFront(std::deque<std::string>& names, const std::string& path) {
    std::deque<std::string> split;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) {
            split.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    names.insert(names.begin(), split.begin(), split.end());
}

// A folder on the way: nobody but root and us may change what its names stand for.
bool CheckOnTheWay(const std::string& folder, const struct stat& st, PrivateFolderCheck& check) {
    // The owner is compared with the effective user, not the real one.
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        check = Unusable(folder, "it belongs to another user", EPERM);
        return false;
    }
    // Group or world write passes only with the sticky bit, which keeps others from renaming or
    // removing entries they do not own.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
        check = Unusable(folder, "other users can write to it", EPERM);
        return false;
    }
    return true;
}

}  // namespace

std::string PrivateFolderPath() {
    // Without an absolute XDG_STATE_HOME this falls back to $HOME/.local/state. With no HOME
    // either it becomes ./.local/state, which CheckPrivateFolder makes absolute against the
    // working directory.
    std::string state = Environment("XDG_STATE_HOME");
    // A relative value is to be ignored.
    if (state.empty() || state[0] != '/') {
        std::string home = Environment("HOME");
        state = (home.empty() ? std::string(".") : home) + "/.local/state";
    }
    return state + "/tolvamail";
}

std::string PrivateFolderCheck::Text() const {
    return "The folder " + folder + " cannot be used: " + reason + ".";
}

PrivateFolderCheck CheckPrivateFolder(const std::string& given) {
    std::string path = given;
    // Made absolute first, so the walk always starts at "/".
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) {
            return SystemError(given, errno);
        }
        path = std::string(cwd) + "/" + path;
    }
    struct stat st;
    // The folder itself may not be a link; links on the way to it are followed below.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return Unusable(path, "it is a symbolic link", EPERM);
    }
    PrivateFolderCheck check;
    std::deque<std::string> names;
    PushFront(names, path);
    // at is the resolved folder reached so far and already checked; names holds the parts still to
    // visit, including those a link expands to.
    std::string at = "/";
    if (::stat("/", &st) != 0) {
        return SystemError("/", errno);
    }
    if (!CheckOnTheWay("/", st, check)) {
        return check;
    }
    int links = 0;
    while (!names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            // ".." goes up from the resolved folder, not the named one, so after a link it leaves
            // the link's target.
            at = DirectoryOf(at);  // checked on the way down
            continue;
        }
        std::string next = at;
        if (next.back() != '/') {
            next += '/';
        }
        next += name;
        // A missing part is made with mode 0700 and looked at again. EEXIST lets a folder made
        // meanwhile by another process through, but it still faces the same checks below.
        if (::lstat(next.c_str(), &st) != 0) {
            // Made only inside a folder already found safe.
            if (errno != ENOENT || (::mkdir(next.c_str(), 0700) != 0 && errno != EEXIST) ||
                ::lstat(next.c_str(), &st) != 0) {
                return SystemError(next, errno);
            }
        }
        if (S_ISLNK(st.st_mode)) {
            // The link lies in a folder found safe: what it says is root's or ours.
            char target[PATH_MAX];
            const ssize_t length = ::readlink(next.c_str(), target, sizeof target - 1);
            // Every link counts toward kMaxLinks over the whole walk, so a loop of links ends in
            // ELOOP; an empty target also reports ELOOP.
            if (length <= 0 || ++links > kMaxLinks) {
                return SystemError(next, length < 0 ? errno : ELOOP);
            }
            const std::string to(target, static_cast<size_t>(length));
            PushFront(names, to);
            // An absolute target restarts from "/", which was checked first; a relative one goes
            // on from the folder that holds the link.
            if (to[0] == '/') {
                at.erase(1);  // from the root again
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            return Unusable(next, "it is not a folder", ENOTDIR);
        }
        if (!CheckOnTheWay(next, st, check)) {
            return check;
        }
        at = next;
    }
    // The final folder must belong to the effective user and have no group or world write at all,
    // even with the sticky bit.
    if (::stat(at.c_str(), &st) != 0) {
        return SystemError(at, errno);
    }
    if (st.st_uid != ::geteuid()) {
        return Unusable(at, "it belongs to another user", EPERM);
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return Unusable(at, "other users can write to it", EPERM);
    }
    check.ok = true;
    return check;
}

// Failure is passed on only as the check's errno through SetLastError; the folder and reason text
// are dropped.
bool PrivateFolderReady(const std::string& path) {
    const PrivateFolderCheck check = CheckPrivateFolder(path);
    if (!check.ok) {
        SetLastError(check.error);
    }
    return check.ok;
}

}  // namespace tolva
