// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FolderTrust.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tolva {

namespace {

std::string OwnerText(uid_t uid) {
    return "it belongs to user " + std::to_string(uid);
}

// The folders from "/" down to path, each as a prefix of path.
std::vector<std::string> Prefixes(const std::string& path) {
    std::vector<std::string> prefixes{"/"};
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (slash > 0 && path[slash - 1] != '/') {
            prefixes.push_back(path.substr(0, slash));
        }
    }
    if (path.size() > 1 && path.back() != '/') {
        prefixes.push_back(path);
    }
    return prefixes;
}

// Checks one step of the chain; false with the reason in trust.
bool CheckStep(const std::string& step, bool last, FolderTrust& trust) {
    struct stat status;
    if (::lstat(step.c_str(), &status) != 0) {
        trust.reason = std::strerror(errno);
        return false;
    }
    const uid_t me = ::geteuid();
    if (status.st_uid != 0 && status.st_uid != me) {
        trust.reason = OwnerText(status.st_uid);
        return false;
    }
    if (S_ISLNK(status.st_mode)) {
        // A link of root's or ours in a folder that passed: its target is checked as well.
        return true;
    }
    if (!S_ISDIR(status.st_mode)) {
        trust.reason = "it is not a folder";
        return false;
    }
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (last && status.st_uid != me) {
        trust.reason = OwnerText(status.st_uid);
        return false;
    }
    if (othersWrite && (last || (status.st_mode & S_ISVTX) == 0)) {
        trust.reason = "it is writable by other users";
        return false;
    }
    return true;
}

bool CheckChain(const std::string& path, FolderTrust& trust) {
    const std::vector<std::string> prefixes = Prefixes(path);
    for (size_t i = 0; i < prefixes.size(); ++i) {
        if (!CheckStep(prefixes[i], i + 1 == prefixes.size(), trust)) {
            trust.folder = prefixes[i];
            return false;
        }
    }
    return true;
}

}  // namespace

FolderTrust CheckOwnFolder(const std::string& path) {
    FolderTrust trust;
    std::string absolute = path;
    char buffer[PATH_MAX];
    if (absolute.empty() || absolute[0] != '/') {
        absolute = std::string(::getcwd(buffer, sizeof buffer) ? buffer : "") + "/" + absolute;
    }
    if (::realpath(absolute.c_str(), buffer) == nullptr) {
        trust.folder = path;
        trust.reason = std::strerror(errno);
        return trust;
    }
    // As named (a link on the way must be root's or ours), then where the links lead.
    if (CheckChain(absolute, trust) && CheckChain(buffer, trust)) {
        trust.trusted = true;
    }
    return trust;
}

}  // namespace tolva
