// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FirstProfile.h"

#include <netdb.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/File.h"
#include "settings/ProfileSettings.h"

namespace tolva {

// It ends in CR LF, like every line of the profile text.
const char kAliasFileComment[] =
    "# One alias a line: its name, then its addresses, e.g.  team amy@example.org, bob\r\n";

namespace {

// An unset variable and an empty one both give an empty string.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The password entry of the effective user comes first; $USER is used only when there is none.
std::string LoginName() {
    if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_name != nullptr) {
        return user->pw_name;
    }
    return Environment("USER");
}

// $HOME wins here, the reverse of LoginName; when it is unset or empty, the password entry is
// used, and "." is the last resort.
std::string HomeDirectory() {
    if (std::string home = Environment("HOME"); !home.empty()) {
        return home;
    }
    const passwd* user = ::getpwuid(::geteuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : ".";
}

// The host's full name: as set when it holds a dot, else as the resolver knows it.
std::string FullHostName() {
    char name[256] = {};
    // With the buffer zeroed and one byte held back, a truncated name still ends in NUL.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    std::string host = name;
    if (host.find('.') != std::string::npos) {
        return host;
    }
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
        if (found != nullptr && found->ai_canonname != nullptr) {
            const std::string canonical = found->ai_canonname;
            // The canonical name is taken only when it extends the short name: "mybox" becomes
            // "mybox.example.org", while an unrelated canonical name leaves "mybox".
            if (canonical.starts_with(host + ".")) {
                host = canonical;
            }
        }
        ::freeaddrinfo(found);
    }
    return host;
}

// It must be called right after the failing call, while errno still describes that failure.
std::string ProblemWith(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Makes path and its missing parents, new folders with mode 0700.
bool MakeFolder(const std::string& path) {
    // Starting at index 1 skips the empty prefix before a leading slash: "/home/a/Mail" tries
    // "/home", then "/home/a", then the whole path. Existing folders keep their mode, and the
    // final stat rejects a file, since mkdir reports EEXIST for a file too.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            struct stat made {};
            return ::stat(path.c_str(), &made) == 0 && S_ISDIR(made.st_mode);
        }
    }
}

// Writes a new file at path holding contents, complete and synced before it appears under
// its name; an existing file of that name stays as it is (answers false, errno EEXIST).
bool CreateNewFile(const std::string& path, const std::string& contents) {
    // The temporary name sits in the same folder, so link can give it the final name.
    std::string temp = path + ".newXXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    File file(fd);
    bool written = file.WriteAll(contents) && file.Sync() && file.Close();
    // link fails with EEXIST rather than replacing a file, which is what leaves an existing file
    // untouched.
    if (written && ::link(temp.c_str(), path.c_str()) != 0) {
        written = false;
    }
    // unlink may change errno, so the error of the write or link is restored for the caller; the
    // temporary name goes in every case.
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return written && SyncDirectoryOf(path);
}

}  // namespace

ProfileValues MachineProfileValues() {
    ProfileValues values;
    values.userName = LoginName();
    const std::string host = FullHostName();
    const size_t dot = host.find('.');
    // Without a dot the whole name is kept. The domain keeps its leading dot: "mybox.example.org"
    // gives "mybox" and ".example.org", while "mybox." gives no domain.
    values.hostName = host.substr(0, dot);
    if (dot != std::string::npos && dot + 1 < host.size()) {
        values.domainName = host.substr(dot);
    }
    const std::string home = HomeDirectory();
    std::string data = Environment("XDG_DATA_HOME");
    if (data.empty()) {
        data = home + "/.local/share";
    }
    values.mailDir = home + "/Mail";
    values.mailQueue = data + "/tolvamail/queue";
    values.aliasFile = values.mailDir + "/aliases";
    return values;
}

std::string ProfileText(const ProfileValues& values) {
    return "[Mail]\r\nUserName=" + values.userName + "\r\nHostName=" + values.hostName +
           "\r\nDomainName=" + values.domainName + "\r\nMailDir=" + values.mailDir +
           "\r\nMailQueue=" + values.mailQueue + "\r\nAliasFile=" + values.aliasFile +
           // What the user sends is kept from the first message on.
           "\r\nSentMailFile=" + values.mailDir + "/sent\r\n";
}

bool IsFirstStart() {
    struct stat existing {};
    // lstat makes a dangling symlink count as a profile, and any error other than ENOENT also
    // means this is not a first start.
    return ::lstat(ProfileSettings::ProfilePath().c_str(), &existing) != 0 && errno == ENOENT;
}

FirstProfileResult MakeFirstProfile(const ProfileValues& values) {
    FirstProfileResult result;
    result.path = ProfileSettings::ProfilePath();
    // With created false and no problems, ReportFirstProfile stays silent.
    if (!IsFirstStart()) {
        return result;
    }
    // A folder that cannot be made is noted, and the remaining steps still run.
    for (const std::string* folder : {&values.mailDir, &values.mailQueue}) {
        if (!MakeFolder(*folder)) {
            result.problems.push_back(ProblemWith("Cannot make the folder", *folder));
        }
    }
    // EEXIST means an alias file appeared between the check and the link; that is not a problem.
    if (!FileExists(values.aliasFile) && !CreateNewFile(values.aliasFile, kAliasFileComment) &&
        errno != EEXIST) {
        result.problems.push_back(ProblemWith("Cannot write", values.aliasFile));
    }
    const std::string profileFolder = ProfileSettings::ProfileDirectory();
    if (!MakeFolder(profileFolder)) {
        result.problems.push_back(ProblemWith("Cannot make the folder", profileFolder));
        // Without its folder the profile cannot be written, so nothing more is tried.
        return result;
    }
    if (CreateNewFile(result.path, ProfileText(values))) {
        result.created = true;
    } else if (errno != EEXIST) {
        result.problems.push_back(ProblemWith("Cannot write", result.path));
    }
    return result;
}

void ReportFirstProfile(Prompter& prompter, OwnerWindow owner, const FirstProfileResult& result,
                        const ProfileValues& values, const std::string& delivery) {
    if (!result.created && result.problems.empty()) {
        return;
    }
    std::string text;
    if (result.created) {
        text = "Welcome to TolvaMail. Your settings are now in\n" + result.path +
               "\n\nYour address: " + values.userName + "@" + values.hostName + values.domainName +
               "\nMail folder: " + values.mailDir + "\nMail queue: " + values.mailQueue +
               "\nAlias file: " + values.aliasFile + (delivery.empty() ? "" : "\n\n" + delivery) +
               "\n\nOptions / User... and Options / Directories+Files... change them.";
    }
    for (const std::string& problem : result.problems) {
        // Problems follow the welcome text, separated by blank lines; when no profile was made,
        // they are the whole text.
        text += (text.empty() ? "" : "\n\n") + problem;
    }
    prompter.MessageBox(owner, text, "Information",
                        result.problems.empty() ? BoxIcon::Information : BoxIcon::Exclamation,
                        BoxButtons::Ok);
}

}  // namespace tolva
