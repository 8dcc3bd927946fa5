// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/File.h"

namespace tolva {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// mkdir -p, each new folder 0700.
void MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
    ::mkdir(path.c_str(), 0700);
}

}  // namespace

std::string PrivateFolderPath() {
    std::string state = Environment("XDG_STATE_HOME");
    // A relative value is to be ignored.
    if (state.empty() || state[0] != '/') {
        std::string home = Environment("HOME");
        state = (home.empty() ? std::string(".") : home) + "/.local/state";
    }
    return state + "/tolvamail";
}

bool PrivateFolderReady(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            SetLastError(errno);
            return false;
        }
        MakeFolders(path);
        if (::lstat(path.c_str(), &st) != 0) {
            SetLastError(errno);
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        SetLastError(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) ? EPERM : ENOTDIR);
        return false;
    }
    return true;
}

}  // namespace tolva
